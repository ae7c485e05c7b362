// Send preparation of the editor host: generators run on a copy of the
// screen, one send folder per screen with its "config.qvx", an emptied folder
// per send, the notice to live-data plug-ins before anything is copied, and
// the wait for nodes their plug-ins say are not ready yet, and the warning of
// what the card will not show, made of the plug-ins' answers.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "pluginregistry.h"
#include "sampleareas.h"
#include "sendcheck.h"
#include "sendprep.h"
#include "vlist.h"
#include "vnode.h"
#include "vnotify.h"
#include "vsendfolder.h"
#include "vxmldataaccess.h"

class TstSendprep : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pluginsLoaded();
    void prepareScreen();
    void staleFilesGo();
    void folderInUseIsLeftAlone();
    void readinessWait_data();
    void readinessWait();
    void outsideFilesForTheLink_data();
    void outsideFilesForTheLink();
    void cardShowingInWarning_data();
    void cardShowingInWarning();

private:
    Vl::VNode* NewScreen();
    VPluginRegistry plugins_;
    QTemporaryDir app_dir_;
    QList<Vl::VNode*> screens_;
};

void TstSendprep::initTestCase() {
    QVERIFY(app_dir_.isValid());
    qputenv("VL_APP_DIR", app_dir_.path().toLocal8Bit());
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
}

void TstSendprep::pluginsLoaded() {
    for (auto kind : {qMakePair(1, 0), qMakePair(2, 0), qMakePair(3, 2)})
        QVERIFY2(plugins_.Find(kind.first, kind.second), qPrintable(plugins_.errors().join("\n")));
}

Vl::VNode* TstSendprep::NewScreen() {
    Vl::VNode* screen = plugins_.Find(1, 0)->Create();
    screen->SetAttribute("width", 64);
    screen->SetAttribute("height", 32);
    screen->SetAttribute("DeviceModel", "Z8");
    Vl::VNode* program = plugins_.Find(2, 0)->Create();
    screen->AddChild(program);
    QImage background(8, 8, QImage::Format_RGB32);
    background.fill(Qt::blue);
    background.save(app_dir_.path() + "/sky.png");
    program->SetAttribute("bg_image", app_dir_.path() + "/sky.png");
    VlTest::HelloText(plugins_.Find(3, 2), program, QSize(64, 32));
    screens_.append(screen);
    return screen;
}

void TstSendprep::prepareScreen() {
    Vl::VNode* screen = NewScreen();
    Vl::VNode* program = screen->children().first();
    Vl::VNode* text = program->children().first();
    const QMap<QString, QString> program_before = program->attributes();
    const QMap<QString, QString> text_before = text->attributes();
    bool notified_first = false;
    auto notice = connect(Vl::VNotify::instance(), &Vl::VNotify::SendScreen, this, [&](Vl::VNode* s) {
        notified_first = s == screen && !QFileInfo::exists(app_dir_.path() + "/outputpath/send/0/config.qvx");
    });
    VSendPreparer preparer(&plugins_, &screens_);
    QString made;
    QVERIFY2(preparer.Prepare(screen, &made), qPrintable(preparer.errorString()));
    disconnect(notice);
    QVERIFY(notified_first);

    // The project keeps its own paths and lists.
    QCOMPARE(program->attributes(), program_before);
    QCOMPARE(text->attributes(), text_before);
    QCOMPARE(text->GetList("EffectsList")->items()->size(), 0);

    const QString folder = preparer.SendFolder(screen);
    QCOMPARE(made, folder);
    QVERIFY(!folder.endsWith('/'));
    // The folder goes to the send queue; no node carries it.
    QVERIFY(screen->GetShadowAttribute("local_path").isEmpty());
    QVERIFY(screen->GetShadowAttribute("remote_path").isEmpty());
    std::unique_ptr<Vl::VNode> sent(Vl::VXmlDataAccess().Read(folder + "/config.qvx", nullptr));
    QVERIFY(sent);
    QVERIFY(sent->HaveAttribute("TimeZone"));
    Vl::VNode* sent_program = sent->children().first();
    QCOMPARE(sent_program->GetAttribute("bg_image"), QStringLiteral("sky0.png"));
    QVERIFY(QFileInfo::exists(folder + "/sky0.png"));
    Vl::VList* pages = sent_program->children().first()->GetList("EffectsList");
    QCOMPARE(pages->items()->size(), 1);
    QVERIFY(QFileInfo::exists(folder + pages->items()->first()->value("FileName")));
}

void TstSendprep::staleFilesGo() {
    Vl::VNode* screen = NewScreen();
    VSendPreparer preparer(&plugins_, &screens_);
    QVERIFY(preparer.Prepare(screen));
    QVERIFY(preparer.Prepare(screen));
    const QString folder = preparer.SendFolder(screen);
    // One page and one background: the first send's files are gone.
    QCOMPARE(QDir(folder + "/sub").entryList(QDir::Files).size(), 1);
    QCOMPARE(QDir(folder).entryList({"sky*.png"}, QDir::Files), QStringList{"sky0.png"});
}

void TstSendprep::folderInUseIsLeftAlone() {
    Vl::VNode* screen = NewScreen();
    VSendPreparer preparer(&plugins_, &screens_);
    QString first, second;
    QVERIFY(preparer.Prepare(screen, &first));
    QFile config(first + "/config.qvx");
    QVERIFY(config.open(QIODevice::ReadOnly));
    const QByteArray before = config.readAll();
    config.close();
    screen->SetAttribute("name", "renamed while sending");
    preparer.set_folder_in_use([first](const QString& folder) { return folder == first; });
    QVERIFY(preparer.Prepare(screen, &second));
    QCOMPARE(second, first + "-1");
    QVERIFY(config.open(QIODevice::ReadOnly));
    QCOMPARE(config.readAll(), before);
    QVERIFY(QFileInfo::exists(first + "-1/config.qvx"));
}

void TstSendprep::readinessWait_data() {
    QTest::addColumn<int>("areas");      // areas not ready at first
    QTest::addColumn<bool>("workable");  // the stand-in gets them ready
    QTest::addColumn<int>("limit_ms");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<int>("notices");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing to wait for") << 0 << true << 60000 << true << 1 << "";
    QTest::newRow("one area gets ready") << 1 << true << 60000 << true << 1 << "";
    // One area per notice: the second starts when the first is done.
    QTest::newRow("areas one after the other") << 2 << true << 60000 << true << 2 << "";
    QTest::newRow("nothing can start") << 1 << false << 60000 << false << 2 << "the work of clip0 failed";
    QTest::newRow("too slow") << 1 << true << 50 << false << 1 << "the work of clip0 took too long";
}

namespace {

// An area kind of the test's own, of type kind, that makes nothing.
class StandInKind : public QObject, public Vl::IPcNodePlugin {
public:
    explicit StandInKind(int kind) : kind_(kind) {}
    Vl::VLevel level() override { return Vl::EN_Area; }
    int type() override { return kind_; }
    QWidget* ShowWidget(Vl::VNode*) override { return nullptr; }
    QString name() override { return QString::number(kind_); }
    QIcon icon() override { return QIcon(); }
    Vl::VNode* Create() override { return new Vl::VNode(Vl::EN_Area, kind_); }
    QWidget* ControlWidget(Vl::VNode*) override { return nullptr; }
    Vl::VGenerated Generator(Vl::VNode*, QString, QList<QHash<QString, QString>*>*) override { return {}; }

private:
    int kind_;
};

// An area kind of its own whose nodes get ready in the background, as video
// conversions do: a send notice starts the first one not done; it ends once
// the event loop runs (never when `hang`).
class BackgroundWork : public StandInKind {
public:
    BackgroundWork() : StandInKind(99) {}
    bool workable = true;
    bool hang = false;
    int notices = 0;
    QList<Vl::VNode*> areas;

    Vl::VSendReadiness ReadyToSend(Vl::VNode* node) override {
        Vl::VSendReadiness readiness;
        if (node->GetShadowAttribute("done") == "1")
            return readiness;
        readiness.state = node->GetAttributeToInt("working") == 1 ? Vl::VSendReadiness::kWorking
                                                                  : Vl::VSendReadiness::kIdle;
        readiness.waiting_for = "the work of " + node->GetAttribute("name");
        return readiness;
    }

    void Notice(Vl::VNode* screen) {
        if (areas.isEmpty() || areas.first()->GetRelationNode(Vl::EN_Screen) != screen)
            return;
        ++notices;
        for (Vl::VNode* area : areas) {
            if (area->GetShadowAttribute("done") == "1" || !workable)
                continue;
            area->SetAttribute("working", 1);
            if (!hang)
                QTimer::singleShot(0, area, [area] {
                    area->SetShadowAttribute("done", "1");
                    area->SetAttribute("working", 0);
                });
            return;
        }
    }
};

}  // namespace

// The host asks every node's plug-in, and waits on what they say.
void TstSendprep::readinessWait() {
    QFETCH(int, areas);
    QFETCH(bool, workable);
    QFETCH(int, limit_ms);
    QFETCH(bool, sent);
    QFETCH(int, notices);
    QFETCH(QString, message);
    BackgroundWork work;
    work.workable = workable;
    work.hang = limit_ms < 1000;
    VPluginRegistry plugins;
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    plugins.Add(&work);
    Vl::VNode* screen = NewScreen();
    Vl::VNode* program = screen->children().first();
    for (int i = 0; i < areas; ++i) {
        Vl::VNode* area = work.Create();
        area->SetAttribute("name", QString("clip%1").arg(i));
        program->AddChild(area);
        work.areas << area;
    }
    auto notice = connect(Vl::VNotify::instance(), &Vl::VNotify::SendScreen, &work,
                          [&work](Vl::VNode* s) { work.Notice(s); });
    VSendPreparer preparer(&plugins, &screens_);
    preparer.set_ready_wait_ms(limit_ms);
    QSignalSpy status(&preparer, &VSendPreparer::Status);
    const bool ok = preparer.Prepare(screen);
    disconnect(notice);
    QCOMPARE(ok, sent);
    QCOMPARE(work.notices, areas == 0 ? 0 : notices);
    QCOMPARE(QFileInfo::exists(preparer.SendFolder(screen) + "/config.qvx"), sent);
    if (!sent)
        QVERIFY2(preparer.errorString().contains(message), qPrintable(preparer.errorString()));
    // The wait is told once per change of what it waits for, and once it is
    // over the status bar no longer says it waits.
    QStringList said;
    for (const QList<QVariant>& signal : status)
        said << signal[0].toString();
    const QStringList waits = said.filter("Waiting for");
    QCOMPARE(waits.size(), workable ? areas : 0);
    if (areas > 0 && workable)
        QVERIFY2(said[0].startsWith("Waiting for the work of clip0"), qPrintable(said[0]));
    if (sent && !waits.isEmpty())
        QCOMPARE(said.last(), QString());
}

namespace {

// An area kind whose generator names, beside a file it makes in the send
// folder, one the send carries from the output folder (as converted videos
// are).
class OutsideFile : public StandInKind {
public:
    OutsideFile() : StandInKind(98) {}
    Vl::VGenerated Generator(Vl::VNode*, QString, QList<QHash<QString, QString>*>* files) override {
        files->append(new QHash<QString, QString>{{"FileName", "made.png"}});
        files->append(new QHash<QString, QString>{{Vl::kSendFilePath, "/pc/out/clip.mp4"},
                                                  {Vl::kSendFileName, "clip.mp4"}});
        return {};
    }
};

}  // namespace

void TstSendprep::outsideFilesForTheLink_data() {
    QTest::addColumn<bool>("usb");
    QTest::addColumn<int>("listed");
    QTest::newRow("to a card") << false << 1;
    // A stick's folder gets such files copied in by their generators.
    QTest::newRow("to a stick") << true << 0;
}

// What a generator names for the send reaches the device link's file list;
// the record itself never goes to the card.
void TstSendprep::outsideFilesForTheLink() {
    QFETCH(bool, usb);
    QFETCH(int, listed);
    OutsideFile kind;
    VPluginRegistry plugins;
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    plugins.Add(&kind);
    Vl::VNode* screen = NewScreen();
    screen->children().first()->AddChild(kind.Create());
    QTemporaryDir folder;
    VSendPreparer preparer(&plugins, &screens_);
    QVERIFY2(preparer.Generate(screen, folder.path(), usb), qPrintable(preparer.errorString()));
    const QList<VSendOutsideFile> outside = ReadSendOutsideFiles(folder.path());
    QCOMPARE(outside.size(), listed);
    if (listed) {
        QCOMPARE(outside[0].path, QStringLiteral("/pc/out/clip.mp4"));
        QCOMPARE(outside[0].name, QStringLiteral("clip.mp4"));
    }
    for (const QString& name : QDir(folder.path()).entryList(QDir::Files))
        QVERIFY2(!name.startsWith('.'), qPrintable(name));
}

namespace {

// An area kind the host never heard of; it answers what the card makes of
// its areas when `answers`.
class CardAnswer : public StandInKind {
public:
    CardAnswer() : StandInKind(97) {}
    bool answers = false;
    Vl::VCardShowing answer;
    Vl::VCardShowing CardShowing(Vl::VNode* node) override {
        return answers ? answer : StandInKind::CardShowing(node);
    }
};

}  // namespace

void TstSendprep::cardShowingInWarning_data() {
    QTest::addColumn<bool>("answers");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QStringList>("lines");
    const QString skipped = "Z / P: the card skips this program: none of its areas can be shown";
    QTest::newRow("not shown, its reason") << true << false << QStringList{"not shown because X"}
                                           << QStringList{skipped, "Z / P / A: not shown because X"};
    QTest::newRow("shown, part of it blank") << true << true << QStringList{"its left half stays blank"}
                                             << QStringList{"Z / P / A: its left half stays blank"};
    QTest::newRow("shown") << true << true << QStringList() << QStringList();
    // Only the plug-in can vouch that the card has one for the kind.
    QTest::newRow("no answer") << false << true << QStringList()
                               << QStringList{skipped,
                                              "Z / P / A: the card has no plug-in for this kind of area"};
}

// The warning before a send says what the area's plug-in answers, for a kind
// the host knows nothing of.
void TstSendprep::cardShowingInWarning() {
    QFETCH(bool, answers);
    QFETCH(bool, shown);
    QFETCH(QStringList, problems);
    QFETCH(QStringList, lines);
    CardAnswer kind;
    kind.answers = answers;
    kind.answer = {shown, problems};
    VPluginRegistry plugins;
    plugins.Add(&kind);
    Vl::VNode screen(Vl::EN_Screen, 0);
    screen.SetAttribute("name", "Z");
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    program->SetAttribute("name", "P");
    screen.AddChild(program);
    Vl::VNode* area = kind.Create();
    area->SetAttribute("name", "A");
    program->AddChild(area);
    QCOMPARE(VSendCheck::Unshown(&plugins, {&screen}), lines);
}

QTEST_MAIN(TstSendprep)
#include "tst_sendprep.moc"

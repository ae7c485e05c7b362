// Send preparation of the editor host: generators run on a copy of the
// screen, one send folder per screen with its "config.qvx", an emptied folder
// per send, the notice to live-data plug-ins before anything is copied, and
// the wait for video areas whose conversion runs.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "pluginregistry.h"
#include "sampleareas.h"
#include "sendprep.h"
#include "vlist.h"
#include "vnode.h"
#include "vnotify.h"
#include "vxmldataaccess.h"

class TstSendprep : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pluginsLoaded();
    void prepareScreen();
    void staleFilesGo();
    void folderInUseIsLeftAlone();
    void videoWait_data();
    void videoWait();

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
    QVERIFY2(preparer.Prepare(screen), qPrintable(preparer.errorString()));
    disconnect(notice);
    QVERIFY(notified_first);

    // The project keeps its own paths and lists.
    QCOMPARE(program->attributes(), program_before);
    QCOMPARE(text->attributes(), text_before);
    QCOMPARE(text->GetList("EffectsList")->items()->size(), 0);

    const QString folder = preparer.SendFolder(screen);
    QCOMPARE(screen->GetShadowAttribute("local_path"), folder);
    QVERIFY(!folder.endsWith('/'));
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
    QVERIFY(preparer.Prepare(screen));
    const QString first = screen->GetShadowAttribute("local_path");
    QFile config(first + "/config.qvx");
    QVERIFY(config.open(QIODevice::ReadOnly));
    const QByteArray before = config.readAll();
    config.close();
    screen->SetAttribute("name", "renamed while sending");
    preparer.set_folder_in_use([first](const QString& folder) { return folder == first; });
    QVERIFY(preparer.Prepare(screen));
    QCOMPARE(screen->GetShadowAttribute("local_path"), first + "-1");
    QVERIFY(config.open(QIODevice::ReadOnly));
    QCOMPARE(config.readAll(), before);
    QVERIFY(QFileInfo::exists(first + "-1/config.qvx"));
}

void TstSendprep::videoWait_data() {
    QTest::addColumn<int>("areas");         // video areas, each missing its file
    QTest::addColumn<bool>("convertible");  // the stand-in converts them
    QTest::addColumn<int>("limit_ms");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<int>("notices");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing missing") << 0 << true << 60000 << true << 1 << "";
    QTest::newRow("one area converts") << 1 << true << 60000 << true << 1 << "";
    // One area per notice: the second starts when the first is done.
    QTest::newRow("areas one after the other") << 2 << true << 60000 << true << 2 << "";
    QTest::newRow("cannot convert") << 1 << false << 60000 << false << 2 << "could not be converted";
    QTest::newRow("too slow") << 1 << true << 50 << false << 1 << "took too long";
}

// Stands in for the video plug-in: a notice starts the first missing area;
// its conversion ends once the event loop runs (never when `hang`).
void TstSendprep::videoWait() {
    QFETCH(int, areas);
    QFETCH(bool, convertible);
    QFETCH(int, limit_ms);
    QFETCH(bool, sent);
    QFETCH(int, notices);
    QFETCH(QString, message);
    Vl::VNode* screen = NewScreen();
    Vl::VNode* program = screen->children().first();
    QList<Vl::VNode*> videos;
    for (int i = 0; i < areas; ++i) {
        auto* area = new Vl::VNode(Vl::EN_Area, 0);
        area->SetAttribute("name", QString("clip%1").arg(i));
        program->AddChild(area);
        videos << area;
    }
    // The host alone: the loaded video plug-in must not answer the notice
    // for these hand-made areas.
    disconnect(Vl::VNotify::instance(), &Vl::VNotify::SendScreen, nullptr, nullptr);
    const bool hang = limit_ms < 1000;
    int seen = 0;
    auto notice = connect(Vl::VNotify::instance(), &Vl::VNotify::SendScreen, this, [&](Vl::VNode* s) {
        if (s != screen)
            return;
        ++seen;
        for (Vl::VNode* area : videos) {
            if (area->GetShadowAttribute("done") == "1") {
                area->SetShadowAttribute("already", "1");
                continue;
            }
            area->SetShadowAttribute("already", "0");
            if (!convertible)
                return;
            area->SetAttribute("transcoding", 1);
            if (!hang)
                QTimer::singleShot(0, area, [area] {
                    area->SetShadowAttribute("done", "1");
                    area->SetShadowAttribute("already", "1");
                    area->SetAttribute("transcoding", 0);
                });
            return;
        }
    });
    VSendPreparer preparer(&plugins_, &screens_);
    preparer.set_video_wait_ms(limit_ms);
    QSignalSpy status(&preparer, &VSendPreparer::Status);
    const bool ok = preparer.Prepare(screen);
    disconnect(notice);
    QCOMPARE(ok, sent);
    QCOMPARE(seen, notices);
    QCOMPARE(QFileInfo::exists(preparer.SendFolder(screen) + "/config.qvx"), sent);
    if (!sent)
        QVERIFY2(preparer.errorString().contains(message) && preparer.errorString().contains("clip0"),
                 qPrintable(preparer.errorString()));
    // The wait is told once per change of what it waits for.
    QCOMPARE(status.size(), convertible ? areas : 0);
    if (areas > 0 && convertible)
        QVERIFY(status[0][0].toString().contains("clip0"));
}

QTEST_MAIN(TstSendprep)
#include "tst_sendprep.moc"

// Send preparation of the editor host: generators run on a copy of the
// screen, one send folder per screen with its "config.qvx", an emptied folder
// per send, and the notice to live-data plug-ins before anything is copied.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "pluginregistry.h"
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
    Vl::VNode* text = plugins_.Find(3, 2)->Create();
    program->AddChild(text);
    text->SetAttribute("Width", 64);
    text->SetAttribute("Height", 32);
    QFile html(text->GetAttribute("FileName"));
    html.open(QIODevice::WriteOnly);
    html.write("<p style=\"font-family:'WenQuanYi Micro Hei'; font-size:12px; color:#fff\">Hello</p>");
    html.close();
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

QTEST_MAIN(TstSendprep)
#include "tst_sendprep.moc"

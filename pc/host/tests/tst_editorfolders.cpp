// The editor's own folders: where it cannot write them (read-only, full) it
// says so once as it starts, naming the folder and the system's reason, and
// a clock area says on the canvas why it shows no clock; so it does where
// it cannot keep its record of what it writes. What an editor killed while
// writing leaves behind (a project file's temporary file, a USB export's
// folders) goes at the next start or the next save of that folder, beside
// the window, but never a user's file nor what another editor is writing
// now. The killed editor is this program in a window of its own, stopped
// by the test just before it renames a file into place.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "areakind.h"
#include "canvasview.h"
#include "childeditor.h"
#include "dialogtestutil.h"
#include "leftovers.h"
#include "leftoversweep.h"
#include "mainwindow.h"
#include "pluginregistry.h"
#include "smallfs.h"
#include "stoppedatrename.h"
#include "vappconfig.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vnode.h"
#include "vxmldataaccess.h"
#include "windowfixture.h"

namespace {

// The boxes a window shows while `act` runs and just after, each answered
// with its default; real boxes.
QStringList BoxesOf(const std::function<void()>& act) {
    DialogTest::BoxWatcher boxes;
    act();
    // The window's first show says it once the event loop runs.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return boxes.texts;
}

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The helper: this program as an editor whose window only shows, says
// so in the file `shown` once it takes events, and ends once `leftover`
// has gone.
int RunWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString leftover = QString::fromLocal8Bit(argv[2]);
    const QString shown = QString::fromLocal8Bit(argv[3]);
    Vl::VDialogs::SetHandler([](const Vl::VDialogs::Request&) { return Vl::VDialogs::Answer(); });
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    VMainWindow window(&plugins, &directory);
    window.show();
    QTimer::singleShot(0, &window, [&] {
        QFile file(shown);
        if (window.isVisible())
            file.open(QIODevice::WriteOnly);
    });
    QTimer gone;
    QObject::connect(&gone, &QTimer::timeout, &app, [&] {
        if (!QFileInfo::exists(leftover))
            app.quit();
    });
    gone.start(20);
    return app.exec();
}

// A window of this process, once the sweep of its start has ended.
void Start(VPluginRegistry* plugins, VDeviceDirectory* directory,
           const std::function<void(VMainWindow*)>& then) {
    VMainWindow window(plugins, directory);
    QSignalSpy swept(window.leftovers(), &VLeftoverSweep::Swept);
    QVERIFY(swept.wait(30000));
    then(&window);
}

}  // namespace

class TstEditorFolders : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void foldersThatCannotBeWritten_data();
    void foldersThatCannotBeWritten();
    void recordFolderCannotBeMade();
    void killedEditorsLeftovers_data();
    void killedEditorsLeftovers();
    void windowBesideTheSweep();

private:
    // A 192 x 64 screen with a program and a text area, written to path.
    bool WriteProject(const QString& path);

    QTemporaryDir dir_;
    QString app_;
    VDeviceDirectory directory_;
    VPluginRegistry plugins_{&directory_};
    VlTest::SmallFs fs_;
};

void TstEditorFolders::initTestCase() {
    QVERIFY(dir_.isValid());
    app_ = dir_.filePath("app");
    qputenv("VL_APP_DIR", QFile::encodeName(app_));
    qputenv("VL_SETTINGS_FILE", QFile::encodeName(dir_.filePath("settings.ini")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath("config")));
    QDir().mkpath(app_);
    Vl::VAppConfig::instance();
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    QVERIFY(plugins_.Find(Vl::EN_Area, Vl::Area::kClock) && plugins_.Find(Vl::EN_Area, Vl::Area::kText));
}

void TstEditorFolders::cleanup() {
    fs_.Unmount();
    qputenv("VL_APP_DIR", QFile::encodeName(app_));
}

bool TstEditorFolders::WriteProject(const QString& path) {
    std::unique_ptr<Vl::VNode> screen(plugins_.Find(Vl::EN_Screen, 0)->Create());
    screen->SetAttribute("width", 192, false);
    screen->SetAttribute("height", 64, false);
    Vl::VNode* program = plugins_.Find(Vl::EN_Program, 0)->Create();
    screen->AddChild(program);
    program->AddChild(plugins_.Find(Vl::EN_Area, Vl::Area::kText)->Create());
    return QDir().mkpath(QFileInfo(path).path()) && Vl::VXmlDataAccess().Write(screen.get(), path);
}

void TstEditorFolders::foldersThatCannotBeWritten_data() {
    QTest::addColumn<bool>("full");
    QTest::addColumn<QString>("reason");
    QTest::newRow("read-only") << false << "Read-only file system";
    QTest::newRow("full") << true << "No space left on device";
}

// The application folder on a small file system that is read-only or full
// as the editor starts: one message names it and the reason; a clock area
// added says on the canvas why it shows no clock.
void TstEditorFolders::foldersThatCannotBeWritten() {
    QFETCH(bool, full);
    QFETCH(QString, reason);
    const QString app = dir_.filePath(full ? "fullapp" : "roapp");
    QString why;
    if (!fs_.Mount(app, 256 * 1024, &why))
        QSKIP(qPrintable(why));
    QVERIFY(full ? fs_.Fill() : fs_.ReadOnly());
    qputenv("VL_APP_DIR", QFile::encodeName(app));

    VMainWindow window(&plugins_, &directory_);
    window.resize(1000, 700);
    const QStringList boxes = BoxesOf([&window] {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    });
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().contains(QDir::toNativeSeparators(app + "/") + ": " + reason),
             qPrintable(boxes.first()));

    Vl::VNode* screen = WindowTest::AddScreenWithProgram(&plugins_, &window, 192, 64);
    QStringList later = BoxesOf([&] { window.AddArea(plugins_.Find(Vl::EN_Area, Vl::Area::kClock)); });
    QCOMPARE(later, QStringList());
    auto* clock =
        qobject_cast<QLabel*>(window.canvas()->PreviewOf(screen->children().first()->children().last()));
    QVERIFY(clock);
    const QString outputs = QDir::toNativeSeparators(Vl::VAppConfig::AppDir() + "outputpath/");
    QVERIFY2(clock->toolTip().startsWith(reason) && clock->toolTip().endsWith(outputs),
             qPrintable(clock->toolTip()));
    // The reason is drawn where the clock would be.
    const QImage shown = clock->pixmap(Qt::ReturnByValue).toImage();
    QVERIFY(!shown.isNull());
    bool drawn = false;
    for (int y = 0; y < shown.height() && !drawn; ++y)
        for (int x = 0; x < shown.width() && !drawn; ++x)
            drawn = qRed(shown.pixel(x, y)) > 200 && qGreen(shown.pixel(x, y)) < 100;
    QVERIFY(drawn);
}

// A file of the user's where the record of what the editor writes would go:
// one message as the window starts names the folder and the reason.
void TstEditorFolders::recordFolderCannotBeMade() {
    const QString app = dir_.filePath("recordapp");
    QVERIFY(QDir().mkpath(app));
    QFile taken(app + "/writing");
    QVERIFY(taken.open(QIODevice::WriteOnly) && taken.write("the user's own") > 0);
    taken.close();
    qputenv("VL_APP_DIR", QFile::encodeName(app));
    VMainWindow window(&plugins_, &directory_);
    const QStringList boxes = BoxesOf([&window] {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    });
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().contains(QDir::toNativeSeparators(app + "/writing/") + ": Not a directory"),
             qPrintable(boxes.first()));
}

void TstEditorFolders::killedEditorsLeftovers_data() {
    QTest::addColumn<QString>("action");  // of the killed editor
    QTest::addColumn<QString>("next");    // what the next editor does: "save" the project, "start"
    QTest::newRow("project saved, next save of its folder") << "save_action"
                                                            << "save";
    QTest::newRow("project saved, next start") << "save_action"
                                               << "start";
    QTest::newRow("USB export, next start") << "export_usb_action"
                                            << "start";
}

// An editor stopped between the write and the rename holds its temporary
// file (or folder) while it lives: the next editor's save or start leaves
// it. Killed there, what it left goes with the next save of that folder or
// the next start; a user's files of like names stay.
void TstEditorFolders::killedEditorsLeftovers() {
    QFETCH(QString, action);
    QFETCH(QString, next);
    const bool usb = action == "export_usb_action";
    const QString folder =
        dir_.filePath(QString("projects-%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    const QString project = folder + "/demo.qvx";
    const QString stick = dir_.filePath("stick");
    QVERIFY(WriteProject(project));
    QVERIFY(QDir().mkpath(stick));
    // The user's own, named like temporary files and export folders, some
    // to the letter: a name proves nothing.
    const QString where = usb ? Vl::VAppConfig::OutputDir() : folder + "/";
    const QStringList users = usb ? QStringList{"usb-backup/sub/a.png", "usb.vltmp-backup2/sub/a.png",
                                                "usb.vltmp-2024ab/config.qvx", "usb.vltmp-AbC123/sub/a.png"}
                                  : QStringList{"demo.qvx.backup",
                                                "notes.qvx.backup",
                                                "demo.qvx.vltmp-",
                                                "report.vltmp-final1",
                                                "photos.vltmp-2024ab/photo.jpg",
                                                "demo.qvx.vltmp-Ab12Cd"};
    for (const QString& name : users) {
        QVERIFY(QDir().mkpath(QFileInfo(where + name).path()));
        QFile file(where + name);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(name.toUtf8()) == name.toUtf8().size());
        file.close();
        QVERIFY(VlTest::SetAge(where + name.section('/', 0, 0), 120));
    }
    // The project is one the editor knows.
    {
        VMainWindow earlier(&plugins_, &directory_);
        QVERIFY(earlier.OpenFile(project));
    }
    const QStringList before = Entries(where);

    VlTest::StoppedAtRename killed;
    QString why;
    const QStringList args{"--editor", action, project, stick};
    const auto renaming = [&](const QString& target) {
        return usb ? target.startsWith(stick + "/vorel.vltmp-") : target == project;
    };
    QVERIFY2(killed.Start(QCoreApplication::applicationFilePath(), args, renaming, &why), qPrintable(why));
    QStringList left = Entries(where);
    for (const QString& name : before)
        left.removeOne(name);
    QCOMPARE(left.size(), 1);
    QVERIFY2(left.first().startsWith(usb ? "usb.vltmp-" : "demo.qvx.vltmp-"), qPrintable(left.first()));
    if (usb)
        QVERIFY(QFile::exists(where + left.first() + "/config.qvx"));
    // Old enough to be taken for a killed editor's but for its lock.
    QVERIFY(VlTest::SetAge(where + left.first(), 120));

    const auto next_editor = [&] {
        Start(&plugins_, &directory_, [&](VMainWindow* window) {
            if (next != "save")
                return;
            QSignalSpy swept(window->leftovers(), &VLeftoverSweep::Swept);
            QVERIFY(window->OpenFile(project));
            const int before_save = swept.count();
            window->findChild<QAction*>("save_action")->trigger();
            QVERIFY(!window->isWindowModified());
            // The sweep runs on a thread of its own and may be done before
            // the wait begins: the spy has it already.
            QVERIFY(swept.count() > before_save || swept.wait(30000));
        });
    };
    // At work still: its file stays.
    next_editor();
    QVERIFY(Entries(where).contains(left.first()));

    killed.Kill();
    next_editor();
    QCOMPARE(Entries(where), before);
    for (const QString& name : users) {
        QFile file(where + name);
        QVERIFY2(file.open(QIODevice::ReadOnly) && file.readAll() == name.toUtf8(), qPrintable(name));
    }
    // The export's folder on the stick goes too.
    QCOMPARE(QDir(stick).entryList({"vorel.vltmp-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
}

// A start with thousands of files a killed USB export left: the window
// shows and takes its events while they are removed, on a thread of the
// sweep's own, here held at its first removal; then they go.
void TstEditorFolders::windowBesideTheSweep() {
    const QString project = dir_.filePath("projects-sweep/demo.qvx");
    const QString stick = dir_.filePath("stick-sweep");
    const QString output = Vl::VAppConfig::OutputDir();
    QVERIFY(WriteProject(project));
    QVERIFY(QDir().mkpath(stick));
    const QStringList before = Entries(output);
    VlTest::StoppedAtRename killed;
    QString why;
    QVERIFY2(killed.Start(
                 QCoreApplication::applicationFilePath(), {"--editor", "export_usb_action", project, stick},
                 [&](const QString& target) { return target.startsWith(stick + "/vorel.vltmp-"); }, &why),
             qPrintable(why));
    killed.Kill();
    QStringList left = Entries(output);
    for (const QString& name : before)
        left.removeOne(name);
    QCOMPARE(left.size(), 1);
    const QString leftover = output + left.first();
    for (int page = 0; page < 5000; ++page) {
        QFile file(leftover + QStringLiteral("/sub/page%1.png").arg(page));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("p") == 1);
    }

    const QString shown = dir_.filePath("window-shown");
    VlTest::StoppedAtRename next;
    using Call = VlTest::StoppedAtRename::Call;
    QVERIFY2(next.Start(
                 QCoreApplication::applicationFilePath(), {"--window", leftover, shown},
                 [&](const Call& call) {
                     return call.kind == Call::kUnlink && call.path.startsWith(leftover + "/");
                 },
                 &why),
             qPrintable(why));
    QVERIFY2(next.RunOthersUntil([&] { return QFileInfo::exists(shown); }, 60000),
             "the window took no events while the sweep was held");
    QVERIFY(QFileInfo::exists(leftover));
    QCOMPARE(next.RunToEnd(), 0);
    QVERIFY(!QFileInfo::exists(leftover));
}

int main(int argc, char** argv) {
    if (WindowTest::ChildEditorAsked(argc, argv))
        return WindowTest::RunChildEditor(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--window") == 0)
        return RunWindow(argc, argv);
    QApplication app(argc, argv);
    TstEditorFolders test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_editorfolders.moc"

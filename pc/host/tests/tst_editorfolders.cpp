// The editor's own folders: where it cannot write them (read-only, full) it
// says so once as it starts, naming the folder and the system's reason, and
// a clock area says on the canvas why it shows no clock. What an editor
// killed while writing leaves behind (a project file's temporary file, a
// USB export's folder) goes at the next start or the next save of that
// folder, but never a user's file nor what another editor is writing now.
// The killed editor is this program in a window of its own, stopped by the
// test just before it renames a file into place.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "areakind.h"
#include "canvasview.h"
#include "dialogtestutil.h"
#include "leftovers.h"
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

// The helper: this program as an editor in a window of its own, which opens
// `project` and triggers `action` (a USB export answers `stick`).
int RunEditor(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString action = QString::fromLocal8Bit(argv[2]);
    const QString project = QString::fromLocal8Bit(argv[3]);
    const QString stick = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    Vl::VDialogs::SetHandler([&stick](const Vl::VDialogs::Request& request) {
        Vl::VDialogs::Answer answer;
        answer.path = stick;
        answer.button = request.buttons & QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::Yes;
        return answer;
    });
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    VMainWindow window(&plugins, &directory);
    if (!window.OpenFile(project))
        return 3;
    window.findChild<QAction*>(action)->trigger();
    return 0;
}

}  // namespace

class TstEditorFolders : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void foldersThatCannotBeWritten_data();
    void foldersThatCannotBeWritten();
    void killedEditorsLeftovers_data();
    void killedEditorsLeftovers();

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
        return usb ? target.startsWith(stick + "/vorel/") : target == project;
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
        VMainWindow window(&plugins_, &directory_);
        if (next == "save") {
            QVERIFY(window.OpenFile(project));
            window.findChild<QAction*>("save_action")->trigger();
            QVERIFY(!window.isWindowModified());
        }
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
}

int main(int argc, char** argv) {
    if (argc >= 4 && qstrcmp(argv[1], "--editor") == 0)
        return RunEditor(argc, argv);
    QApplication app(argc, argv);
    TstEditorFolders test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_editorfolders.moc"

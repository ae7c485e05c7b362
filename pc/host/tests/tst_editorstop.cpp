// The editor stopped by a signal while a video converter hangs: the batch
// send and the window, each stopped by SIGTERM, SIGINT and SIGHUP, end with
// 128 + the signal and leave nothing of the converter's process group
// behind. The converter is a wrapper script, as users set one, whose own
// child does the (endless) work.
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <memory>

#include "mainwindow.h"
#include "pluginregistry.h"
#include "project.h"
#include "sampleareas.h"
#include "standincard.h"
#include "stopsignals.h"
#include "vdevicedirectory.h"
#include "vltestsupport.h"
#include "vnode.h"
#include "vxmldataaccess.h"

namespace {

const char kWindowMode[] = "--editor-window";

// Alive and not yet a zombie.
bool Alive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const int end = text.lastIndexOf(')');
    return end > 0 && text.size() > end + 2 && text[end + 2] != 'Z';
}

qint64 ReadPid(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

// The editor's window road as main() takes it, with the video area selected:
// its panel starts the conversion at once.
int RunWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    VStopSignals::Install();
    VDeviceDirectory directory;
    VPluginRegistry registry(&directory);
    registry.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    VMainWindow window(&registry, &directory);
    QString error;
    Vl::VNode* screen = VProjectFile::Open(QString::fromLocal8Bit(argv[2]), registry, &error);
    if (!screen) {
        fprintf(stderr, "%s\n", qUtf8Printable(error));
        return 2;
    }
    window.AddScreen(screen);
    window.show();
    window.Select(screen->children().first()->children().first());
    const int status = app.exec();
    return VStopSignals::Received() ? VStopSignals::ExitStatus() : status;
}

}  // namespace

class TstEditorStop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void stops_data();
    void stops();

private:
    QTemporaryDir dir_;
    QHostAddress address_;
    quint16 search_port_ = 0, session_port_ = 0;
    std::unique_ptr<VlTest::StandInCard> card_;
    QString project_, app_;
    QString converter_pid_, child_pid_;
};

void TstEditorStop::initTestCase() {
    QVERIFY(dir_.isValid());
    address_ = VlTest::uniqueLoopbackAddress();
    search_port_ = VlTest::freePort(address_);
    session_port_ = VlTest::freePort(address_);
    card_.reset(new VlTest::StandInCard(address_, search_port_, session_port_));
    QVERIFY2(card_->isValid(), qPrintable(card_->errorString()));
    card_->add({"Z8SIM0001", "hall", 128, 64, 0});

    converter_pid_ = dir_.filePath("converter.pid");
    child_pid_ = dir_.filePath("converter-child.pid");
    const QString converter = dir_.filePath("converter");
    QVERIFY(VlTest::writeFile(converter, "#!/bin/sh\nsleep 1000 &\necho $! > '" +
                                             QFile::encodeName(child_pid_) + "'\necho $$ > '" +
                                             QFile::encodeName(converter_pid_) + "'\nwait\n"));
    QFile(converter).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    app_ = dir_.filePath("app");
    QDir().mkpath(app_);
    QSettings(app_ + "/setting.ini", QSettings::IniFormat).setValue("VideoTranscoder", converter);

    const QString clip = dir_.filePath("clip.avi");
    QVERIFY(VlTest::writeFile(clip, "a clip"));
    Vl::VNode screen(Vl::EN_Screen, 0);
    screen.SetAttribute("name", "Hall");
    screen.SetAttribute("width", 128);
    screen.SetAttribute("height", 64);
    screen.SetAttribute("DeviceModel", "Z8");
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    program->SetAttribute("name", "Main");
    screen.AddChild(program);
    program->AddChild(VlTest::VideoArea("Clip", clip,
                                        QCryptographicHash::hash("a clip", QCryptographicHash::Md5).toHex(),
                                        QSize(64, 32), QRect(0, 0, 64, 32)));
    project_ = dir_.filePath("hall.qvx");
    QVERIFY(Vl::VXmlDataAccess().Write(&screen, project_));
}

void TstEditorStop::init() {
    QFile::remove(converter_pid_);
    QFile::remove(child_pid_);
}

void TstEditorStop::cleanup() {
    // What a failed case left running; only processes this test started.
    for (const QString& file : {child_pid_, converter_pid_})
        if (Alive(ReadPid(file)))
            ::kill(pid_t(ReadPid(file)), SIGKILL);
}

void TstEditorStop::stops_data() {
    QTest::addColumn<bool>("window");
    QTest::addColumn<int>("signal");
    for (bool window : {false, true})
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            QTest::addRow("%s %s", window ? "window" : "batch", strsignal(signal)) << window << signal;
}

void TstEditorStop::stops() {
    QFETCH(bool, window);
    QFETCH(int, signal);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VL_APP_DIR", app_);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("VL_SETTINGS_FILE");
    QProcess editor;
    editor.setProcessEnvironment(env);
    if (window)
        editor.start(QCoreApplication::applicationFilePath(), {kWindowMode, project_});
    else
        editor.start(
            VlTest::binary("vleditor"),
            {"--batch", "--project", project_, "--output", app_, "--cards", "Z8SIM0001", "--timeout-ms",
             "120000", "--adapters", address_.toString() + "/255.0.0.0", "--broadcast", address_.toString(),
             "--search-port", QString::number(VlTest::freePort(address_)), "--card-port",
             QString::number(search_port_), "--session-port", QString::number(session_port_)});
    QVERIFY(editor.waitForStarted());
    // The cards answer from this process: its loop runs while it waits.
    QVERIFY2(VlTest::waitUntil([&] { return Alive(ReadPid(converter_pid_)) && Alive(ReadPid(child_pid_)); },
                               60000),
             editor.readAllStandardError().right(2000).constData());
    const qint64 converter = ReadPid(converter_pid_), child = ReadPid(child_pid_);

    ::kill(pid_t(editor.processId()), signal);
    QVERIFY(VlTest::waitUntil([&] { return editor.state() == QProcess::NotRunning; }, 30000));
    const QByteArray err = editor.readAllStandardError().right(2000);
    // Killed before the editor ended; the system reaps them as it gets to it.
    QVERIFY2(VlTest::waitUntil([&] { return !Alive(converter) && !Alive(child); }, 5000), err.constData());
    QVERIFY2(editor.exitStatus() == QProcess::NormalExit, err.constData());
    QCOMPARE(editor.exitCode(), 128 + signal);
}

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], kWindowMode) == 0)
        return RunWindow(argc, argv);
    QCoreApplication app(argc, argv);
    TstEditorStop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_editorstop.moc"

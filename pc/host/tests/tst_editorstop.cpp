// The editor stopped by a signal while a video converter hangs: the batch
// send and the window, each stopped by SIGTERM, SIGINT and SIGHUP, end with
// 128 + the signal and leave nothing of the converter's process group
// behind. The converter is a wrapper script, as users set one, whose own
// child does the (endless) work. A signal the editor was started to ignore
// (nohup, a background job of a script) does not stop it. A second signal
// while the window is too busy to stop ends the editor at once, its
// converters killed first. A batch send stopped while a card takes the
// program ends the same way.
//
// The window is the real editor's: a preloaded driver (testsupport/
// windowdriver) selects the video area, whose panel starts the conversion,
// and keeps the window busy where a case asks.
#include <QCoreApplication>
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

#include "sampleareas.h"
#include "standincard.h"
#include "vltestsupport.h"
#include "vnode.h"
#include "vxmldataaccess.h"

namespace {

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

QByteArray CommandLine(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return pid > 0 && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether signal's bit is set in any of the masks of /proc/PID/status
// named (SigIgn, SigPnd, ...).
bool InMask(qint64 pid, int signal, std::initializer_list<const char*> masks) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        for (const char* mask : masks)
            if (line.startsWith(QByteArray(mask) + ':') &&
                (line.mid(int(std::strlen(mask)) + 1).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1)
                return true;
    return false;
}

// Whether process pid ignores signal.
bool Ignores(qint64 pid, int signal) { return InMask(pid, signal, {"SigIgn"}); }

// Sent to pid and not yet handled.
bool Pending(qint64 pid, int signal) { return InMask(pid, signal, {"SigPnd", "ShdPnd"}); }

// The process group pid is in; 0 when it is gone.
qint64 Group(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // State, parent, group after the command's name.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 2 ? fields[2].toLongLong() : 0;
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
    void secondSignal_data();
    void secondSignal();
    void stopsDuringTransfer();
    void stopsWhileAStartBoxShows();

private:
    // vleditor --batch sending project to the card id on the given ports.
    QStringList BatchArguments(const QString& project, const QString& id, quint16 card_port,
                               quint16 session_port) const;
    // The editor's link on this test's loopback address, its folder app_.
    QStringList LinkArguments(quint16 card_port, quint16 session_port) const;
    // The real editor on project_: its window with the video area selected,
    // or its batch send to the card. ignored: the signal its starter
    // ignores (HUP, INT), if any. busy: the window's thread takes no more
    // events once the converter runs, which the editor's error output says.
    void StartEditor(QProcess* editor, bool window, const QString& ignored = QString(), bool busy = false);

    QTemporaryDir dir_;
    QHostAddress address_;
    quint16 search_port_ = 0, session_port_ = 0;
    std::unique_ptr<VlTest::StandInCard> card_;
    QString project_, plain_project_, app_;
    QString converter_, converter_pid_, child_pid_;
};

void TstEditorStop::initTestCase() {
    QVERIFY(dir_.isValid());
    // The editor inherits what this test ignores (run under nohup, or as a
    // background job of a script): it starts with the defaults unless a
    // case ignores one on purpose.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction now;
        if (::sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
            ::signal(signal, SIG_DFL);
    }
    address_ = VlTest::uniqueLoopbackAddress();
    search_port_ = VlTest::freePort(address_);
    session_port_ = VlTest::freePort(address_);
    card_.reset(new VlTest::StandInCard(address_, search_port_, session_port_));
    QVERIFY2(card_->isValid(), qPrintable(card_->errorString()));
    card_->add({"Z8SIM0001", "hall", 128, 64, 0});

    converter_pid_ = dir_.filePath("converter.pid");
    child_pid_ = dir_.filePath("converter-child.pid");
    converter_ = dir_.filePath("converter");
    QVERIFY(VlTest::writeFile(converter_, "#!/bin/sh\nsleep 1000 &\necho $! > '" +
                                              QFile::encodeName(child_pid_) + "'\necho $$ > '" +
                                              QFile::encodeName(converter_pid_) + "'\nwait\n"));
    QFile(converter_).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    app_ = dir_.filePath("app");
    QDir().mkpath(app_);
    QSettings(app_ + "/setting.ini", QSettings::IniFormat).setValue("VideoTranscoder", converter_);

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
    // Nothing to convert: the send reaches the card at once.
    plain_project_ = dir_.filePath("plain.qvx");
    QVERIFY(Vl::VXmlDataAccess().Write(&screen, plain_project_));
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
    // What a failed case left running. A case that saw them end removed
    // the files: by now their numbers may be anyone's. Only this test's
    // converter (its script on the command line) and the child in the group
    // it leads are killed.
    const qint64 converter = ReadPid(converter_pid_), child = ReadPid(child_pid_);
    if (Alive(child) && converter > 0 && Group(child) == converter && CommandLine(child).startsWith("sleep"))
        ::kill(pid_t(child), SIGKILL);
    if (Alive(converter) && CommandLine(converter).contains(QFile::encodeName(converter_)))
        ::kill(pid_t(converter), SIGKILL);
}

QStringList TstEditorStop::BatchArguments(const QString& project, const QString& id, quint16 card_port,
                                          quint16 session_port) const {
    return QStringList{"--batch", "--project", project, "--cards", id, "--timeout-ms", "120000"} +
           LinkArguments(card_port, session_port);
}

QStringList TstEditorStop::LinkArguments(quint16 card_port, quint16 session_port) const {
    return {"--output",       app_,
            "--adapters",     address_.toString() + "/255.0.0.0",
            "--broadcast",    address_.toString(),
            "--search-port",  QString::number(VlTest::freePort(address_)),
            "--card-port",    QString::number(card_port),
            "--session-port", QString::number(session_port)};
}

void TstEditorStop::StartEditor(QProcess* editor, bool window, const QString& ignored, bool busy) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VL_APP_DIR", app_);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("VL_SETTINGS_FILE");
    if (window || busy)
        env.insert("LD_PRELOAD", qEnvironmentVariable("VL_LIB_DIR") + "/libvlwindowdriver.so");
    if (window)
        env.insert("VL_DRIVE_SELECT", "Clip");
    if (busy)
        env.insert("VL_DRIVE_BUSY_AFTER", converter_pid_);
    QString program = VlTest::binary("vleditor");
    QStringList arguments = window ? LinkArguments(search_port_, session_port_) << project_
                                   : BatchArguments(project_, "Z8SIM0001", search_port_, session_port_);
    if (!ignored.isEmpty()) {
        // Ignored by the shell, as nohup does, which the editor replaces.
        arguments = QStringList{"-c", "trap '' " + ignored + "; exec \"$0\" \"$@\"", program} + arguments;
        program = "/bin/sh";
    }
    editor->setProcessEnvironment(env);
    editor->start(program, arguments);
    QVERIFY(editor->waitForStarted());
    // The cards answer from this process: its loop runs while it waits.
    if (!VlTest::waitUntil([&] { return Alive(ReadPid(converter_pid_)) && Alive(ReadPid(child_pid_)); },
                           60000))
        QFAIL(editor->readAllStandardError().right(2000).constData());
}

void TstEditorStop::stops_data() {
    QTest::addColumn<bool>("window");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("ignored");  // ignored from the start, and sent first
    for (bool window : {false, true})
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            QTest::addRow("%s %s", window ? "window" : "batch", strsignal(signal))
                << window << signal << QString();
    QTest::newRow("batch under nohup, SIGHUP first") << false << SIGTERM << "HUP";
    QTest::newRow("batch in a script's background, SIGINT first") << false << SIGTERM << "INT";
}

void TstEditorStop::stops() {
    QFETCH(bool, window);
    QFETCH(int, signal);
    QFETCH(QString, ignored);
    QProcess editor;
    StartEditor(&editor, window, ignored);
    if (QTest::currentTestFailed())
        return;
    const qint64 converter = ReadPid(converter_pid_), child = ReadPid(child_pid_);

    if (!ignored.isEmpty()) {
        // Still ignored once the editor watches for stop signals, so that
        // one sent now is dropped before the next one comes.
        const int dropped = ignored == "HUP" ? SIGHUP : SIGINT;
        QVERIFY(Ignores(editor.processId(), dropped));
        ::kill(pid_t(editor.processId()), dropped);
    }
    ::kill(pid_t(editor.processId()), signal);
    QVERIFY(VlTest::waitUntil([&] { return editor.state() == QProcess::NotRunning; }, 30000));
    const QByteArray err = editor.readAllStandardError().right(2000);
    // Killed before the editor ended; the system reaps them as it gets to it.
    QVERIFY2(VlTest::waitUntil([&] { return !Alive(converter) && !Alive(child); }, 5000), err.constData());
    QFile::remove(converter_pid_);
    QFile::remove(child_pid_);
    QVERIFY2(editor.exitStatus() == QProcess::NormalExit, err.constData());
    QCOMPARE(editor.exitCode(), 128 + signal);
}

void TstEditorStop::secondSignal_data() {
    QTest::addColumn<bool>("window");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    for (bool window : {false, true}) {
        const char* road = window ? "window" : "batch";
        QTest::addRow("%s, Ctrl+C twice", road) << window << SIGINT << SIGINT;
        QTest::addRow("%s, SIGTERM then SIGHUP", road) << window << SIGTERM << SIGHUP;
    }
}

// The second signal comes while the first one's stop cannot run: the
// window's thread is busy. It ends the editor, and nothing of the
// converter's group is left.
void TstEditorStop::secondSignal() {
    QFETCH(bool, window);
    QFETCH(int, first);
    QFETCH(int, second);
    QProcess editor;
    StartEditor(&editor, window, QString(), true);
    if (QTest::currentTestFailed())
        return;
    const qint64 converter = ReadPid(converter_pid_), child = ReadPid(child_pid_);
    QByteArray err;
    QVERIFY2(VlTest::waitUntil(
                 [&] {
                     err += editor.readAllStandardError();
                     return err.contains("vlwindowdriver: busy");
                 },
                 30000),
             err.right(2000).constData());

    const pid_t pid = pid_t(editor.processId());
    ::kill(pid, first);
    // Handled (its stop waits for the busy window) before the next comes.
    QVERIFY(VlTest::waitUntil([&] { return !Pending(pid, first); }, 10000));
    ::kill(pid, second);
    QVERIFY2(VlTest::waitUntil([&] { return editor.state() == QProcess::NotRunning; }, 30000),
             "the editor still runs after the second signal");
    err += editor.readAllStandardError();
    QVERIFY2(VlTest::waitUntil([&] { return !Alive(converter) && !Alive(child); }, 5000),
             err.right(2000).constData());
    QFile::remove(converter_pid_);
    QFile::remove(child_pid_);
    QVERIFY2(editor.exitStatus() == QProcess::NormalExit, err.right(2000).constData());
    // Ended by the handler, not by the orderly stop the busy window never ran.
    QVERIFY2(!err.contains("vleditor: stopped by"), err.right(2000).constData());
    // The status is the signal whose handler ran second. When the thread
    // that took the first signal is held up before its handler runs, the
    // second one sent may be handled first, on another thread.
    const QList<int> statuses{128 + second, 128 + first};
    QVERIFY2(statuses.contains(editor.exitCode()), qPrintable(QString::number(editor.exitCode())));
}

// SIGTERM while a card takes the program (it holds the transfer at its
// handshake): the send is stopped, its row says so, and the editor ends
// with 128 + 15 once the transfer's thread has.
void TstEditorStop::stopsDuringTransfer() {
    VlTest::StandInCard::Settings settings;
    settings.address = address_;
    settings.search_port = VlTest::freePort(address_);
    settings.session_port = VlTest::freePort(address_);
    settings.broadcast = address_;
    VlTest::StandInCard card(settings);
    QVERIFY2(card.isValid(), qPrintable(card.errorString()));
    card.add({"Z8SIM0002", "lobby", 128, 64, 0});
    card.setHold(true);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VL_APP_DIR", app_);
    env.remove("VL_SETTINGS_FILE");
    QProcess editor;
    editor.setProcessEnvironment(env);
    editor.start(VlTest::binary("vleditor"),
                 BatchArguments(plain_project_, "Z8SIM0002", settings.search_port, settings.session_port));
    QVERIFY(editor.waitForStarted());
    if (!VlTest::waitUntil([&] { return card.held() == 1; }, 60000))
        QFAIL(editor.readAllStandardError().right(2000).constData());

    ::kill(pid_t(editor.processId()), SIGTERM);
    QVERIFY(VlTest::waitUntil([&] { return editor.state() == QProcess::NotRunning; }, 30000));
    const QByteArray out = editor.readAllStandardOutput();
    const QByteArray report = out + editor.readAllStandardError().right(2000);
    QVERIFY2(editor.exitStatus() == QProcess::NormalExit, report.constData());
    QCOMPARE(editor.exitCode(), 128 + SIGTERM);
    const QList<QByteArray> lines = out.split('\n');
    QVERIFY2(lines.contains("send stopped"), report.constData());
    QVERIFY2(lines.contains("Hall Z8SIM0002 (lobby): Stop Send!"), report.constData());
}

// SIGTERM while the box saying a project given at the start cannot be
// opened is shown, before the window is: the box goes, the window never
// shows, and the editor ends with 128 + 15.
void TstEditorStop::stopsWhileAStartBoxShows() {
    const QString broken = dir_.filePath("broken.qvx");
    QVERIFY(VlTest::writeFile(broken, "not a project"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VL_APP_DIR", app_);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("VL_SETTINGS_FILE");
    env.insert("LD_PRELOAD", qEnvironmentVariable("VL_LIB_DIR") + "/libvlwindowdriver.so");
    env.insert("VL_DRIVE_SAY_BOXES", "1");
    QProcess editor;
    editor.setProcessEnvironment(env);
    editor.start(VlTest::binary("vleditor"), LinkArguments(search_port_, session_port_) << broken);
    QVERIFY(editor.waitForStarted());
    const auto end = qScopeGuard([&] {
        if (editor.state() != QProcess::NotRunning) {
            editor.kill();
            editor.waitForFinished();
        }
    });
    QByteArray err;
    QVERIFY2(VlTest::waitUntil(
                 [&] {
                     err += editor.readAllStandardError();
                     return err.contains("vlwindowdriver: box Warning");
                 },
                 60000),
             err.right(2000).constData());
    ::kill(pid_t(editor.processId()), SIGTERM);
    QVERIFY2(VlTest::waitUntil([&] { return editor.state() == QProcess::NotRunning; }, 30000),
             "the editor still runs after SIGTERM");
    err += editor.readAllStandardError();
    QVERIFY2(editor.exitStatus() == QProcess::NormalExit, err.right(2000).constData());
    QCOMPARE(editor.exitCode(), 128 + SIGTERM);
}

QTEST_GUILESS_MAIN(TstEditorStop)

#include "tst_editorstop.moc"

// vl-cardboot --card-root DIR [--bin DIR] [--log-dir DIR] [--no-player]
//
// A simulated card's start-up and restarts. It starts the card's control
// server and its player, as the card's start script does, and does what a
// card does when its server hands itself over to a firmware package's
// update.sh: the script is played through the card's command runner (see
// scriptplay.h), never run on this machine, and then the card restarts:
// the player is stopped and both programs start again, reading their new
// files. A server or a player that ends without being stopped here (a
// crash, a kill) is started again, as a card's device watchdog would:
// after 1 s, twice as long after each run of that program shorter than a
// minute, at most 60 s apart. How each ended is logged.
//
// The programs come from --bin (default: this program's folder); their
// output is appended to <log-dir>/server.log and dravo.log (log-dir: the
// card root), each kept under the setting "log_max_bytes" (1 MiB): a log
// that would pass it becomes server.log.1 or dravo.log.1, replacing the
// older one, and starts anew. Their process ids are in <root>/var/run/server.pid and
// dravo.pid. What it does itself goes to its standard output. SIGTERM and
// SIGINT stop it together with the programs it started.
//
// A card root has one server and one player. One vl-cardboot runs a card
// root at a time: it holds a lock in <root>/var/run while it runs, and a
// second one for the same root refuses to start. A vl-cardboot that was
// killed outright leaves its programs running; the next start ends those
// before it starts its own: a process of this user whose program is the
// server or the player, run with --card-root and VL_CARD_ROOT naming this
// card root, as vl-cardboot starts them. Nothing else is signalled.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <QFileInfo>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "scriptplay.h"
#include "vl/card/cardconfig.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandline.h"
#include "vl/card/commandrunner.h"
#include "vl/card/simplatform.h"

namespace {

const char kUsage[] =
    "usage: vl-cardboot --card-root DIR [--bin DIR] [--log-dir DIR] [--no-player]\n"
    "A simulated card's start-up and restarts (DIR is not /).\n"
    "  --bin DIR      where server and dravo are (this program's folder)\n"
    "  --log-dir DIR  where server.log and dravo.log go (the card root)\n"
    "  --no-player    the server alone\n";
const option kOptions[] = {{"bin", required_argument, nullptr, 'b'},
                           {"log-dir", required_argument, nullptr, 'l'},
                           {"no-player", no_argument, nullptr, 'n'},
                           {nullptr, 0, nullptr, 0}};

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char c = 1;
    ssize_t w = ::write(g_signalPipe[1], &c, 1);
    (void)w;
}

void Say(const QString& text) {
    std::printf("vl-cardboot: %s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

// Set by the outside upgrade script on a card when an upgrade failed.
const char kUpgradeFailed[] = "/usr/share/info/server_upgrade_state";

// The player's restarts: the first after kFirstRestartMs; each player that
// ran less than kSteadyMs doubles the wait, up to kLastRestartMs.
constexpr int kFirstRestartMs = 1000;
constexpr int kLastRestartMs = 60000;
constexpr qint64 kSteadyMs = 60000;

QString HowEnded(int code, QProcess::ExitStatus status) {
    // A process that a signal ended has the signal's number as its code.
    if (status == QProcess::CrashExit)
        return QStringLiteral("ended by signal %1 (%2)")
            .arg(code)
            .arg(QString::fromLocal8Bit(strsignal(code)));
    return QStringLiteral("ended, exit status %1").arg(code);
}

// A program's output file, kept under a size whatever the program says: a
// card's flash must not fill with one chatty program.
class BoundedLog {
public:
    void Open(const QString& path, qint64 max) {
        file_.close();
        file_.setFileName(path);
        max_ = qMax<qint64>(max, 1024);
    }
    void Write(QByteArray data) {
        if (data.isEmpty())
            return;
        if (data.size() > max_)
            data = data.right(int(max_));
        if (!file_.isOpen() && !file_.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        if (file_.size() > 0 && file_.size() + data.size() > max_) {
            file_.close();
            const QString old = file_.fileName() + QStringLiteral(".1");
            QFile::remove(old);
            QFile::rename(file_.fileName(), old);
            if (!file_.open(QIODevice::WriteOnly | QIODevice::Append))
                return;
        }
        file_.write(data);
        file_.flush();
    }

private:
    QFile file_;
    qint64 max_ = 0;
};

// The lock that makes one vl-cardboot a card root's. The kernel lets it go
// however the holder ends; the programs it starts do not inherit it.
const char kBootLock[] = "/var/run/vl-cardboot.lock";

// Takes the card root for this process, for as long as it runs. False when
// another vl-cardboot holds it (*why names it) or the lock cannot be made.
bool TakeCardRoot(const QString& root, QString* why) {
    const QString path = root + QLatin1String(kBootLock);
    QDir().mkpath(QFileInfo(path).path());
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        *why = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        char holder[32] = {};
        const ssize_t n = ::pread(fd, holder, sizeof holder - 1, 0);
        ::close(fd);
        *why = err == EWOULDBLOCK
                   ? QStringLiteral("another vl-cardboot runs this card root (pid %1)")
                         .arg(QString::fromLatin1(holder, int(qMax<ssize_t>(n, 0))).trimmed())
                   : QStringLiteral("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(strerror(err)));
        return false;
    }
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) != pid.size())
        Say(QStringLiteral("%1: %2 (the lock holds all the same)")
                .arg(path, QString::fromLocal8Bit(strerror(errno))));
    return true;  // fd stays open: the lock lasts as long as this process
}

// The NUL-separated strings of a /proc file.
QList<QByteArray> ProcStrings(qint64 pid, const char* file) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> strings = f.readAll().split('\0');
    if (!strings.isEmpty() && strings.last().isEmpty())
        strings.removeLast();
    return strings;
}

// path, absolute, names the folder whose canonical path is root.
bool SameFolder(const QByteArray& path, const QString& root) {
    const QString p = QFile::decodeName(path);
    return QDir::isAbsolutePath(p) && QFileInfo(p).canonicalFilePath() == root;
}

// The program ("server" or "dravo") that pid runs for the card root whose
// canonical path is root, as vl-cardboot starts it; empty when it is not
// one (or has ended).
QString CardProgram(qint64 pid, const QString& root) {
    if (QFileInfo(QStringLiteral("/proc/%1").arg(pid)).ownerId() != ::getuid())
        return QString();
    const QList<QByteArray> argv = ProcStrings(pid, "cmdline");
    const QString name = argv.isEmpty() ? QString() : QFileInfo(QFile::decodeName(argv.first())).fileName();
    if (name != QLatin1String("server") && name != QLatin1String("dravo"))
        return QString();
    bool rooted = false;
    for (int i = 1; i + 1 < argv.size() && !rooted; ++i)
        rooted = argv[i] == "--card-root" && SameFolder(argv[i + 1], root);
    if (!rooted)
        return QString();
    for (const QByteArray& variable : ProcStrings(pid, "environ"))
        if (variable.startsWith("VL_CARD_ROOT="))
            return SameFolder(variable.mid(13), root) ? name : QString();
    return QString();
}

// A process held by a file descriptor: a signal sent through it reaches
// that process or none, never one that took its number since. (The C
// library's own declarations of these lack C linkage in Debian 12.)
int PidfdOpen(qint64 pid) { return int(::syscall(SYS_pidfd_open, pid_t(pid), 0u)); }
bool PidfdSignal(int pidfd, int signal) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u) == 0;
}

// Waits until the process behind pidfd has ended, at most ms.
bool WaitEnded(int pidfd, int ms) {
    QElapsedTimer waited;
    waited.start();
    pollfd p = {pidfd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, int(qMax<qint64>(0, ms - waited.elapsed())));
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

// Ends the server and the player an earlier vl-cardboot of this card root
// left running. Each process is held before it is looked at.
void EndLeftovers(const QString& cardRoot) {
    const QString root = QFileInfo(cardRoot).canonicalFilePath();
    if (root.isEmpty())
        return;
    struct Left {
        qint64 pid;
        int fd;
        QString name;
    };
    QList<Left> left;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == ::getpid())
            continue;
        const int fd = PidfdOpen(pid);
        if (fd < 0)
            continue;
        const QString name = CardProgram(pid, root);
        if (name.isEmpty() || !PidfdSignal(fd, SIGTERM)) {
            ::close(fd);
            continue;
        }
        Say(QStringLiteral("%1, pid %2, left running by an earlier start: ending it").arg(name).arg(pid));
        left.append({pid, fd, name});
    }
    for (const Left& l : left) {
        if (!WaitEnded(l.fd, 5000) && (!PidfdSignal(l.fd, SIGKILL) || !WaitEnded(l.fd, 2000)))
            Say(QStringLiteral("%1, pid %2, did not end").arg(l.name).arg(l.pid));
        ::close(l.fd);
    }
}

// One program of the card and its restarts.
struct Program {
    explicit Program(const QString& n) : name(n) { respawn.setSingleShot(true); }
    QString name;
    BoundedLog log;
    std::unique_ptr<QProcess> process;
    QTimer respawn;
    QElapsedTimer ran;
    int restartMs = kFirstRestartMs;
};

class CardBoot {
public:
    CardBoot(const QString& root, const QString& bin, const QString& logDir, bool player)
        : root_(root), bin_(bin), logDir_(logDir), withPlayer_(player) {
        for (Program* p : {&server_, &player_})
            QObject::connect(&p->respawn, &QTimer::timeout, [this, p] {
                if (!stopping_ && !restarting_ && !Start(*p))
                    Ended(*p);
            });
    }

    bool Boot() { return Start(server_) && (!withPlayer_ || Start(player_)); }

    void Stop() {
        stopping_ = true;
        server_.respawn.stop();
        player_.respawn.stop();
        End(player_);
        End(server_);
    }

private:
    bool Start(Program& program) {
        std::unique_ptr<QProcess>& p = program.process;
        const QString& name = program.name;
        // The old process object may be the one whose end is being handled.
        if (p)
            p.release()->deleteLater();
        p.reset(new QProcess);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VL_CARD_ROOT"), root_);
        if (name == QLatin1String("dravo") && !env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->setProgram(bin_ + QLatin1Char('/') + name);
        p->setArguments({QStringLiteral("--card-root"), root_});
        p->setProcessChannelMode(QProcess::MergedChannels);
        program.log.Open(logDir_ + QLatin1Char('/') + name + QStringLiteral(".log"),
                         Vl::Card::VCardConfig::LogMaxBytes());
        QProcess* raw = p.get();
        QObject::connect(raw, &QProcess::readyReadStandardOutput,
                         [raw, &program] { program.log.Write(raw->readAllStandardOutput()); });
        QObject::connect(raw, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                         [this, raw, &program](int code, QProcess::ExitStatus status) {
                             program.log.Write(raw->readAllStandardOutput());
                             if (raw == program.process.get())
                                 Finished(program, code, status);
                         });
        p->start();
        if (!p->waitForStarted(5000)) {
            Say(QStringLiteral("cannot start %1: %2").arg(p->program(), p->errorString()));
            return false;
        }
        const QString pids = root_ + QStringLiteral("/var/run");
        QDir().mkpath(pids);
        QFile pid(pids + QLatin1Char('/') + name + QStringLiteral(".pid"));
        if (pid.open(QIODevice::WriteOnly | QIODevice::Truncate))
            pid.write(QByteArray::number(p->processId()) + '\n');
        Say(QStringLiteral("started %1, pid %2").arg(name).arg(p->processId()));
        program.ran.start();
        return true;
    }

    void End(Program& program) {
        QProcess* p = program.process.get();
        if (!p || p->state() == QProcess::NotRunning)
            return;
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(2000);
        }
    }

    void Finished(Program& program, int code, QProcess::ExitStatus status) {
        if (stopping_ || restarting_)
            return;
        Say(program.name + QLatin1Char(' ') + HowEnded(code, status));
        if (&program == &server_) {
            const std::string note = Vl::Card::VCommandRunner::HandOverPath();
            const std::vector<Vl::Card::Argv> handOver = Vl::Card::VCommandRunner::ReadLog(note);
            QFile::remove(QString::fromStdString(note));
            if (!handOver.empty()) {
                PlayHandOver(handOver.back());
                Restart();
                return;
            }
        }
        Ended(program);
    }

    // Nobody stopped the program: it starts again after the back-off.
    void Ended(Program& program) {
        if (program.ran.isValid() && program.ran.elapsed() >= kSteadyMs)
            program.restartMs = kFirstRestartMs;
        Say(QStringLiteral("restarting %1 in %2 s").arg(program.name).arg(program.restartMs / 1000.0));
        program.respawn.start(program.restartMs);
        program.restartMs = qMin(program.restartMs * 2, kLastRestartMs);
    }

    // What the server's process would have become on a card.
    void PlayHandOver(const Vl::Card::Argv& argv) {
        const std::string root = Vl::Card::VCardRoot::Root() + "/";
        if (argv.size() != 2 || argv[0] != "/bin/sh" || argv[1].compare(0, root.size(), root) != 0) {
            Say(QStringLiteral("hand-over to %1 cannot be played")
                    .arg(QString::fromStdString(Vl::Card::VCommandRunner::Join(argv))));
            return;
        }
        const std::string script = argv[1].substr(root.size() - 1);
        Say(QStringLiteral("playing %1").arg(QString::fromStdString(script)));
        const Vl::Card::VScriptRun run = Vl::Card::PlayCardScript(script);
        if (!run.played) {
            // Nothing of the package was installed: the card says so when
            // it is asked after its restart.
            Say(QStringLiteral("%1 refused (%2): the upgrade failed")
                    .arg(QString::fromStdString(script), QString::fromStdString(run.why)));
            Vl::Card::MakePath(Vl::Card::VCardRoot::Path("/usr/share/info"));
            Vl::Card::WriteFileAtomic(Vl::Card::VCardRoot::Path(kUpgradeFailed), "0\n");
            return;
        }
        Say(QStringLiteral("%1 ended with status %2%3")
                .arg(QString::fromStdString(script))
                .arg(run.status)
                .arg(run.rebooted ? QStringLiteral(" and a reboot") : QString()));
    }

    void Restart() {
        Say(QStringLiteral("the card restarts"));
        restarting_ = true;
        server_.respawn.stop();
        player_.respawn.stop();
        End(player_);
        restarting_ = false;
        if (!Boot())
            Say(QStringLiteral("the card did not come back"));
    }

    QString root_, bin_, logDir_;
    bool withPlayer_;
    bool stopping_ = false, restarting_ = false;
    Program server_{QStringLiteral("server")}, player_{QStringLiteral("dravo")};
};

}  // namespace

int main(int argc, char** argv) {
    if (const auto end = Vl::Card::CheckCommandLine(argc, argv, {kUsage, kOptions, true}))
        return *end;
    QCoreApplication app(argc, argv);
    QString root, bin = QCoreApplication::applicationDirPath(), logDir;
    bool player = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool value = i + 1 < args.size();
        if (a == QLatin1String("--card-root") && value)
            root = args[++i];
        else if (a == QLatin1String("--bin") && value)
            bin = args[++i];
        else if (a == QLatin1String("--log-dir") && value)
            logDir = args[++i];
        else if (a == QLatin1String("--no-player"))
            player = false;
        else
            root.clear(), i = int(args.size());
    }
    // Absolute, as its programs get it: what a later start finds them by.
    if (!root.isEmpty())
        root = QDir(root).absolutePath();
    if (root.isEmpty() || root == QLatin1String("/")) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (logDir.isEmpty())
        logDir = root;
    QString why;
    if (!TakeCardRoot(root, &why)) {
        Say(why);
        return 1;
    }
    EndLeftovers(root);
    Vl::Card::VCardRoot::SetRoot(root.toStdString());
    // Its update scripts' file operations change the card's files.
    const std::unique_ptr<Vl::Card::VCardPlatform> platform = Vl::Card::NewSimulatedCardPlatform();
    qputenv("VL_CARD_ROOT", root.toLocal8Bit());

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return 1;
    QSocketNotifier stop(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);

    CardBoot card(root, bin, logDir, player);
    if (!card.Boot()) {
        card.Stop();
        return 1;
    }
    const int rc = app.exec();
    card.Stop();
    Say(QStringLiteral("stopped"));
    return rc;
}

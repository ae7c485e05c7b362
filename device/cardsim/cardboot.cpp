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
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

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
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    if (root.isEmpty() || root == QLatin1String("/")) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (logDir.isEmpty())
        logDir = root;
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

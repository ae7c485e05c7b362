// vl-cardboot as a card's watchdog: a player that ends without being
// stopped comes back, with the way it ended in the log; one stopped with
// the card does not; one that dies at every start is not started in a
// storm. A card root has one vl-cardboot, and one server and one player,
// also after a vl-cardboot was killed outright.
#include <QtTest>

#include <csignal>
#include <sys/types.h>

#include "bootedcard.h"
#include "cardscreen.h"
#include "leftovers.h"
#include "screenfixture.h"
#include "serverkit.h"
#include "vltestsupport.h"

using VlTest::writeFile;

class TstCardBoot : public QObject {
    Q_OBJECT
private slots:
    void crashedPlayerComesBack_data();
    void crashedPlayerComesBack();
    void stoppedPlayerStaysStopped();
    void playerThatDiesAtOnceIsNotStartedInAStorm();
    void cardRootTooLongForSocketsIsNamed();
    void chattyProgramsKeepTheirLogsBounded();
    void killedBootsProgramsEndAtNextStart();
};

namespace {

qint64 PlayerPid(BootedCard& card) {
    return VlTest::readFile(card.cardPath("/var/run/dravo.pid")).trimmed().toLongLong();
}

bool Alive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

QByteArray Cmdline(qint64 pid) { return VlTest::readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)); }

// The running processes started with --card-root root: pid -> program name.
QMap<qint64, QString> CardProcesses(const QString& root) {
    QMap<qint64, QString> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const qint64 pid = entry.toLongLong();
        const QList<QByteArray> argv = Cmdline(pid).split('\0');
        if (VlTest::ProcessRuns(pid) && argv.indexOf("--card-root") > 0 &&
            argv.value(argv.indexOf("--card-root") + 1) == root.toLocal8Bit())
            found[pid] = QFileInfo(QString::fromLocal8Bit(argv.first())).fileName();
    }
    return found;
}

}  // namespace

void TstCardBoot::crashedPlayerComesBack_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<QByteArray>("logged");
    QTest::newRow("segmentation fault")
        << int(SIGSEGV) << QByteArray("dravo ended by signal 11 (Segmentation fault)");
    QTest::newRow("abort, as a smashed stack ends")
        << int(SIGABRT) << QByteArray("dravo ended by signal 6 (Aborted)");
    QTest::newRow("killed") << int(SIGKILL) << QByteArray("dravo ended by signal 9 (Killed)");
}

void TstCardBoot::crashedPlayerComesBack() {
    QFETCH(int, signal);
    QFETCH(QByteArray, logged);
    BootedCard card(QStringLiteral("Z6-0000000041"));
    // A sanitized player would catch the signal itself, report it and end
    // with status 1: the card's watchdog is to see what a plain one does.
    const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    card.setEnvironment(QStringLiteral("ASAN_OPTIONS"),
                        asan + QLatin1String(asan.isEmpty() ? "" : ":") +
                            QStringLiteral("handle_segv=0:handle_sigbus=0:handle_abort=0"));
    QVERIFY(card.start());
    const qint64 first = PlayerPid(card);
    QVERIFY(Alive(first));
    QCOMPARE(::kill(pid_t(first), signal), 0);
    QVERIFY2(card.boot().waitForOutput(logged, 10000), card.boot().output().constData());
    QVERIFY(card.boot().waitForOutput("restarting dravo in 1 s"));
    // A new player that logs in to the same server again.
    QVERIFY2(card.logSays("dravo.log", "Login server success", 2, 20000), card.boot().output().constData());
    const qint64 second = PlayerPid(card);
    QVERIFY(second != first);
    QVERIFY(Alive(second));
    QCOMPARE(card.boot().output().count("started dravo"), 2);
}

void TstCardBoot::stoppedPlayerStaysStopped() {
    BootedCard card(QStringLiteral("Z6-0000000042"));
    QVERIFY(card.start());
    const qint64 player = PlayerPid(card);
    QVERIFY(Alive(player));
    card.boot().stop();
    const QByteArray out = card.boot().output();
    QVERIFY2(out.contains("vl-cardboot: stopped"), out.constData());
    QVERIFY2(!out.contains("restarting dravo"), out.constData());
    QTRY_VERIFY(!Alive(player));
    QCOMPARE(out.count("started dravo"), 1);
}

// A player that ends at once, every time: restarts 1, 2, 4, 8 s apart,
// not as fast as it dies.
void TstCardBoot::playerThatDiesAtOnceIsNotStartedInAStorm() {
    VlTest::TempCardRoot root(QStringLiteral("Z6-0000000043"));
    QTemporaryDir bin;
    QVERIFY(writeFile(bin.path() + "/server", "#!/bin/sh\nexec sleep 60\n"));
    QVERIFY(writeFile(bin.path() + "/dravo", "#!/bin/sh\nexit 3\n"));
    for (const char* name : {"/server", "/dravo"})
        QVERIFY(QFile::setPermissions(bin.path() + name, QFile::ReadOwner | QFile::ExeOwner));
    VlTest::Child boot;
    QVERIFY(boot.start(VlTest::binary("vl-cardboot"), {"--card-root", root.path(), "--bin", bin.path()},
                       VlTest::cardEnvironment(root.path())));
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(boot.waitForOutput("restarting dravo in 4 s", 15000), boot.output().constData());
    // Three deaths: 1 + 2 s of waiting.
    QVERIFY2(clock.elapsed() >= 2500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(boot.output().count("started dravo"), 3);
    QCOMPARE(boot.output().count("dravo ended, exit status 3"), 3);
    clock.restart();
    QVERIFY(VlTest::waitUntil([&] { return boot.output().count("started dravo") == 4; }, 10000));
    QVERIFY2(clock.elapsed() >= 3500, qPrintable(QString::number(clock.elapsed())));
    boot.stop();
}

// A temporary folder deep enough that the card's socket paths cannot be
// made: the kits say so instead of just failing.
void TstCardBoot::cardRootTooLongForSocketsIsNamed() {
    QTemporaryDir base;
    const QString deep = base.path() + QLatin1Char('/') + QString(100, QLatin1Char('d'));
    QVERIFY(QDir().mkpath(deep));
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(deep));
    BootedCard card(QStringLiteral("Z6-0000000044"));
    ServerKit kit;
    tmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", tmp);
    QVERIFY(card.root().path().startsWith(deep));
    const QRegularExpression why(QStringLiteral("card root .* is too long: its sockets' paths would be"));
    QTest::ignoreMessage(QtWarningMsg, why);
    QVERIFY(!card.start());
    QTest::ignoreMessage(QtWarningMsg, why);
    QVERIFY(!kit.start());
}

// Programs that never stop talking: each log stays under the card's bound,
// the one before it beside it under the same bound, and the two together
// end with the newest output, whole and in order. Where the round falls
// depends on how the program's output was read from its pipe: the newest
// log may hold only the last line, the one before it the lines up to it.
void TstCardBoot::chattyProgramsKeepTheirLogsBounded() {
    VlTest::TempCardRoot root(QStringLiteral("Z6-0000000045"));
    root.setSetting("log_max_bytes", "4096");
    QTemporaryDir bin;
    const QByteArray chatty =
        "#!/bin/sh\ni=0\nwhile [ $i -lt 3000 ]; do echo \"line $i of $0\"; i=$((i+1)); done\n"
        "echo done\nexec sleep 60\n";
    for (const char* name : {"/server", "/dravo"}) {
        QVERIFY(writeFile(bin.path() + name, chatty));
        QVERIFY(QFile::setPermissions(bin.path() + name, QFile::ReadOwner | QFile::ExeOwner));
    }
    VlTest::Child boot;
    QVERIFY(boot.start(VlTest::binary("vl-cardboot"), {"--card-root", root.path(), "--bin", bin.path()},
                       VlTest::cardEnvironment(root.path())));
    for (const QString& name : {QStringLiteral("server"), QStringLiteral("dravo")}) {
        const QString log = root.path() + "/" + name + ".log";
        QVERIFY2(VlTest::waitUntil([&] { return VlTest::readFile(log).endsWith("done\n"); }, 15000),
                 qPrintable(name));
        const QByteArray older = VlTest::readFile(log + ".1");
        const QByteArray newest = VlTest::readFile(log);
        QVERIFY2(
            newest.size() <= 4096 && older.size() <= 4096 && !older.isEmpty(),
            qPrintable(QStringLiteral("%1: %2 and %3 bytes").arg(name).arg(newest.size()).arg(older.size())));
        QByteArray said;
        const QByteArray program = bin.path().toUtf8() + "/" + name.toUtf8();
        for (int i = 0; i < 3000; ++i)
            said += "line " + QByteArray::number(i) + " of " + program + "\n";
        said += "done\n";
        const QByteArray kept = older + newest;
        QVERIFY2(
            kept.right(4096) == said.right(4096),
            qPrintable(
                QStringLiteral("%1: the logs end with\n%2").arg(name, QString::fromUtf8(kept.right(300)))));
    }
    boot.stop();
}

// vl-cardboot killed outright leaves its server and player running. The
// next start of that card root ends them before it starts its own, and
// ends nothing else: the card's display tick and another card's server and
// player run on. A second vl-cardboot for a card root that one runs does
// not start. Then a send to the card shows.
void TstCardBoot::killedBootsProgramsEndAtNextStart() {
    BootedCard card(QStringLiteral("Z6-0000000046"), 128, 64);
    BootedCard other(QStringLiteral("Z6-0000000047"));
    QVERIFY(card.start());
    QVERIFY(other.start());
    const QString root = card.root().path();
    const QMap<qint64, QString> before = CardProcesses(root);
    const qint64 server = VlTest::readFile(card.cardPath("/var/run/server.pid")).trimmed().toLongLong();
    const qint64 player = PlayerPid(card);
    QCOMPARE(before.value(server), QStringLiteral("server"));
    QCOMPARE(before.value(player), QStringLiteral("dravo"));
    const qint64 tick = before.key(QStringLiteral("vl-ticksim"));
    QVERIFY(tick > 0);
    const QList<qint64> others{
        PlayerPid(other), VlTest::readFile(other.cardPath("/var/run/server.pid")).trimmed().toLongLong()};
    // What a failed check leaves is not left running.
    const QByteArray serverLine = Cmdline(server), playerLine = Cmdline(player);
    auto leftovers = qScopeGuard([&] {
        VlTest::KillLeftover(server, serverLine);
        VlTest::KillLeftover(player, playerLine);
    });

    const qint64 boot = card.boot().process().processId();
    QCOMPARE(::kill(pid_t(boot), SIGKILL), 0);
    QVERIFY(card.boot().process().waitForFinished(10000));
    QVERIFY(VlTest::ProcessRuns(server) && VlTest::ProcessRuns(player));

    VlTest::Child again;
    QVERIFY(again.start(VlTest::binary("vl-cardboot"), {"--card-root", root}, VlTest::cardEnvironment(root)));
    QVERIFY2(again.waitForOutput("started dravo", 20000), again.output().constData());
    QVERIFY2(!VlTest::ProcessRuns(server) && !VlTest::ProcessRuns(player), again.output().constData());
    for (const auto& ended :
         {qMakePair(QByteArray("server"), server), qMakePair(QByteArray("dravo"), player)})
        QVERIFY2(again.output().contains(ended.first + ", pid " + QByteArray::number(ended.second) +
                                         ", left running by an earlier start: ending it"),
                 again.output().constData());
    QVERIFY2(card.logSays("dravo.log", "Login server success", 2, 20000), again.output().constData());

    // A second vl-cardboot of the card root refuses, and changes nothing.
    VlTest::Child second;
    QVERIFY(
        second.start(VlTest::binary("vl-cardboot"), {"--card-root", root}, VlTest::cardEnvironment(root)));
    QVERIFY(second.process().waitForFinished(10000));
    QCOMPARE(second.process().exitCode(), 1);
    QVERIFY2(second.output().contains("another vl-cardboot runs this card root (pid " +
                                      QByteArray::number(again.process().processId()) + ")"),
             second.output().constData());

    const QMap<qint64, QString> after = CardProcesses(root);
    QStringList names = after.values();
    names.sort();
    QCOMPARE(names, (QStringList{"dravo", "server", "vl-cardboot", "vl-ticksim"}));
    QCOMPARE(after.key(QStringLiteral("vl-ticksim")), tick);
    for (qint64 pid : others)
        QVERIFY(VlTest::ProcessRuns(pid));

    QTemporaryDir pc;
    const QImage page = DravoTest::Page(Qt::green, Qt::black);
    QVERIFY(DravoTest::WritePageProgram(pc.path() + "/program", page));
    QByteArray output;
    QVERIFY2(card.send(pc.path() + "/app", pc.path() + "/program", &output) == 0, output.constData());
    const QRect area(128 + 32, 16, 64, 32);
    QVERIFY2(
        VlTest::waitUntil(
            [&] { return DravoTest::Differences(Vl::Card::ComposeScreen(root, area), page) == 0; }, 10000),
        (again.output() + card.log("server.log").right(2000)).constData());
}

QTEST_GUILESS_MAIN(TstCardBoot)
#include "tst_cardboot.moc"

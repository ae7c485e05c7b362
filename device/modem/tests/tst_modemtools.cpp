// The modem watchdog's reply tests, and modemd, atconsole and atprobe run
// against vl-fakemodem on a temporary card: reboot after a signal that stays
// weak, none without a modem, pppd restarted, the route moved to ppp0 when
// eth0 loses its link, the heartbeat kept during long checks.
#include <QtTest>

#include <QTcpServer>
#include <QTcpSocket>

#include "modemchecks.h"
#include "vltestsupport.h"

using VlTest::Child;
using VlTest::TempCardRoot;

namespace {

// A card with vl-fakemodem on the given port and a watchdog that timestamps
// every heartbeat.
class ModemCard {
public:
    ModemCard() {
        address_ = VlTest::uniqueLoopbackAddress();
        watchdog_.listen(address_, 0);
        QObject::connect(&watchdog_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = watchdog_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
                    const QByteArray got = s->readAll();
                    for (int i = got.count("modemd"); i > 0; --i)
                        beats_ << clock_.elapsed();
                    // How far the signal checks had gone at this beat.
                    checks_at_beats_ << int(modemLog().count("AT+CSQ"));
                });
            }
        });
        clock_.start();
        root_.setSetting("watchdog_address", address_.toString());
        root_.setSetting("watchdog_port", QString::number(watchdog_.serverPort()));
        // modemd reads a reply one of its seconds after the command: under
        // a sanitizer the fake modem can take longer than 20 ms to answer.
        root_.setSetting("modemd_second_ms", VlTest::kSanitized ? "100" : "20");
    }
    TempCardRoot& root() { return root_; }
    bool startModem(const QStringList& args) {
        return modem_.start(VlTest::binary("vl-fakemodem"),
                            QStringList{"--card-root", root_.path()} + args) &&
               modem_.waitForOutput("modem ready");
    }
    bool startModemd() {
        return modemd_.start(VlTest::binary("modemd"), {"--card-root", root_.path()}) &&
               modemd_.waitForOutput("iface_fd = [");
    }
    Child& modemd() { return modemd_; }
    QByteArray modemLog() {
        QFile f(root_.cardPath("/var/log/fakemodem.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool recorded(const QStringList& argv) { return root_.recordedCommands().contains(argv); }
    void script(const QString& program, const QByteArray& output) {
        QDir().mkpath(root_.cardPath("/var/lib/vlcard/scripted"));
        QFile f(root_.cardPath("/var/lib/vlcard/scripted/" + program + ".out"));
        f.open(QIODevice::WriteOnly);
        f.write(output);
    }
    const QList<qint64>& beats() const { return beats_; }
    const QList<int>& checks_at_beats() const { return checks_at_beats_; }

private:
    TempCardRoot root_;
    QHostAddress address_;
    QTcpServer watchdog_;
    QElapsedTimer clock_;
    QList<qint64> beats_;
    QList<int> checks_at_beats_;
    Child modem_, modemd_;
};

qint64 LongestGap(const QList<qint64>& beats) {
    qint64 gap = 0;
    for (int i = 1; i < beats.size(); ++i)
        gap = qMax(gap, beats[i] - beats[i - 1]);
    return gap;
}

}  // namespace

class TestModemTools : public QObject {
    Q_OBJECT
private slots:
    void replyTests_data();
    void replyTests();
    void modemdPerModel_data();
    void modemdPerModel();
    void weakSignalReboots();
    void noModemNoReboot();
    void linkDownMovesRoute();
    void atconsoleFramesWords();
    void atprobeLateAnswer();
};

void TestModemTools::replyTests_data() {
    QTest::addColumn<int>("test");  // 0 echo, 1 QSS, 2 first CSQ, 3 second SIM, 4 second CSQ
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("passes");
    QTest::newRow("echo off") << 0 << QByteArray("\r\nOK\r\n") << 1;
    QTest::newRow("echo off, error") << 0 << QByteArray("\r\nERROR\r\n") << 0;
    QTest::newRow("sim inserted") << 1 << QByteArray("#QSS: 0,1\r\nOK") << 1;
    QTest::newRow("sim missing") << 1 << QByteArray("#QSS: 0,0\r\nOK") << 0;
    QTest::newRow("first: 99 fails") << 2 << QByteArray("+CSQ: 99,99") << 0;
    QTest::newRow("first: 8 passes") << 2 << QByteArray("+CSQ: 8,99") << 1;
    QTest::newRow("first: 7 fails") << 2 << QByteArray("+CSQ: 7,99") << 0;
    QTest::newRow("first: blanks skipped") << 2 << QByteArray("+CSQ:   12,0") << 1;
    QTest::newRow("first: no reply") << 2 << QByteArray("OK") << 0;
    QTest::newRow("second: ready,") << 3 << QByteArray("+CPIN: READY,\r\nOK") << 1;
    QTest::newRow("second: no comma after ready") << 3 << QByteArray("+CPIN: READY\r\nOK") << 0;
    QTest::newRow("second: 99 passes") << 4 << QByteArray("+CSQ: 99,99") << 1;
    QTest::newRow("second: 3 passes") << 4 << QByteArray("+CSQ: 3,99") << 1;
    QTest::newRow("second: 2 fails") << 4 << QByteArray("+CSQ: 2,99") << 0;
}

void TestModemTools::replyTests() {
    QFETCH(int, test);
    QFETCH(QByteArray, reply);
    QFETCH(int, passes);
    int (*const tests[])(const char*) = {ATE0_handle, ATQSS_handle, ATCSQ_handle, ZTE_SIMCardReady,
                                         ZTE_SignalQuality};
    QCOMPARE(tests[test](reply.constData()), passes);
}

void TestModemTools::modemdPerModel_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QByteArray>("checks");  // what the modem is asked
    QTest::addColumn<QString>("peer");
    QTest::newRow("first") << "first"
                           << "/dev/ttyACM0" << QByteArray("\r\nAT#QSS?\r\n\r\nAT+CSQ\r\n") << "telit-wcdma";
    QTest::newRow("second") << "second"
                            << "/dev/ttyUSB0" << QByteArray("AT+CPIN?\r\nAT+CSQ\r\n") << "zte-wcdma";
}

// A modem that passes its checks while pppd is gone: pppd is restarted.
void TestModemTools::modemdPerModel() {
    QFETCH(QString, model);
    QFETCH(QString, port);
    QFETCH(QByteArray, checks);
    QFETCH(QString, peer);
    ModemCard card;
    card.script("ps", "COMMAND\nsh\n");
    QVERIFY(card.startModem({"--link", port, "--model", model}));
    QVERIFY(card.startModemd());
    QTRY_VERIFY_WITH_TIMEOUT(card.recorded({"pppd", "call", peer}), 10000);
    QVERIFY(card.recorded({"killall", "-9", "pppd"}));
    QVERIFY(card.modemLog().startsWith("\r\nATE0\r\n"));
    QVERIFY(card.modemLog().contains(checks));
    QVERIFY(!card.recorded({"reboot"}));
}

void TestModemTools::weakSignalReboots() {
    ModemCard card;
    QVERIFY(card.startModem({"--link", "/dev/ttyACM0", "--model", "first", "--csq", "5"}));
    QVERIFY(card.startModemd());
    QTRY_VERIFY_WITH_TIMEOUT(card.recorded({"reboot"}), 20000);
    QVERIFY(card.modemd().waitForOutput("Check CMD [\r\nAT+CSQ\r\n] error!!!"));
    // 90 tries of the signal check, then the modem is set up again. The
    // modem stand-in may still be reading the last tries from the line when
    // the reboot is recorded, on a busy machine: its log catches up.
    const auto signalChecks = [&card] {
        const QByteArray log = card.modemLog();
        const int checks = log.indexOf("AT#QSS?");
        return checks < 0 ? -1 : int(log.mid(checks, log.indexOf("ATE0", checks) - checks).count("AT+CSQ"));
    };
    QTRY_COMPARE_WITH_TIMEOUT(signalChecks(), 90, 10000);
    // 90 tries of a second each; the heartbeat went on throughout: beats
    // came at several stages of the tries, as far as the stand-in's log had
    // got. Beats held until the tries end come at one stage (seen: 1); the
    // stand-in reads the line late on a loaded machine, which bunches them
    // too (seen: 7 of 90 at a load of 22), so few stages are asked for. The
    // gaps go to the log.
    QVERIFY(card.beats().size() >= 90);
    QSet<int> stages;
    for (int checks : card.checks_at_beats())
        if (checks > 0 && checks < 90)
            stages.insert(checks);
    qInfo("%d beats, the longest gap %lld ms, at %d stages of the tries", int(card.beats().size()),
          LongestGap(card.beats()), int(stages.size()));
    QVERIFY2(stages.size() >= 3,
             qPrintable(QString("beats at %1 stages of the 90 tries").arg(stages.size())));
}

void TestModemTools::noModemNoReboot() {
    ModemCard card;
    QVERIFY(card.startModemd());
    // Twelve seconds: three attempts to find the modem.
    QTRY_VERIFY_WITH_TIMEOUT(card.beats().size() >= 12, 10000);
    QVERIFY(card.modemd().output().count("begin Init3G") >= 3);
    QVERIFY(!card.recorded({"reboot"}));
}

void TestModemTools::linkDownMovesRoute() {
    ModemCard card;
    card.root().setSetting("ppp0_peer", "10.64.64.64");
    card.script("ethtool", "Settings for eth0:\n\tLink detected: no\n");
    QVERIFY(card.startModemd());
    QCOMPARE(QProcess::execute(VlTest::binary("vl-linksim"), {"--card-root", card.root().path(), "down"}), 0);
    QTRY_VERIFY(card.recorded({"route", "add", "default", "gw", "10.64.64.64"}));
    QVERIFY(card.recorded({"route", "delete", "default"}));
    QVERIFY(!card.recorded({"killall", "pppd"}));
}

void TestModemTools::atconsoleFramesWords() {
    ModemCard card;
    QVERIFY(card.startModem({"--link", "/dev/ttyACM0", "--model", "first"}));
    QProcess console;
    console.setProcessChannelMode(QProcess::MergedChannels);
    console.start(VlTest::binary("atconsole"), {"--card-root", card.root().path()});
    QVERIFY(console.waitForStarted());
    console.write("AT ATE0\n" + QByteArray(1020, 'A') + "\n");
    // One read may carry the answer whole or cut: what counts is the bytes, in order.
    QByteArray out;
    const auto answered = [&out] {
        QByteArray bytes;
        for (int at = out.indexOf("read_buf = ["); at >= 0; at = out.indexOf("read_buf = [", at + 1)) {
            const int from = at + int(qstrlen("read_buf = ["));
            bytes += out.mid(from, out.indexOf("]\n", from) - from);
        }
        return bytes;
    };
    // Standard input stays open until the modem's answer is printed: the tool gives a late
    // answer only a short grace once its input ends, and a loaded machine can take longer.
    QTRY_VERIFY_WITH_TIMEOUT((out += console.readAll(), answered().contains("\r\nOK\r\n")), 10000);
    console.closeWriteChannel();
    QVERIFY(console.waitForFinished(5000));
    out += console.readAll();
    QTRY_COMPARE(card.modemLog(), QByteArray("\r\nAT\r\n\r\nATE0\r\n"));
    QVERIFY(out.contains("word of 1020 characters not sent"));
    QVERIFY2(answered().contains("\r\nOK\r\n"), answered().constData());
}

void TestModemTools::atprobeLateAnswer() {
    if (!QFile::exists(VlTest::binary("atprobe")))
        QSKIP("atprobe is not built here (no Qt serial port)");
    ModemCard card;
    QVERIFY(card.startModem({"--link", "/dev/ttyACM0", "--model", "first", "--delay-ms", "500"}));
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(VlTest::binary("atprobe"), {"--card-root", card.root().path()});
    QVERIFY(probe.waitForFinished(5000));
    const QByteArray out = probe.readAll();
    QVERIFY2(out.contains("is open: 1"), out.constData());
    QVERIFY2(out.contains("read buf = [], numBytes = [0], i = [0]"), out.constData());
    QTRY_COMPARE(card.modemLog(), QByteArray("\r\nAT\r\n"));
}

QTEST_GUILESS_MAIN(TestModemTools)
#include "tst_modemtools.moc"

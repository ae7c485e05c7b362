// vl-server-rebootbench [--hz N] [--seconds S]
// A planned restart on a temporary card: the real server, its display ticks
// from the tick simulator at N Hz, and a day plan S seconds ahead on the
// card's clock. Prints how far the recorded restart came from the planned
// instant; fails beyond 1 s. bench/server_reboot.sh runs it at 25, 30 and
// 60 Hz with a 120-s plan; the test suite runs a short form.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <cstdlib>

#include "serverkit.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption hzOption("hz", "Display ticks per second.", "N", "25");
    const QCommandLineOption secondsOption("seconds", "The plan's distance from the start.", "S", "120");
    parser.addOptions({hzOption, secondsOption});
    parser.addHelpOption();
    parser.process(app);
    const int hz = parser.value(hzOption).toInt();
    const int seconds = parser.value(secondsOption).toInt();
    if (hz <= 0 || seconds < 3) {
        std::fprintf(stderr, "--hz above 0, --seconds 3 or more\n");
        return 2;
    }

    // The card's clock is this machine's; the plan's zone is UTC, and so is
    // the server's local time.
    ServerKit kit;
    const qint64 plannedMs = (QDateTime::currentMSecsSinceEpoch() / 1000 + seconds) * 1000;
    const QTime at = QDateTime::fromMSecsSinceEpoch(plannedMs, Qt::UTC).time();
    Vl::Wire::VRebootSession plan;
    plan.enable = 1;
    plan.hour = uint8_t(at.hour());
    plan.minute = uint8_t(at.minute());
    plan.second = uint8_t(at.second());
    plan.plan_type = 0;
    plan.day_interval = 1;
    const auto record = plan.Encode();
    kit.writeCardFile("/home/root/dravo_data/reboot_ploy",
                      QByteArray(reinterpret_cast<const char*>(record.data()), int(record.size())));
    // The server reads the plan as it starts.
    if (!kit.start()) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    VlTest::Child ticks;
    if (!ticks.start(VlTest::binary("vl-ticksim"),
                     {"--card-root", kit.root().path(), "--hz", QString::number(hz)},
                     VlTest::cardEnvironment(kit.root().path()))) {
        std::fprintf(stderr, "vl-ticksim did not start\n");
        return 1;
    }

    // The runner's log gains "reboot" when the card restarts.
    QFile log(kit.cardPath("/var/log/vl-commands.log"));
    qint64 seenMs = -1;
    while (seenMs < 0 && QDateTime::currentMSecsSinceEpoch() < plannedMs + 5000) {
        if (log.exists() && log.open(QIODevice::ReadOnly)) {
            if (log.readAll().contains("reboot"))
                seenMs = QDateTime::currentMSecsSinceEpoch();
            log.close();
        }
        kit.child().process().waitForReadyRead(0);
        kit.output();
        QThread::msleep(2);
    }
    ticks.stop();
    if (seenMs < 0) {
        std::printf("%d Hz, %d-s plan: no restart within 5 s of the planned instant\n", hz, seconds);
        return 1;
    }
    const qint64 late = seenMs - plannedMs;
    std::printf("%d Hz, %d-s plan: restart recorded %+lld ms from the planned instant\n", hz, seconds,
                static_cast<long long>(late));
    return late > -1000 && late < 1000 ? 0 : 1;
}

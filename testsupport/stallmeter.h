// How long the event loop of the calling thread was kept from running: a
// short precise timer whose worst gap between two ticks, less its period,
// is the worst stall. Beside it the thread's CPU time over that gap: little
// of it means the thread waited for a core rather than worked. The stall of
// the thread's own making leaves out the time it was ready to run but
// waited for a core (other programs' load), and keeps the time it worked or
// waited on something else, such as a child process.
//
// A test asserts what a loaded machine cannot change: the turns of the loop
// while the work ran (none when the work holds the thread), and how often
// the thread spent half of a piece of work of known size, done on the same
// thread, between two turns; the times go to the log.
#pragma once

#include <time.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>
#include <utility>

namespace VlTest {

class StallMeter : public QObject {
public:
    static constexpr int kTickMs = 5;
    struct Stall {
        qint64 worst_ms = 0;
        qint64 busy_ms = 0;
        int over = 0;            // gaps past 50 ms
        qint64 own_ms = 0;       // the worst gap less its wait for a core
        int turns = 0;           // ticks while the condition held (see While)
        qint64 busiest_ms = 0;   // the most CPU the thread spent between two ticks
        QVector<qint64> cpu_ms;  // the CPU it spent between each two ticks
    };
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kTickMs);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 gap = clock_.restart() - kTickMs;
            const qint64 cpu = ThreadCpuMs();
            const qint64 queued = QueuedMs();
            if (gap > stall_.worst_ms) {
                stall_.worst_ms = gap;
                stall_.busy_ms = cpu - cpu_ms_;
            }
            stall_.own_ms = qMax(stall_.own_ms, gap - (queued - queued_ms_));
            stall_.busiest_ms = qMax(stall_.busiest_ms, cpu - cpu_ms_);
            stall_.cpu_ms.append(cpu - cpu_ms_);
            if (!while_ || while_())
                ++stall_.turns;
            cpu_ms_ = cpu;
            queued_ms_ = queued;
            if (gap > 50)
                ++stall_.over;
        });
    }
    void Start() {
        clock_.start();
        cpu_ms_ = ThreadCpuMs();
        queued_ms_ = QueuedMs();
        timer_.start();
    }
    // Counts as turns only the ticks at which condition holds (such as
    // "the work still runs"): a tick held back until the work ended is not
    // one of them.
    void While(std::function<bool()> condition) { while_ = std::move(condition); }
    // The worst stall since the last call. The tick after the last piece of
    // work tells its gap: let the loop run a few ticks before asking.
    Stall Take() { return std::exchange(stall_, Stall()); }
    // Take, after letting the loop turn those ticks; the figures go to the
    // log, after what.
    Stall Settle(const char* what = "") {
        QEventLoop loop;
        QTimer::singleShot(4 * kTickMs, &loop, &QEventLoop::quit);
        loop.exec();
        const Stall s = Take();
        qInfo(
            "%sworst stall %lld ms (on CPU %lld ms of it), %d over 50 ms; of its own making %lld ms; "
            "%d turns, at most %lld ms on CPU between two",
            what, s.worst_ms, s.busy_ms, s.over, s.own_ms, s.turns, s.busiest_ms);
        return s;
    }

    // Milliseconds of CPU the calling thread spends on work: the yardstick
    // for busiest_ms, taken on the same machine at the same time.
    static qint64 CpuMsOf(const std::function<void()>& work) {
        const qint64 before = ThreadCpuMs();
        work();
        return ThreadCpuMs() - before;
    }

    // Empty unless the thread spent half of work_ms on CPU between two turns
    // three times or more (work_ms from CpuMsOf: the work a turn must not
    // hold, such as a layout at every key or round); else why. Once or twice
    // is load: a loop kept from running a while runs every timer that came
    // due in one turn, a key's, a paint's and a step of Qt's own layout
    // together, which the turn's CPU then adds up.
    static QString HeldFor(const Stall& s, qint64 work_ms, const char* work) {
        qInfo("%s: %lld ms on CPU", work, work_ms);
        int held = 0;
        for (qint64 ms : s.cpu_ms)
            held += ms >= work_ms / 2;
        if (held < 3)
            return QString();
        return QStringLiteral(
                   "the thread spent half of %1 (%2 ms) on CPU between two turns %3 times, at most %4 ms")
            .arg(QString::fromUtf8(work))
            .arg(work_ms)
            .arg(held)
            .arg(s.busiest_ms);
    }

    // Milliseconds of CPU the calling thread has used.
    static qint64 ThreadCpuMs() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }

    // Milliseconds the calling thread has waited for a core while ready to
    // run (0 where the kernel does not tell).
    static qint64 QueuedMs() {
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        return stat.readAll().split(' ').value(1).toLongLong() / 1000000;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 cpu_ms_ = 0;
    qint64 queued_ms_ = 0;
    Stall stall_;
    std::function<bool()> while_;
};

}  // namespace VlTest

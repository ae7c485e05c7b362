/*
 * Runs timers either on Qt's event loop and real time, or on a counter that moves only when told.
 * The manual clock keeps weak pointers to the timers it hands out; starting one stamps it with a
 * deadline and a rising order number. Advance() repeatedly picks the earliest due timer, moves the
 * counter to its deadline and emits Timeout(), then moves on to the target. Wall time is derived
 * from the same counter plus an offset.
 */
#include "vl/time/vclock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <limits>

namespace Vl {

namespace {

class SystemTimer : public VClockTimer {
public:
    explicit SystemTimer(QObject* parent) : VClockTimer(parent) {
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] {
            // The flag is read at each firing and the timer stopped before the signal, so a
            // handler sees it inactive and may start it again.
            if (single_shot_)
                timer_.stop();
            emit Timeout();
        });
    }
    void Start(qint64 ms) override {
        // QTimer takes an int; longer waits are capped at its longest period.
        timer_.start(int(qBound<qint64>(0, ms, std::numeric_limits<int>::max())));
    }
    void Stop() override { timer_.stop(); }
    bool IsActive() const override { return timer_.isActive(); }
    qint64 RemainingMs() const override { return timer_.isActive() ? timer_.remainingTime() : -1; }

private:
    QTimer timer_;
};

class SystemClock : public VClock {
public:
    SystemClock() { since_.start(); }
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
    qint64 ElapsedMs() const override { return since_.elapsed(); }
    VClockTimer* NewTimer(QObject* parent) override { return new SystemTimer(parent); }

private:
    QElapsedTimer since_;
};

}  // namespace

VClock* VClock::System() {
    static SystemClock clock;
    return &clock;
}

class VManualClock::Timer : public VClockTimer {
public:
    Timer(VManualClock* clock, QObject* parent) : VClockTimer(parent), clock_(clock) {}
    void Start(qint64 ms) override {
        interval_ = qMax<qint64>(0, ms);
        due_ = clock_->elapsed_ + interval_;
        // A restart takes a new number, so the timer queues behind those already waiting for the
        // same instant.
        order_ = clock_->next_order_++;
        active_ = true;
    }
    void Stop() override { active_ = false; }
    bool IsActive() const override { return active_; }
    qint64 RemainingMs() const override { return active_ ? due_ - clock_->elapsed_ : -1; }

    // The clock must outlive every Start() and RemainingMs() call on the timer.
    VManualClock* clock_;
    qint64 interval_ = 0;
    qint64 due_ = 0;
    quint64 order_ = 0;
    bool active_ = false;
};

VManualClock::VManualClock(const QDateTime& start) : wall_start_(start) {}

VManualClock::~VManualClock() = default;

QDateTime VManualClock::Now() const { return wall_start_.addMSecs(elapsed_ + wall_offset_); }

VClockTimer* VManualClock::NewTimer(QObject* parent) {
    auto* timer = new Timer(this, parent);
    timers_.append(QPointer<Timer>(timer));
    return timer;
}

VManualClock::Timer* VManualClock::NextDue(qint64 limit) const {
    Timer* next = nullptr;
    for (const QPointer<Timer>& t : timers_) {
        if (!t || !t->active_ || t->due_ > limit)
            continue;
        if (!next || t->due_ < next->due_ || (t->due_ == next->due_ && t->order_ < next->order_))
            next = t.data();
    }
    return next;
}

void VManualClock::Fire(Timer* timer) {
    elapsed_ = qMax(elapsed_, timer->due_);
    if (timer->IsSingleShot()) {
        timer->active_ = false;
    } else {
        // A zero interval would fire forever within one instant; it fires
        // once per Advance step instead, like a zero QTimer once per event loop pass.
        timer->due_ = elapsed_ + qMax<qint64>(timer->interval_, 1);
        timer->order_ = next_order_++;
    }
    // Emitted last, after re-arming: a handler's Stop() or Start() then has the final word, and it
    // may delete the timer, which is not touched again.
    emit timer->Timeout();
}

void VManualClock::Advance(qint64 ms) {
    const qint64 target = elapsed_ + qMax<qint64>(0, ms);
    // The search starts over after each firing because handlers may start, stop or delete timers.
    while (Timer* t = NextDue(target))
        Fire(t);
    timers_.removeAll(QPointer<Timer>());
    elapsed_ = target;
}

bool VManualClock::AdvanceToNextTimer() {
    Timer* t = NextDue(std::numeric_limits<qint64>::max());
    if (!t)
        return false;
    Fire(t);
    return true;
}

// Elapsed time is taken out since Now() adds it back: 10000 ms past the start at elapsed 1500
// stores 8500.
void VManualClock::SetNow(const QDateTime& now) { wall_offset_ = wall_start_.msecsTo(now) - elapsed_; }

int VManualClock::ActiveTimers() const {
    int n = 0;
    for (const QPointer<Timer>& t : timers_)
        n += (t && t->active_) ? 1 : 0;
    return n;
}

}  // namespace Vl

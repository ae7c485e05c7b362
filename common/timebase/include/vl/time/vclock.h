// Time as the code that waits on it sees it. Programs use VClock::System();
// tests hand a VManualClock to the object under test and move time on with
// Advance(), so nothing in a test waits on the wall clock.
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>

namespace Vl {

class VClockTimer;

class VClock {
public:
    virtual ~VClock() = default;

    // Local wall time.
    virtual QDateTime Now() const = 0;
    // Monotonic milliseconds since an arbitrary start; only differences count.
    virtual qint64 ElapsedMs() const = 0;
    // A timer that runs on this clock, owned by parent.
    virtual VClockTimer* NewTimer(QObject* parent = nullptr) = 0;

    // The process's real clock; never null, never deleted.
    static VClock* System();
};

// A repeating or single-shot timer. Start() restarts it from now.
class VClockTimer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void Start(qint64 ms) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
    // Milliseconds until it fires, -1 when stopped.
    virtual qint64 RemainingMs() const = 0;

    void SetSingleShot(bool single) { single_shot_ = single; }
    bool IsSingleShot() const { return single_shot_; }

signals:
    void Timeout();

protected:
    bool single_shot_ = false;
};

// A clock that moves only when told. Timers fire inside Advance(), each at
// its own instant and in time order (ties in start order), so a test sees
// exactly the sequence the program would.
class VManualClock : public VClock {
public:
    explicit VManualClock(const QDateTime& start = QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    ~VManualClock() override;

    QDateTime Now() const override;
    qint64 ElapsedMs() const override { return elapsed_; }
    VClockTimer* NewTimer(QObject* parent = nullptr) override;

    // Moves both clocks on by ms, firing what falls due on the way.
    void Advance(qint64 ms);
    // Moves on to the next due timer and fires it; false when none is active.
    bool AdvanceToNextTimer();
    // Sets the wall time alone (a clock correction); timers keep their
    // monotonic deadlines.
    void SetNow(const QDateTime& now);
    // Active timers right now.
    int ActiveTimers() const;

private:
    class Timer;
    friend class Timer;

    void Fire(Timer* timer);
    Timer* NextDue(qint64 limit) const;

    QDateTime wall_start_;
    qint64 wall_offset_ = 0;  // wall = wall_start_ + elapsed_ + wall_offset_
    qint64 elapsed_ = 0;
    quint64 next_order_ = 0;
    QList<QPointer<Timer>> timers_;
};

}  // namespace Vl

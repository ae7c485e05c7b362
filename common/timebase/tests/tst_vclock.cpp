/*
 * Drives the manual clock through timer order, handlers that change timers, wall-time corrections
 * and zero intervals without waiting, then checks the system clock's timer against real time. The
 * manual cases advance the clock and compare at once, since Timeout() is emitted inside the
 * advance call. Only the last case needs a running event loop.
 */
#include <QtTest>

#include "vl/time/vclock.h"

using Vl::VClockTimer;
using Vl::VManualClock;

class TstVClock : public QObject {
    Q_OBJECT

private slots:
    // Timers fire at their own instants, in time order, repeating ones re-armed.
    void firesInTimeOrder() {
        VManualClock clock;
        QObject owner;
        QStringList fired;
        VClockTimer* every300 = clock.NewTimer(&owner);
        VClockTimer* once500 = clock.NewTimer(&owner);
        once500->SetSingleShot(true);
        connect(every300, &VClockTimer::Timeout, [&] { fired << QString("300@%1").arg(clock.ElapsedMs()); });
        connect(once500, &VClockTimer::Timeout, [&] { fired << QString("500@%1").arg(clock.ElapsedMs()); });
        every300->Start(300);
        once500->Start(500);
        clock.Advance(1000);
        // Fired at 300, the repeating timer is due again at 600, so the 500 falls between; after
        // 900 its next deadline is 1200, which leaves 200 below.
        QCOMPARE(fired, QStringList({"300@300", "500@500", "300@600", "300@900"}));
        QCOMPARE(clock.ElapsedMs(), qint64(1000));
        QVERIFY(!once500->IsActive());
        QCOMPARE(every300->RemainingMs(), qint64(200));
    }

    // A handler that stops, restarts or deletes timers sees the clock at the
    // firing instant, and deleted timers never fire.
    void handlersChangeTimers() {
        VManualClock clock;
        auto* owner = new QObject;
        VClockTimer* a = clock.NewTimer(owner);
        VClockTimer* b = clock.NewTimer();
        int aFired = 0, bFired = 0;
        connect(a, &VClockTimer::Timeout, [&] {
            ++aFired;
            // Called at 100, this moves b from 120 to 150, beyond the advance's end at 140.
            b->Start(50);  // restart pushes b past the advance
        });
        connect(b, &VClockTimer::Timeout, [&] { ++bFired; });
        a->Start(100);
        b->Start(120);
        clock.Advance(140);
        QCOMPARE(aFired, 1);
        QCOMPARE(bFired, 0);
        QCOMPARE(b->RemainingMs(), qint64(10));
        delete owner;  // a goes with its parent
        clock.Advance(1000);
        QCOMPARE(aFired, 1);
        QVERIFY(bFired > 0);
        delete b;
        QCOMPARE(clock.ActiveTimers(), 0);
    }

    void wallTimeFollowsAndCorrects() {
        const QDateTime start(QDate(2026, 3, 1), QTime(23, 59, 59));
        VManualClock clock(start);
        clock.Advance(1500);
        QCOMPARE(clock.Now(), start.addMSecs(1500));
        clock.SetNow(QDateTime(QDate(2027, 1, 1), QTime(8, 0)));
        QCOMPARE(clock.ElapsedMs(), qint64(1500));
        clock.Advance(1000);
        // The correction left elapsed time at 1500; the next 1000 ms show as one second past the
        // new wall time.
        QCOMPARE(clock.Now(), QDateTime(QDate(2027, 1, 1), QTime(8, 0, 1)));
    }

    void nextTimerAndZeroInterval() {
        VManualClock clock;
        QVERIFY(!clock.AdvanceToNextTimer());
        VClockTimer* t = clock.NewTimer(this);
        int fired = 0;
        connect(t, &VClockTimer::Timeout, [&] { ++fired; });
        t->Start(0);
        clock.Advance(0);
        QCOMPARE(fired, 1);  // a zero timer fires once per step, not forever
        // Firing at 0 re-armed the timer for 1 ms, so one is still due.
        QVERIFY(clock.AdvanceToNextTimer());
        QCOMPARE(fired, 2);
        delete t;
    }

    void systemClockTimerFires() {
        VClockTimer* t = Vl::VClock::System()->NewTimer(this);
        t->SetSingleShot(true);
        QSignalSpy spy(t, &VClockTimer::Timeout);
        t->Start(1);
        // Runs the event loop, which the timer needs in order to fire; it cannot fire before the
        // spy is waiting.
        QVERIFY(spy.wait(5000));
        QVERIFY(!t->IsActive());
        delete t;
    }
};

QTEST_GUILESS_MAIN(TstVClock)
#include "tst_vclock.moc"

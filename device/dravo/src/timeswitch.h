// The daily on and off periods and the power key. Kept apart from the
// rotation so that the schedule can be driven by a test clock alone.
#pragma once

#include "programschedule.h"

#include <QDateTime>
#include <QObject>

namespace Vl {

class VClockTimer;
class VNode;
class VNumberEntry;
class VPlay;
class VRotation;
class VScreenClock;
class VServerSender;
class VTips;

namespace Card {
class VTestcard;
}

class VTimeSwitch : public QObject {
    Q_OBJECT

public:
    static constexpr int kCheckMs = 1000;

    // Checks on clock's seconds what rotation plays on play; does nothing
    // while test holds the screen; asks server for the reboot.
    VTimeSwitch(VScreenClock* clock, VPlay* play, Card::VTestcard* test, VRotation* rotation, VTips* tips,
                VNumberEntry* entry, VServerSender* server, QObject* parent = nullptr);

    // Takes the periods of a screen (its time zone already on the clock);
    // true when the screen starts open.
    bool Load(const VNode& screen);
    // The one-second check runs, or rests until the next load.
    void Start();
    void Stop();
    bool running() const;

    // Period index is open now; every moment is without a time switch.
    bool NeedOpenScreen(int index) const;
    // Remote key 1: the display off, or on again with play by hand.
    void PowerOff();
    // The reboot itself is the control server's job; without a link to it
    // nothing is asked.
    void RebootDevice();

    // The display is on.
    bool power_on() const { return power_on_; }
    void set_power_on(bool on) { power_on_ = on; }
    const TimeSwitchPeriod& period(int i) const { return periods_[i]; }
    QDateTime close_time() const { return close_at_; }

signals:
    // A second of the check went by while a program played.
    void PlayingSecond();
    // The power key switched the display on: the screen file is read again.
    void ReloadAsked();

public slots:
    // The one-second check.
    void Check();

private:
    VScreenClock* clock_;
    VPlay* play_;
    Card::VTestcard* test_;
    VRotation* rotation_;
    VTips* tips_;
    VNumberEntry* entry_;
    VServerSender* server_;
    VClockTimer* timer_ = nullptr;

    TimeSwitchPeriod periods_[VProgramSchedule::kPeriods];
    int switch_index_ = 0;  // the period that opened the screen
    QDateTime close_at_;    // its end, on the screen's clock
    bool power_on_ = true;
};

}  // namespace Vl

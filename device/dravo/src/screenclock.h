// The device clock as the screen file sees it: the schedules, the time
// switch and the brightness table are kept in the screen's own time zone.
#pragma once

#include "vl/time/vclock.h"

#include <QDateTime>
#include <QTime>

namespace Vl {

class VScreenClock {
public:
    explicit VScreenClock(VClock* clock) : clock_(clock) {}

    VClock* clock() const { return clock_; }
    // The device clock.
    QDateTime Now() const { return clock_->Now(); }
    // The screen's time of day: the device clock moved by the time zone.
    QTime LocalTime() const { return Now().time().addSecs(time_zone_ % (24 * 60 * 60)); }

    // Taken from the screen file, since the sign follows the screen's zone,
    // not the card's.
    int time_zone() const { return time_zone_; }
    void set_time_zone(int seconds) { time_zone_ = seconds; }

private:
    VClock* clock_;
    int time_zone_ = 0;
};

}  // namespace Vl

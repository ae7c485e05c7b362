// When a program may play and when the screen is open, worked out from the
// screen file's keys and an instant alone. Nothing here reads a clock or
// holds state beyond what the screen file said, so a table of instants can
// test every rule without a running player.
#pragma once

#include <QDateTime>
#include <QTime>

namespace Vl {

class VNode;

// One daily period of the time switch, in the card's local time (the stored
// times moved by the screen's time zone).
struct TimeSwitchPeriod {
    QTime on_time;
    QTime off_time;
    bool enabled = false;
};

class VProgramSchedule {
public:
    static constexpr int kPeriods = 4;

    // The program's day rule and daily period hold at the device clock's
    // instant now moved by time_zone seconds. A program without areas is
    // never due. Logs nothing (it is asked every second and after every
    // pass): why a program is not due goes into *why when given.
    static bool ProgramDue(const VNode& program, const QDateTime& now, int time_zone, QString* why = nullptr);

    // t lies in [start, end); a period whose end comes before its start runs
    // over midnight, and one whose ends are equal lasts all day.
    static bool InDailyPeriod(const QTime& t, const QTime& start, const QTime& end);

    // The index after index in the cyclic play order of count programs; -1
    // (before the first) and the last both lead to 0.
    static int NextIndex(int index, int count);

    // Reads the time switch of a screen node into periods. True when the
    // screen starts open: the switch is off, no period is enabled, or an
    // enabled period starts where it ends (then no period counts at all for
    // this screen).
    static bool LoadTimeSwitch(const VNode& screen, int time_zone, TimeSwitchPeriod (&periods)[kPeriods]);

    // The period is enabled and t lies in it.
    static bool PeriodOpen(const TimeSwitchPeriod& period, const QTime& t);

    // Whole seconds from t until the period's off time, over midnight when
    // the period runs over it. A period that does not run over midnight
    // counts from its on time when t comes before that.
    static int SecondsToClose(const TimeSwitchPeriod& period, const QTime& t);
};

}  // namespace Vl

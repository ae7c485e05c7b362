/*
 * Decides from node attributes and the time of day whether a program is due, which index comes
 * next, and whether the screen's switching periods are open and for how long. LoadTimeSwitch()
 * fills the periods, which PeriodOpen() and SecondsToClose() then take one at a time. Time zones
 * are offsets in seconds, added before comparing. A span that starts later than it ends runs over
 * midnight.
 */
#include "programschedule.h"

#include "vnode.h"

#include <QDebug>

namespace Vl {

namespace {

// The program keys of the week rule, Monday first as QDate counts.
const char* const kWeekDays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                 "Friday", "Saturday", "Sunday"};

const QString kTimeFormat = QStringLiteral("hh:mm:ss");

}  // namespace

bool VProgramSchedule::ProgramDue(const VNode& program, const QDateTime& now, int time_zone, QString* why) {
    // Gives the stream a target when why is null; declared first so that it outlives the stream.
    QString ignored;
    QDebug reason(why ? why : &ignored);
    if (program.children().isEmpty())
        return false;
    const QDateTime local = now.addSecs(time_zone);
    const QString mode = program.GetAttribute(QStringLiteral("DateMode"));
    // The date rule and the daily period must both agree. Any other mode sets no limit on the
    // date.
    if (mode == QLatin1String("by_week")) {
        const QString day = QLatin1String(kWeekDays[local.date().dayOfWeek() - 1]);
        const int value = program.GetAttributeToInt(day);
        if (value == 0) {
            reason << "NOt AT Week" << value << program.children().size();
            return false;
        }
    } else if (mode == QLatin1String("by_date")) {
        // One string a month, one character a day; '0' marks a day off and a
        // day past the string's end is off too.
        const QString s = program.GetAttribute(QStringLiteral("M%1").arg(local.date().month() - 1));
        // Months and characters both count from 0 here: 14 March reads M2 at index 13.
        const int d = local.date().day();
        if (!(d <= s.size() && s.at(d - 1) != QLatin1Char('0'))) {
            reason << "NOt AT Date:" << local.date() << s;
            return false;
        }
    }
    if (program.GetAttributeToInt(QStringLiteral("specified_time_period")) != 0) {
        const QTime start =
            QTime::fromString(program.GetAttribute(QStringLiteral("start_time_period")), kTimeFormat);
        const QTime end =
            QTime::fromString(program.GetAttribute(QStringLiteral("end_time_period")), kTimeFormat);
        const QTime t = local.time();
        if (!InDailyPeriod(t, start, end)) {
            reason << program.name() << "Program Not in time!"
                   << "start" << start << "end" << end;
            return false;
        }
    }
    return true;
}

// The end is outside the period. From 22:00 to 06:00, 23:00 and 05:00 are inside and 07:00 is not;
// equal times mean the whole day.
bool VProgramSchedule::InDailyPeriod(const QTime& t, const QTime& start, const QTime& end) {
    if (start < end)
        return start <= t && t < end;
    if (start == end)
        return true;
    return t > start || t < end;
}

// Wraps to the first program: with count 3, 1 gives 2, while 2 and -1 give 0. An empty list gives
// 0 too, which is then no valid index.
int VProgramSchedule::NextIndex(int index, int count) {
    return (index >= count - 1 || index < 0) ? 0 : index + 1;
}

// Returns true when no period is in force; false means that at least one is enabled, not that the
// screen is closed now.
bool VProgramSchedule::LoadTimeSwitch(const VNode& screen, int time_zone,
                                      TimeSwitchPeriod (&periods)[kPeriods]) {
    bool open = true;
    if (screen.GetAttributeToInt(QStringLiteral("en_time_swicht")) == 0) {
        for (TimeSwitchPeriod& p : periods)
            p.enabled = false;
        return open;
    }
    for (int n = 1; n <= kPeriods; ++n) {
        TimeSwitchPeriod& p = periods[n - 1];
        const QString on = screen.GetAttribute(QStringLiteral("ts_on_%1").arg(n));
        const QString off = screen.GetAttribute(QStringLiteral("ts_off_%1").arg(n));
        // addSecs() wraps at midnight, so 20:00 with an offset of 28800 becomes 04:00, and a
        // period within one day can turn into one over midnight.
        p.on_time = QTime::fromString(on, kTimeFormat).addSecs(time_zone);
        p.off_time = QTime::fromString(off, kTimeFormat).addSecs(time_zone);
        p.enabled = screen.GetAttributeToInt(QStringLiteral("ts_en_%1").arg(n)) != 0;
        qDebug() << n - 1 << ":on:" << p.on_time << ":off:" << p.off_time << (p.enabled ? "true" : "false");
        if (p.enabled && p.on_time == p.off_time) {
            // Such a period cannot be told from "always": the switch is off.
            for (TimeSwitchPeriod& q : periods)
                q.enabled = false;
            return true;
        }
        if (p.enabled)
            open = false;
    }
    return open;
}

bool VProgramSchedule::PeriodOpen(const TimeSwitchPeriod& period, const QTime& t) {
    if (!period.enabled)
        return false;
    if (period.on_time < period.off_time)
        return period.on_time <= t && t < period.off_time;
    // LoadTimeSwitch() leaves no enabled period with equal times, so this is the case over
    // midnight.
    return t > period.on_time || t < period.off_time;
}

// Expects t to lie inside the period, or before on_time when the period stays within one day; the
// count then starts at on_time. From 08:00 to 18:00, 17:59:30.400 gives 29.
int VProgramSchedule::SecondsToClose(const TimeSwitchPeriod& period, const QTime& t) {
    const QTime& on = period.on_time;
    const QTime& off = period.off_time;
    // Whole seconds of the real span: a screen opened at .400 closes at .400
    // a second early rather than late.
    if (off > on)
        return (t > on ? t : on).msecsTo(off) / 1000;
    // The morning part of a period over midnight: from 22:00 to 06:00, 05:00 gives 3600.
    if (on > t)
        return t.msecsTo(off) / 1000;
    // The evening part, summed on both sides of midnight because msecsTo() would go backwards
    // within the day. At 23:00 the same period gives 3599 + 21600 = 25199, a second under seven
    // hours.
    return t.msecsTo(QTime(23, 59, 59, 999)) / 1000 + QTime(0, 0).msecsTo(off) / 1000;
}

}  // namespace Vl

// The time a clock area shows: UTC plus the area's zone and its hand-set
// correction, so the picture does not depend on the machine's zone.
#pragma once

#include <QDateTime>
#include <QString>

namespace Vl {
namespace Clockzone {

struct ZoneOffset {
    int hours = 0;
    int minutes = 0;  // carries the sign of the zone
    int seconds() const { return hours * 3600 + minutes * 60; }
};

// "+08:00" -> 8, 0; "-05:30" -> -5, -30. Parts that are no number count 0.
ZoneOffset ParseTimeZone(const QString& zone);

// Adds (or with subtract, takes away) the hours and minutes of a
// "TimeAdjust" text "HHAMMBSS"; its seconds are not used.
ZoneOffset ApplyTimeAdjust(ZoneOffset offset, const QString& adjust, bool subtract);

// This machine's universal time now. Tests and benchmarks pin it with the
// environment variable VL_CLOCK_NOW (an ISO date and time, read as UTC).
QDateTime CurrentUtc();

// utc shifted by offset, as a UTC date-time whose fields are the clock's
// wall time.
QDateTime ZoneTime(const QDateTime& utc, const ZoneOffset& offset);

// Weekday 1 (Monday) .. 7 (Sunday).
inline int WeekdayOf(const QDateTime& now) { return now.date().dayOfWeek(); }

}  // namespace Clockzone
}  // namespace Vl

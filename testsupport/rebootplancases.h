// Reboot plans and the delay the card must count down from them, for the
// card's loader and for the PC's form (which writes the same records). The
// card clock is UTC; 2031-01-06 is a Monday.
#pragma once

#include <QDateTime>
#include <QtTest>

#include "vl/wire/setting.h"

namespace VlTest {

// One row of the table: a plan's raw fields, the card's clock and the wait expected from them. The
// fields are wider than the record's, so a row can hold values beyond the valid range.
struct RebootPlanCase {
    const char* name;
    uint32_t type, interval, mask;
    int hour, minute, second;
    // Added to UTC to get the plan's local time: with 480, 18:00 UTC is 02:00 the next day, so a
    // 03:00 plan is 3600 s away.
    int zoneOffset;        // minutes
    const char* cardTime;  // UTC, ISO
    // 0 is a real wait, not "none": a week plan whose time is exactly now expects it, while a day
    // plan then waits its whole interval.
    qint64 seconds;        // -1: no restart planned
};

// The odd values survive the narrowing (hour 24 fits 8 bits, offsets -1440 and 1441 fit 16), so
// the side that reads the record has to deal with them.
inline Vl::Wire::VRebootSession RebootPlanOf(const RebootPlanCase& c) {
    Vl::Wire::VRebootSession s;
    s.enable = 1;
    s.zone_offset = int16_t(c.zoneOffset);
    s.hour = uint8_t(c.hour);
    s.minute = uint8_t(c.minute);
    s.second = uint8_t(c.second);
    s.plan_type = c.type;
    s.day_interval = c.interval;
    s.week_mask = c.mask;
    return s;
}

// Bit n stands for weekday n, Monday 1 to Sunday 7. Bits 0 and 8 name no day, so masks 1 and 256
// plan nothing.
constexpr uint32_t kMonday = 1u << 1, kSunday = 1u << 7;

// A plan as a card holds it once a user set it: on, daily at 03:04:05 in
// the zone of row 74 (UTC+08:00).
inline Vl::Wire::VRebootSession CardPlan() {
    Vl::Wire::VRebootSession s;
    s.enable = 1;
    s.zone_index = 74;
    s.zone_offset = 480;
    s.hour = 3;
    s.minute = 4;
    s.second = 5;
    s.plan_type = 0;
    s.day_interval = 1;
    return s;
}

// The constructor copies the bytes, so the result outlives the local they come from.
inline QByteArray CardPlanBytes() {
    const auto bytes = CardPlan().Encode();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// A day plan waits for the next time of day plus N-1 days: for N=10 at 04:00, 05:00 gives 9 days
// and an hour, 03:00 gives 10 days less an hour. A week plan whose hour has passed waits for the
// next marked day, here 7 * 86400 - 3600 = 601200.
const RebootPlanCase kRebootPlanCases[] = {
    {"day 03:00 at 02:00", 0, 1, 0, 3, 0, 0, 0, "2031-01-06T02:00:00", 3600},
    {"day 03:00 at 04:00", 0, 1, 0, 3, 0, 0, 0, "2031-01-06T04:00:00", 82800},
    {"day 23:00 at 22:59", 0, 1, 0, 23, 0, 0, 0, "2031-01-06T22:59:00", 60},
    {"day 23:00 at 23:00:30", 0, 1, 0, 23, 0, 0, 0, "2031-01-06T23:00:30", 86370},
    {"day N=10 passed", 0, 10, 0, 3, 0, 0, 0, "2031-01-06T04:00:00", 10 * 86400 - 3600},
    {"day N=10 ahead", 0, 10, 0, 5, 0, 0, 0, "2031-01-06T04:00:00", 9 * 86400 + 3600},
    {"day equal time", 0, 3, 0, 12, 0, 0, 0, "2031-01-06T12:00:00", 3 * 86400},
    {"monday at monday 10:00, 09:00", 1, 1, kMonday, 9, 0, 0, 0, "2031-01-06T10:00:00", 601200},
    {"monday at monday 10:00, 11:00", 1, 1, kMonday, 11, 0, 0, 0, "2031-01-06T10:00:00", 3600},
    {"monday at monday 02:00, 03:00", 1, 1, kMonday, 3, 0, 0, 0, "2031-01-06T02:00:00", 3600},
    {"sunday after the time", 1, 1, kSunday, 9, 0, 0, 0, "2031-01-12T10:00:00", 7 * 86400 - 3600},
    {"sunday from monday", 1, 1, kSunday, 9, 0, 0, 0, "2031-01-06T10:00:00", 6 * 86400 - 3600},
    {"week equal time", 1, 1, kMonday, 12, 0, 0, 0, "2031-01-06T12:00:00", 0},
    {"zone +480 moves the day", 0, 1, 0, 3, 0, 0, 480, "2031-01-05T18:00:00", 3600},
    {"zone +480 moves the weekday", 1, 1, kMonday, 1, 0, 0, 480, "2031-01-05T16:30:00", 30 * 60},
    {"zone -1440 kept", 0, 1, 0, 3, 0, 0, -1440, "2031-01-07T02:00:00", 3600},
    {"zone 1441 counts as 0", 0, 1, 0, 3, 0, 0, 1441, "2031-01-06T02:00:00", 3600},
    {"type 5 is a day plan", 5, 1, 0, 3, 0, 0, 0, "2031-01-06T02:00:00", 3600},
    {"N 0 counts as 1", 0, 0, 0, 3, 0, 0, 0, "2031-01-06T04:00:00", 82800},
    {"N 63 counts as 1", 0, 63, 0, 3, 0, 0, 0, "2031-01-06T04:00:00", 82800},
    {"N 62 ahead", 0, 62, 0, 5, 0, 0, 0, "2031-01-06T04:00:00", 61 * 86400 + 3600},
    {"invalid time is midnight", 0, 1, 0, 24, 0, 0, 0, "2031-01-06T04:00:00", 86400 - 4 * 3600},
    {"week mask 0 stops", 1, 1, 0, 3, 0, 0, 0, "2031-01-06T02:00:00", -1},
    {"week mask 256 stops", 1, 1, 256, 3, 0, 0, 0, "2031-01-06T02:00:00", -1},
    {"week mask bit 0 only stops", 1, 1, 1, 3, 0, 0, 0, "2031-01-06T02:00:00", -1},
};

// Rows "plan" (the record's bytes), "cardTime" (UTC) and "seconds".
inline void AddRebootPlanRows() {
    // Columns must exist before the first row, and each row streams its values in this order with
    // exactly these types.
    QTest::addColumn<QByteArray>("plan");
    QTest::addColumn<QDateTime>("cardTime");
    QTest::addColumn<qint64>("seconds");
    for (const RebootPlanCase& c : kRebootPlanCases) {
        const auto bytes = RebootPlanOf(c).Encode();
        QDateTime at = QDateTime::fromString(QString::fromLatin1(c.cardTime), Qt::ISODate);
        // The text has no zone, so it parses as local time. This relabels the same digits as UTC;
        // a conversion would shift them by the test machine's offset.
        at.setTimeSpec(Qt::UTC);
        QTest::newRow(c.name) << QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()))
                              << at << c.seconds;
    }
}

}  // namespace VlTest

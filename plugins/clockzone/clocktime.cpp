/*
 * Reads zone and correction texts into a ZoneOffset and adds its seconds to UTC.
 */
#include "clocktime.h"

namespace Vl {
namespace Clockzone {

ZoneOffset ParseTimeZone(const QString& zone) {
    ZoneOffset offset;
    // The hour part keeps its sign and the minutes are negated apart, so "-00:30" still gives 0
    // and -30.
    if (zone.startsWith(QLatin1Char('-'))) {
        offset.hours = zone.mid(0, 3).toInt();
        offset.minutes = -zone.mid(4, 2).toInt();
    } else {
        offset.hours = zone.mid(1, 2).toInt();
        offset.minutes = zone.mid(4, 2).toInt();
    }
    return offset;
}

ZoneOffset ApplyTimeAdjust(ZoneOffset offset, const QString& adjust, bool subtract) {
    // Nothing is carried between the fields: "+08:00" less "01A30B00" is 7 and -30, which
    // seconds() sums to 23400, or 6:30.
    const int h = adjust.mid(0, 2).toInt();
    const int m = adjust.mid(3, 2).toInt();
    if (subtract) {
        offset.hours -= h;
        offset.minutes -= m;
    } else {
        offset.hours += h;
        offset.minutes += m;
    }
    return offset;
}

QDateTime CurrentUtc() {
    const QByteArray pinned = qgetenv("VL_CLOCK_NOW");
    if (!pinned.isEmpty()) {
        QDateTime fixed = QDateTime::fromString(QString::fromLatin1(pinned), Qt::ISODate);
        if (fixed.isValid()) {
            // Relabels the parsed fields as UTC without converting them, so the machine's zone has
            // no effect.
            fixed.setTimeSpec(Qt::UTC);
            return fixed;
        }
    }
    return QDateTime::currentDateTimeUtc();
}

QDateTime ZoneTime(const QDateTime& utc, const ZoneOffset& offset) { return utc.addSecs(offset.seconds()); }

}  // namespace Clockzone
}  // namespace Vl

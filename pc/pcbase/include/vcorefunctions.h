#pragma once

#include <QDate>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include "pcbase_global.h"

namespace Vl {

// Copies `source` into `dir` under a free name (see
// VAppConfig::GetUniqueName) and returns the copy's path. A file already
// in `dir` is not copied again. When the file cannot be placed there
// (empty or missing source, unwritable folder) `source` comes back as it is.
VL_PCBASE_EXPORT QString ExportFile(const QString& source, const QString& dir);

// Time of day from UTC to the PC's local time and back, wrapping within
// the day; node attributes hold UTC "hh:mm:ss". The offset is the one in
// force today; the other forms take the zone and the date (of the given
// time's side) explicitly.
VL_PCBASE_EXPORT QTime UTC2Local(const QTime& utc);
VL_PCBASE_EXPORT QTime Local2UTC(const QTime& local);
VL_PCBASE_EXPORT QTime UTC2Local(const QTime& utc, const QTimeZone& zone, const QDate& utc_date);
VL_PCBASE_EXPORT QTime Local2UTC(const QTime& local, const QTimeZone& zone, const QDate& local_date);

}  // namespace Vl

// Classifies an address typed by the user: 1 dotted IPv4 address, 2 not
// usable, 0 a host name.
VL_PCBASE_EXPORT int IsValidIP(QString& text);

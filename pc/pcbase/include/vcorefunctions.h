#pragma once

#include <QDate>
#include <QString>
#include <QTime>
#include <QTimeZone>
#include <functional>

#include "pcbase_global.h"

namespace Vl {

struct VFilesMoved;

// Copies `source` into `dir` under a free name (see
// VAppConfig::GetUniqueName) and returns the copy's path. A file already
// in `dir` is not copied again. When the file cannot be placed there
// (empty or missing source, unwritable folder) `source` comes back as it is;
// for a copy that failed, *error (when given) says why ("<path>: <reason>").
VL_PCBASE_EXPORT QString ExportFile(const QString& source, const QString& dir, QString* error = nullptr);

// ExportFile for a plug-in's Export: a source that is named but missing
// goes to moved->missing, a copy that failed to moved->error; once that is
// set nothing more is copied.
VL_PCBASE_EXPORT QString ExportFile(const QString& source, const QString& dir, VFilesMoved* moved);

// For a plug-in's Import: `dir` (ending with "/") followed by the file-name
// part of `name`; empty for an empty name. A file not there goes to
// moved->missing.
VL_PCBASE_EXPORT QString ImportedName(const QString& dir, const QString& name, VFilesMoved* moved);

// Copies `source` to `target` whole: the copy replaces the target only once
// every byte of it is on the disk. False, with "<path>: <the system's
// reason>" in *error, when it could not; a target that was there stays.
VL_PCBASE_EXPORT bool CopyWhole(const QString& source, const QString& target, QString* error);

// Handles events until `done` says so or `ms` have passed, for code that
// waits outside the event loop (a batch run, a process that ends). It
// sleeps between events: polling the loop would take a core from the cards
// and plug-ins the process waits for.
VL_PCBASE_EXPORT void WaitForEvents(int ms, const std::function<bool()>& done);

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

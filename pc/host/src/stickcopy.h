// Puts the files made for a USB stick into its program folder "vorel/" so
// that the stick holds one whole program at every moment a copy can stop
// (a Cancel, a full stick, a write error): the earlier export, or the new
// one.
#pragma once

#include <QString>
#include <QStringList>

#include "vbackgroundjob.h"

struct VStickCopy {
    // The new program is in place (a Cancel that came after that is too
    // late to matter).
    bool copied = false;
    // The stick had no room for both programs: the earlier one was removed
    // (wholly or in part) before the new one was copied. Not set where
    // nothing of it could be removed.
    bool earlier_removed = false;
    // Why the copy failed, with the system's reason.
    QString why;
};

// Copies the files made in `from` into "<stick>/vorel". Where the stick has
// room for both, the new files are copied beside the folder first and
// only then take the earlier export's place, by renames; the earlier
// export's files are removed after that. Where it has not, or that copy
// runs out of room, the earlier export is removed first. The card's own
// files there (settings, brightness table, firmware, its tips folder)
// stay.
VStickCopy CopyOntoStick(const QString& from, const QString& stick,
                         const Vl::VBackgroundJob::CancelFlag& cancel);

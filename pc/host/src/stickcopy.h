// Puts the files made for a USB stick into its program folder "vorel/" so
// that the stick holds one whole program at every moment a copy can stop
// (a Cancel, a full stick, a write error): the earlier export, or the new
// one.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "vbackgroundjob.h"

struct VStickCopy {
    // The new program is in place (a Cancel that came after that is too
    // late to matter).
    bool copied = false;
    // The stick had no room for both programs: the earlier one was removed
    // (wholly or in part) before the new one was copied. Not set where
    // nothing of it could be removed.
    bool earlier_removed = false;
    // The stick went away (or turned read-only) as the new program took the
    // earlier one's place: it holds neither in vorel/ until a sweep that
    // finds it again puts the earlier one back.
    bool stranded = false;
    // Why the copy failed, with the system's reason.
    QString why;
};

// Copies the files made in `from` into "<stick>/vorel". Where the stick has
// room for both, the new files and copies of the card's own files there
// (settings, brightness table, firmware, its other tips) are made whole
// in a folder beside it, which then takes its place at once
// (Vl::VTempFolder::Replace); the earlier export goes after that. Where
// it has not, or that copy runs out of room, the earlier export is removed
// first, the card's own files staying, but only when the new program fits
// once it has gone; earlier_going is called once anything of it has gone.
VStickCopy CopyOntoStick(const QString& from, const QString& stick,
                         const Vl::VBackgroundJob::CancelFlag& cancel,
                         const std::function<void()>& earlier_going = {});

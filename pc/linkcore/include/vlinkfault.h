// Why talking to a card failed, in the user's words. Every window that
// reports a card's failure takes its cause from here, so that one cause
// reads the same wherever it is shown.
#pragma once

#include "linkcore_global.h"

#include <QString>

namespace VLinkFault {

// The card's id is not in the device table (the text says why it may be
// missing, which depends on Auto Login).
LINKCORE_EXPORT QString NotListed();
// Nothing listens at the card's address.
LINKCORE_EXPORT QString Refused();
// The card (or its address) stayed silent for ms.
LINKCORE_EXPORT QString Silent(int ms);
// The card took the request on a working session and gave no answer for
// ms: it answers nothing where it could not do the work.
LINKCORE_EXPORT QString Unanswered(int ms);
// The connection was closed or cut in the middle of the work.
LINKCORE_EXPORT QString Broken();
// The same while a program's files went: the card answers nothing to the
// data it receives, and ends the connection when it cannot store them.
LINKCORE_EXPORT QString BrokenTransfer();
// The card turned the log-in down.
LINKCORE_EXPORT QString LogInRefused();
// The card answered, and its answer says it did not do the work.
LINKCORE_EXPORT QString Declined();
// The card's answer was not the one the request calls for.
LINKCORE_EXPORT QString BadAnswer();
// The PC address the card was found through cannot be used.
LINKCORE_EXPORT QString LocalAddress(const QString& address);
// The card logged off the relay server in the middle of the work.
LINKCORE_EXPORT QString RelayCardGone();
// This PC's link to the relay server is down.
LINKCORE_EXPORT QString RelayDown();
// Another send holds the card's relay lock; one whose PC went away is freed
// by the card after its silence bound.
LINKCORE_EXPORT QString RelayLockHeld();
// The card received the program and did not take it (a screen file it
// cannot show, or a disk that failed): it keeps the program it had.
LINKCORE_EXPORT QString ProgramRefused();
// The card answered that it has no folder to receive a program into (a
// read-only or full disk, for one).
LINKCORE_EXPORT QString CannotStore();
// The card answered that it could not make or write a file of the program
// (name as the card knows it), or empty its program folder (name empty);
// its answer says no more.
LINKCORE_EXPORT QString CardFileFailed(const QString& name, bool writing);
// A file the work carries cannot be read on this PC (video: it is one the
// program names, kept outside the send folder).
LINKCORE_EXPORT QString LocalFile(const QString& path, bool video);

}  // namespace VLinkFault

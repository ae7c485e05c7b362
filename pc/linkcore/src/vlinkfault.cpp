/*
 * Builds the translated sentences that tell the user why a send or another exchange with a card
 * failed. A call returns one finished text, about the card, the relay server or something on this
 * PC. For several refusals by the card, CardSaysWhy adds where to look for the reason.
 */
#include "vlinkfault.h"

#include "vappconfig.h"
#include "vtranslation.h"

#include <QDir>
#include <QFileInfo>

#include "vl/wire/relay.h"
#include "vl/wire/transfer.h"

namespace {

// The texts here are looked up under the context VLinkFault, so a changed source string needs its
// translation entry changed too, or the lookup no longer matches.
QString T(const char* text) { return Vl::VTranslation::instance()->translate("VLinkFault", text); }

// Where the card says why it did not take or store a program: its log, and
// the one file that keeps the last such reason whatever the log's rotation.
QString CardSaysWhy() {
    return T("its log says why, and %1 keeps the last such reason")
        .arg(QLatin1String(Vl::Wire::kLastRefusalFile));
}

}  // namespace

namespace VLinkFault {

QString NotListed() {
    if (Vl::VAppConfig::instance()->AutoLogin())
        return T(
            "The card is not in the device list: while Auto Login is on, the local network is not "
            "searched.");
    return T("The card is not in the device list: it no longer answers the search.");
}

QString Refused() { return T("The card refused the connection: its control server is not running."); }

// Dividing by 1000.0 keeps part seconds: 1500 shows as 1.5, 5000 as 5.
QString Silent(int ms) { return T("No answer from the card within %1 s.").arg(ms / 1000.0); }

QString Unanswered(int ms) {
    return T("The card did not answer within %1 s; its log says why.").arg(ms / 1000.0);
}

QString Broken() { return T("The connection to the card broke."); }

QString BrokenTransfer() {
    return T("The connection to the card broke part-way: the card ends a transfer it cannot store "
             "(a full disk, for one); %1.")
        .arg(CardSaysWhy());
}

QString LogInRefused() { return T("The card refused the log-in."); }

QString Declined() { return T("The card answered that it could not do it."); }

QString BadAnswer() { return T("The card's answer was not understood."); }

QString LocalAddress(const QString& address) {
    return T("This PC's address %1, through which the card was found, cannot be used.").arg(address);
}

QString RelayCardGone() { return T("The card left the relay server."); }

QString RelayDown() { return T("This PC's link to the relay server is down."); }

QString RelayLockHeld() {
    return T("Another send holds the card; if that PC went away, the card frees itself within %1 s.")
        .arg(Vl::Wire::kRelayLockSilenceSeconds);
}

QString ProgramRefused() {
    return T("The card did not take the program (it cannot show its screen file, or could not put it in "
             "place) and keeps the one it had; %1.")
        .arg(CardSaysWhy());
}

QString CannotStore() {
    return T("The card answered that it has no folder to receive the program into (a read-only or full "
             "disk, for one) and keeps the one it had; %1.")
        .arg(CardSaysWhy());
}

QString CardFileFailed(const QString& name, bool writing) {
    // An empty name stands for the step before any file, the emptying of the folder.
    if (name.isEmpty())
        return T("The card answered that it could not empty its folder for the program (a read-only or full "
                 "disk, for one); %1.")
            .arg(CardSaysWhy());
    // Both values go into one arg call: with two calls, a %1 or %2 inside the file name would be
    // taken for a placeholder.
    return (writing ? T("The card answered that it could not write %1; %2.")
                    : T("The card answered that it could not make %1; %2."))
        .arg(name, CardSaysWhy());
}

QString LocalFile(const QString& path, bool video) {
    // Only the shown form is cleaned; the existence test uses the path as given.
    const QString shown = QDir::toNativeSeparators(QDir::cleanPath(path));
    // A file that exists is taken to be unreadable, since the caller could not use it; otherwise
    // it is missing, and the video flag picks the wording.
    if (QFileInfo::exists(path))
        return T("This PC cannot read %1.").arg(shown);
    return video ? T("The video %1 that the program names is missing on this PC.").arg(shown)
                 : T("%1 is missing on this PC.").arg(shown);
}

}  // namespace VLinkFault

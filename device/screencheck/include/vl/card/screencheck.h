// Whether the card can play the program in a folder: its screen file
// "config.qvx" is there, is no larger than the card reads, reads whole, and
// is for a screen the card's models drive. The file is read as a stream:
// the check holds none of it but the few values it looks at. A program that fails it would show nothing, or
// show its pictures in another screen's layout: the server refuses it before it replaces the program on show,
// and the player does not play it.
#pragma once

#include <string>

#include "vl/wire/transfer.h"

namespace Vl {

class VNodeSink;

namespace Card {

struct VScreenVerdict {
    enum Kind {
        kPlayable,
        kMissing,     // no screen file
        kDamaged,     // it cannot be read, breaks off or is not a node file
        kUnshowable,  // a screen size no card model drives, an area past it, or a program of more
                      // areas, or areas covering more, than the player shows
        kTooLarge,    // more bytes than the card reads in a screen file
    };
    Kind kind = kMissing;
    // The screen's size and device model as the file gives them (0 and
    // empty where it gives none).
    int width = 0;
    int height = 0;
    std::string model;
    // What is wrong, for a log line; empty when playable.
    std::string why;

    bool playable() const { return kind == kPlayable; }
    // A screen file that is there and whole, but that the card will not
    // play: what plays stays.
    bool refused() const { return kind == kUnshowable || kind == kTooLarge; }
};

// The most bytes of a screen file the card reads (shared with the PC).
constexpr long long kMostScreenFileBytes = Wire::kMostScreenFileBytes;

// folder: a full path on this machine (under the card root where there is one).
// also, when given, gets all the reader hands over as it goes, in the same
// pass: the player builds its tree from exactly the bytes judged.
VScreenVerdict CheckScreenFile(const std::string& folder, VNodeSink* also = nullptr);
// A received program goes in unless its screen file is one the player
// would not play. A folder without one is the sender's to make: it shows
// nothing, as it always did.
inline bool TakesProgram(const VScreenVerdict& verdict) {
    return verdict.playable() || verdict.kind == VScreenVerdict::kMissing;
}

class VStagedFolder;
// A program received into folder's staging folder (a send, a stick's copy)
// replaces the live one only when TakesProgram: refused, the staging folder
// goes and the live one stays as it was. False, with the reason logged,
// when it did not go in.
bool PutProgramInPlace(VStagedFolder& folder);

}  // namespace Card
}  // namespace Vl

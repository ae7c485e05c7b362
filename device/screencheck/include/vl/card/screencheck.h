// Whether the card can play the program in a folder: its screen file
// "config.qvx" is there, reads whole, and is for a screen the display
// hardware can take. A program that fails it would show nothing, or show
// its pictures in another screen's layout: the server refuses it before
// it replaces the program on show, and the player does not play it.
#pragma once

#include <string>

namespace Vl {
namespace Card {

struct VScreenVerdict {
    enum Kind {
        kPlayable,
        kMissing,     // no screen file
        kDamaged,     // it cannot be read, breaks off or is not a node file
        kUnshowable,  // a screen size the display hardware cannot take
    };
    Kind kind = kMissing;
    // The screen's size as the file gives it (0 where it gives none).
    int width = 0;
    int height = 0;
    // What is wrong, for a log line; empty when playable.
    std::string why;

    bool playable() const { return kind == kPlayable; }
};

// The largest width and height the display hardware's screen-size record
// holds; the smallest is 1.
constexpr int kMostScreenPixels = 0xFFFF;

// folder: a full path on this machine (under the card root where there is one).
VScreenVerdict CheckScreenFile(const std::string& folder);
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

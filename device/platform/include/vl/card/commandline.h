// The first look every card program takes at its command line, before it
// does anything else: --help prints the usage and ends the program, and so
// does an option it does not know (with the fault). Both end it before a
// platform is chosen: no command runs, no file, socket or thread is opened,
// whatever the card root, so asking a program on a PC how it is used never
// acts as a card on that PC.
#pragma once

#include <getopt.h>

#include <optional>

namespace Vl {
namespace Card {

struct VCommandLine {
    // "usage: NAME ..." and the options, one a line; ends with a newline.
    const char* usage = "";
    // The program's long options, as its getopt_long table (ended by an
    // entry without a name); null when it has none. Only the names and
    // whether each takes a value are read.
    const option* options = nullptr;
    // It also takes "--card-root DIR" (VCardRoot::ParseArgs).
    bool card_root = false;
    // It hands its arguments to a Qt GUI application, which takes options
    // of its own ("-platform NAME", "-reverse", ...): those pass.
    bool qt_gui = false;
};

// The exit status when the program ends here: 0 after --help or -h (the
// usage on standard output), 2 after an option it does not know, one whose
// value is missing or one given a value it does not take (the fault, then
// the usage, on standard error). Empty when the program goes on; argv is
// left as it was. Option names are taken whole: an abbreviation, which
// getopt_long would stretch, is unknown here ("--card" is no
// "--card-root", and a program that took it for one would run as a real
// card).
std::optional<int> CheckCommandLine(int argc, char* const* argv, const VCommandLine& line);

}  // namespace Card
}  // namespace Vl

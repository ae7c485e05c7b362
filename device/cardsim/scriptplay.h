// A card's shell script played on a simulated card instead of run on this
// machine: every command goes through the card's command runner, which
// records it and carries out the file operations that stay inside the card
// root (see commandrunner.h); nothing else runs.
//
// The shell understood: simple commands separated by newlines, ";", "&",
// "&&" and "||"; quotes, backslashes, line continuations and comments; the
// builtins cd, exit, true, false and ":"; echo with "> FILE" or ">> FILE";
// output of other commands only to /dev/null, and other descriptors than 1
// only to /dev/null or another descriptor. A script with anything else
// (variables, command substitution, pipes, input redirection, control
// structures, assignments) is refused as a whole: none of it runs.
#pragma once

#include <string>

namespace Vl {
namespace Card {

struct VScriptRun {
    bool played = false;    // false: refused, nothing ran (see why)
    int status = 0;         // the script's exit status
    bool rebooted = false;  // it ended by restarting the card
    std::string why;        // what was refused, with its line
};

// Plays the script at card path `script`, starting in its own folder.
VScriptRun PlayCardScript(const std::string& script);

}  // namespace Card
}  // namespace Vl

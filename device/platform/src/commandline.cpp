#include "vl/card/commandline.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "vl/card/log.h"

namespace Vl {
namespace Card {

namespace {

struct Known {
    const char* name;
    bool value;
};

// The options a Qt GUI application takes for itself (QGuiApplication's and
// QApplication's), each with one dash or two.
const Known kQtGuiOptions[] = {
    {"platform", true},        {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},        {"qwindowtitle", true},  {"session", true},
    {"display", true},         {"geometry", true},           {"style", true},         {"stylesheet", true},
    {"reverse", false},        {"widgetcount", false},
};

int Refuse(const char* program, const std::string& fault, const char* usage) {
    std::fprintf(stderr, "%s: %s\n%s", program, fault.c_str(), usage);
    return 2;
}

// The long option name (without its dashes and any "=value") among the
// program's own, or null.
const option* Own(const VCommandLine& line, const std::string& name) {
    for (const option* o = line.options; o && o->name; ++o)
        if (name == o->name)
            return o;
    return nullptr;
}

const Known* QtOwn(const std::string& name) {
    for (const Known& k : kQtGuiOptions)
        if (name == k.name)
            return &k;
    return nullptr;
}

}  // namespace

std::optional<int> CheckCommandLine(int argc, char* const* argv, const VCommandLine& line) {
    const char* program = argc > 0 && argv[0] ? BaseName(argv[0]) : "program";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--")
            break;  // the rest are no options
        if (arg.size() < 2 || arg[0] != '-')
            continue;  // a value of the program's own, or "-"
        if (arg == "--help" || arg == "-h") {
            std::fputs(line.usage, stdout);
            std::fflush(stdout);
            return 0;
        }
        const bool twoDashes = arg[1] == '-';
        const std::string word = arg.substr(twoDashes ? 2 : 1);
        const size_t eq = word.find('=');
        const std::string name = word.substr(0, eq);
        const std::string flag = arg.substr(0, arg.find('='));
        const bool hasValue = eq != std::string::npos;
        bool takesValue = false;
        if (line.qt_gui && QtOwn(name)) {
            takesValue = QtOwn(name)->value;
        } else if (!twoDashes) {
            return Refuse(program, "unknown option '" + arg + "'", line.usage);
        } else if (line.card_root && name == "card-root") {
            takesValue = true;
        } else if (const option* o = Own(line, name)) {
            if (o->has_arg == optional_argument)
                continue;  // its value, if any, is after '='
            takesValue = o->has_arg == required_argument;
        } else {
            return Refuse(program, "unknown option '" + arg + "'", line.usage);
        }
        if (!takesValue && hasValue)
            return Refuse(program, "option '" + flag + "' takes no value", line.usage);
        if (takesValue && !hasValue) {
            if (i + 1 >= argc)
                return Refuse(program, "option '" + arg + "' needs a value", line.usage);
            ++i;  // the value, whatever it looks like
        }
    }
    return std::nullopt;
}

}  // namespace Card
}  // namespace Vl

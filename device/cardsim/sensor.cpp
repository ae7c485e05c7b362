// vl-sensor --card-root R key N | lum N
// The remote control and the light sensor of a simulated card: one key
// press (code 1 to 26) or one light reading (level 0 to 65535) to the
// card's player. Exits 1 when the player does not listen.
#include "sensorfeed.h"

#include "vl/card/cardroot.h"
#include "vl/card/commandline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kUsage[] =
    "usage: vl-sensor --card-root DIR key 1..26 | lum 0..65535\n"
    "A remote-control key or a light-sensor reading to a simulated card's player.\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto end = Vl::Card::CheckCommandLine(argc, argv, {kUsage, nullptr, true}))
        return *end;
    Vl::Card::VCardRoot::ParseArgs(argc, argv);
    char* end = nullptr;
    const long value = argc == 3 ? std::strtol(argv[2], &end, 10) : 0;
    const bool number = end && *end == '\0' && end != argv[2];
    const bool key = argc == 3 && std::strcmp(argv[1], "key") == 0;
    const bool lum = argc == 3 && std::strcmp(argv[1], "lum") == 0;
    if (!number || (!key && !lum) || (key && (value < 1 || value > 26)) ||
        (lum && (value < 0 || value > 0xFFFF))) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (Vl::Card::VCardRoot::IsRealCard()) {
        std::fprintf(stderr, "vl-sensor: runs only for a simulated card (set --card-root)\n");
        return 2;
    }
    Vl::Card::VSimSensorFeed feed;
    const bool sent = key ? feed.PressKey(int(value)) : feed.SetLuminance(int(value));
    if (!sent) {
        std::fprintf(stderr, "vl-sensor: nobody listens on the card's sensor socket\n");
        return 1;
    }
    return 0;
}

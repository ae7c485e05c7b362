// The card's control server.
#include <getopt.h>

#include <cstdio>

#include "discovery.h"
#include "heartbeat.h"
#include "relay_client.h"
#include "serial_link.h"
#include "server.h"
#include "vl/card/cardroot.h"
#include "vl/card/log.h"
#include "vl/card/simplatform.h"

namespace {

void Usage(const char* name) {
    printf(
        "usage: %s [--card-root DIR]\n"
        "  --card-root DIR  run as a simulated card whose files live below DIR\n",
        name);
}

// False when the program should end at once (help was asked for).
bool ParseOptions(int argc, char** argv) {
    static const option kOptions[] = {
        {"card-root", required_argument, nullptr, 'r'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // options meant for others are ignored, as before
    int c;
    while ((c = getopt_long(argc, argv, "h", kOptions, nullptr)) != -1) {
        if (c == 'r') {
            Vl::Card::VCardRoot::SetRoot(optarg);
        } else if (c == 'h') {
            Usage(argv[0]);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!ParseOptions(argc, argv))
        return 0;
    setvbuf(stdout, nullptr, _IOLBF, 0);

    // The one place that tells the card from its simulation.
    const std::unique_ptr<Vl::Card::VCardPlatform> platform = Vl::Card::NewPlatformForCardRoot();
    VServerContext ctx(*platform, platform->commandRunner());
    ctx.CreateServices();
    ctx.serial->set_serial_name("/dev/ttyO0");
    if (!ctx.serial->Init()) {
        VL_LOG("serial init fail.");
        ctx.serial.reset();
        VL_LOG("init basic object fail.");
        return 0;
    }

    InitDeviceContext(ctx.relay.get());
    InitDeviceInfo(ctx.device);
    StartHeartbeat(ctx.heartbeat);
    WorkLoop(ctx);
    return 0;
}

// The card's control server.
#include <cstdio>

#include "discovery.h"
#include "heartbeat.h"
#include "relay_client.h"
#include "remote_files.h"
#include "serial_link.h"
#include "server.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandline.h"
#include "vl/card/log.h"
#include "vl/card/simplatform.h"

namespace {

const char kUsage[] =
    "usage: server [--card-root DIR]\n"
    "  --card-root DIR  run as a simulated card whose files live below DIR\n"
    "  --help           print this and end\n";

}  // namespace

int main(int argc, char** argv) {
    // A value here is the exit code of a run that ends on its command line alone, before the card
    // root is set or a device is opened.
    if (const auto end = Vl::Card::CheckCommandLine(argc, argv, {kUsage, nullptr, true}))
        return *end;
    Vl::Card::VCardRoot::ParseArgs(argc, argv);
    // Line buffering puts each finished line out at once, even when stdout is a pipe or a file.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    // The one place that tells the card from its simulation.
    const std::unique_ptr<Vl::Card::VCardPlatform> platform = Vl::Card::NewPlatformForCardRoot();
    // The context keeps references into the platform, so it is declared after it and destroyed
    // before it.
    VServerContext ctx(*platform, platform->commandRunner());
    ctx.CreateServices();
    ctx.serial->set_serial_name("/dev/ttyO0");
    if (!ctx.serial->Init()) {
        VL_LOG("serial init fail.");
        ctx.serial.reset();
        VL_LOG("init basic object fail.");
        return 0;
    }

    VRemoteFiles::DropCutTransfers();
    InitDeviceContext(ctx.relay.get());
    InitDeviceInfo(ctx.device);
    StartHeartbeat(ctx.heartbeat);
    // Needs the services and device data set up above.
    WorkLoop(ctx);
    return 0;
}

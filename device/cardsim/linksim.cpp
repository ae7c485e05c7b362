// vl-linksim [--card-root R] [--ifname NAME] EVENT...
// The kernel's link notifications for a simulated card: each EVENT ("up",
// "down", or "done" for an end-of-dump message) becomes one route netlink
// message about NAME (eth0 by default); all of them go to every link reader
// of the card in one notification, so that one read sees them together.
#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "vl/card/cardroot.h"
#include "vl/card/commandline.h"
#include "vl/card/simplatform.h"
#include "vl/wire/linkevent.h"

namespace {

const option kOptions[] = {{"ifname", required_argument, nullptr, 'i'}, {nullptr, 0, nullptr, 0}};
const char kUsage[] =
    "usage: vl-linksim --card-root DIR [--ifname NAME] up|down|done...\n"
    "Link notifications to every link reader of a simulated card, all in one.\n"
    "  --ifname NAME  the interface they are about (eth0)\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto end = Vl::Card::CheckCommandLine(argc, argv, {kUsage, kOptions, true}))
        return *end;
    Vl::Card::VCardRoot::ParseArgs(argc, argv);
    std::string ifname = "eth0";
    bool usage = false;
    for (int c; !usage && (c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
        if (c == 'i')
            ifname = optarg;
        else
            usage = true;
    }
    std::vector<uint8_t> notification;
    for (int i = optind; i < argc && !usage; ++i) {
        Vl::Wire::LinkMessage m;
        m.ifname = ifname;
        m.ifindex = 2;
        if (std::strcmp(argv[i], "up") == 0)
            m.flags = Vl::Wire::kLinkLowerUp | 0x1;  // carrier and administratively up
        else if (std::strcmp(argv[i], "down") == 0)
            m.flags = 0x1;
        else if (std::strcmp(argv[i], "done") == 0)
            m.type = Vl::Wire::kNetlinkDone;
        else
            usage = true;
        const std::vector<uint8_t> bytes = m.Encode();
        notification.insert(notification.end(), bytes.begin(), bytes.end());
    }
    if (usage || notification.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (Vl::Card::VCardRoot::IsRealCard()) {
        std::fprintf(stderr, "vl-linksim: runs only for a simulated card (set --card-root)\n");
        return 2;
    }
    const int reached = Vl::Card::SendLinkNotification(notification.data(), notification.size());
    std::printf("%d\n", reached);
    return reached > 0 ? 0 : 1;
}

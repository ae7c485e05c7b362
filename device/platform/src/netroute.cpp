/*
 * Checks links, routes and processes by running system commands and reading their output.
 * RouteOverPpp makes the far end of ppp0 the default gateway and takes over the name servers that
 * came with the connection.
 */
#include "vl/card/netroute.h"

#include <arpa/inet.h>

#include <sstream>

#include "vl/card/backends.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/log.h"

namespace Vl {
namespace Card {

// Only a plain "no" from ethtool means no link. If the command can't run or doesn't say, the link
// is taken to be there.
bool LinkDetected(const std::string& interface) {
    std::string out;
    if (VCommandRunner::instance().RunCapture({"ethtool", interface}, &out) < 0)
        return true;
    return out.find("Link detected: no") == std::string::npos;
}

// Returns false, with nothing changed, while ppp0 has no peer address. Otherwise returns true,
// whatever the commands answer.
bool RouteOverPpp(VCardBackends& backends, bool stopPpp) {
    uint32_t peer = 0;
    if (!backends.PeerAddress("ppp0", &peer))
        return false;
    in_addr a;
    // The peer address comes in host order, while in_addr wants network order.
    a.s_addr = htonl(peer);
    const std::string gateway = inet_ntoa(a);
    VL_LOG("ppp0 gateway = [%s]%s", gateway.c_str(), stopPpp ? ", pppd stopped" : "");
    VCommandRunner& run = VCommandRunner::instance();
    // The old default route goes first, so that it doesn't compete with the new one.
    run.Run({"route", "delete", "default"});
    run.Run({"route", "add", "default", "gw", gateway});
    std::string resolv;
    if (ReadWholeFile(VCardRoot::Path("/etc/ppp/resolv.conf"), &resolv))
        WriteFileAtomic(VCardRoot::Path("/var/run/resolv.conf"), resolv);
    if (stopPpp)
        run.Run({"killall", "pppd"});
    return true;
}

int ProcessCount(const std::string& name) {
    std::string out;
    if (VCommandRunner::instance().RunCapture({"ps", "-o", "comm"}, &out) < 0)
        return 0;
    std::istringstream lines(out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        const size_t b = line.find_first_not_of(" \t");
        const size_t e = line.find_last_not_of(" \t\r");
        // Compares the whole trimmed line: "pppd " counts for pppd, "pppd-x" does not. The test
        // for npos keeps blank lines away from compare().
        count += b != std::string::npos && line.compare(b, e - b + 1, name) == 0;
    }
    return count;
}

}  // namespace Card
}  // namespace Vl

// Routing between the card's Ethernet port and its 3G link (ppp0), shared by
// the server's link monitor, its 3G service and the modem watchdog. Every
// command goes through the command runner.
#pragma once

#include <string>

namespace Vl {
namespace Card {

class VCardBackends;

// False only when "ethtool <interface>" reports "Link detected: no"; a tool
// that cannot run counts as a link.
bool LinkDetected(const std::string& interface);

// Makes ppp0's peer the default route and takes the mobile link's resolver
// file; with stopPpp also stops pppd. False (nothing run) without ppp0.
bool RouteOverPpp(VCardBackends& backends, bool stopPpp);

// How many processes named name run, counted from `ps -o comm` (one
// command name a line).
int ProcessCount(const std::string& name);

}  // namespace Card
}  // namespace Vl

/*
 * Answers questions about the card's network and stick by passing them to the given backends; only
 * the fixed-address check reads a file itself, below the card root.
 */
#include "system_env.h"

#include <fstream>
#include <string>

#include "vl/card/backends.h"
#include "vl/card/cardroot.h"
#include "vl/card/log.h"
#include "vl/card/stickspace.h"

using Vl::Card::VCardRoot;

int GetLocalIPAddress(Vl::Card::VCardBackends& backends, const char* name) {
    return backends.netInterface().Address(name);
}

int GetLocalMac(Vl::Card::VCardBackends& backends, const char* name, unsigned char buff[6]) {
    return backends.netInterface().Mac(name, buff) ? 1 : 0;
}

uint32_t GetLocalMask(Vl::Card::VCardBackends& backends, const char* name) {
    return backends.netInterface().Mask(name);
}

uint32_t GetGateway(Vl::Card::VCardBackends& backends, const char* name) {
    return backends.netInterface().Gateway(name);
}

int CheckIsFixedIPAddress() {
    std::ifstream in(VCardRoot::Path("/etc/network/interfaces"));
    // An unreadable file gives the same 0 as an address that is not static.
    if (!in)
        return 0;
    static const char prefix[] = "iface eth0 inet ";
    std::string line;
    while (std::getline(in, line)) {
        // The prefix test must come first: it proves the line has at least 16 characters, and
        // compare throws when its start lies past the end. An indented line does not match.
        if (line.compare(0, sizeof prefix - 1, prefix) == 0 &&
            line.compare(sizeof prefix - 1, 6, "static") == 0)
            return 1;
    }
    return 0;
}

int CheckIsUDiskCard(Vl::Card::VCardBackends& backends) {
    VL_LOG("%s", "");
    return Vl::Card::UsableStickKiB(backends);
}

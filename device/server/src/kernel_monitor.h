// Kernel event sockets of the loop: network links and the display tick.
#pragma once

#include "server.h"

// What one read of link notifications says about the card's own link.
enum LinkVerdict {
    kLinkDown = 0,
    kLinkUp = 1,
    kLinkError = -1,  // nothing readable, or an error or end-of-dump message
    kLinkOther = -2,  // only other links (ppp0, ...): no verdict
};

int BuildNetlinkSocket(VServerContext& ctx);
int ParseNetlinkEvent(VServerContext& ctx, int fd);
// Link flag, player, PC sessions, DHCP and the take-over timer after a verdict.
void ReactToNetlinkEvent(VServerContext& ctx, int result);
int InitTick();
// 1 when a display tick completes another second of the server's clock, 0
// for other messages, -1 when nothing could be read.
int ReadTick(VServerContext& ctx, int fd);
// One readable tick message: a restart that is due happens, and the tick
// table runs when a second is complete.
void ServeTick(VServerContext& ctx, int fd);

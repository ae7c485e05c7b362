// Kernel event sockets of the loop: network links and the display tick.
#pragma once

#include "server.h"

int BuildNetlinkSocket(VServerContext& ctx);
int ParseNetlinkEvent(VServerContext& ctx, int fd);
void ReactToNetlinkEvent(int result);
int InitTick();
// 1 when a display tick completes another second of the server's clock, 0
// for other messages, -1 when nothing could be read.
int ReadTick(VServerContext& ctx, int fd);

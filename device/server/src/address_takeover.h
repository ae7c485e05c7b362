// Address take-over for a card without an address.
#pragma once

#include "server.h"

void SetLOAddress();
void SetUDPPacketAddress(VServerContext& ctx);
void DelaySnicker(VServerContext& ctx);
int BuildSnicker();
int DisposeSnickerPacket(int fd);

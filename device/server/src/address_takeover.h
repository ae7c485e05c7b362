// Address take-over for a card without an address.
#pragma once

void SetLOAddress();
void SetUDPPacketAddress();
void DelaySnicker();
int BuildSnicker();
int DisposeSnickerPacket(int fd);

// Kernel event sockets of the loop: route netlink (links) and the display
// tick.
#pragma once

int BuildNetlinkSocket();
int ParseNetlinkEvent(int fd);
void ReactToNetlinkEvent(int result);
int InitTick();
int ReadTick(int fd);

// Discovery: the device record, the UDP search and device commands, and
// the switch between a fixed and a DHCP address.
#pragma once

#include "server.h"
#include "vl/wire/search.h"

void InitDeviceInfo();
void getScreenSize(int* width, int* height);
void DisposeUdpPacket(int fd);
void DisposeUdpPacketInFixed(int fd);
// 1 when the request repeats the last one applied (which is then
// forgotten), 0 otherwise.
int UpdateSystemIP(const Vl::Wire::VUpdateLocalIP* p);
void WriteCustomPortToFile(int port);

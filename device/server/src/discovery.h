// Discovery: the device record, answers to searches and device commands on
// the UDP ports, and moving eth0 between a fixed address and DHCP.
#pragma once

#include "server.h"
#include "vl/wire/search.h"

// The fields of the record that come from the card's files.
void InitDeviceInfo(Vl::Wire::VDevice& device);
void getScreenSize(int* width, int* height);
void DisposeUdpPacket(VServerContext& ctx, int fd);
void DisposeUdpPacketInFixed(VServerContext& ctx, int fd);
// A PC repeats an address change until the card echoes it: 1 tells that
// this request is the repeat of the one just applied (the card then
// forgets it, so a third copy applies again), 0 that it was applied now.
int UpdateSystemIP(VServerContext& ctx, const Vl::Wire::VUpdateLocalIP* p);
void WriteCustomPortToFile(int port);

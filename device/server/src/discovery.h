// Discovery: the device record, answers to searches and device commands on
// the UDP ports, and moving eth0 between a fixed address and DHCP.
#pragma once

#include <functional>

#include "server.h"
#include "vl/wire/search.h"

// The fields of the record that come from the card's files.
void InitDeviceInfo(Vl::Wire::VDevice& device);
void getScreenSize(int* width, int* height);
void DisposeUdpPacket(VServerContext& ctx, int fd);
void DisposeUdpPacketInFixed(VServerContext& ctx, int fd);
// A PC repeats an address change until the card echoes it. The change is
// written and applied on the disk worker; answer runs on the loop for the
// repeat of the change just asked for, once that change is done, with 0 when
// the card took it (the echo) or the AddressFault why not; the card then
// forgets it, so a third copy applies again.
void UpdateSystemIP(VServerContext& ctx, const Vl::Wire::VUpdateLocalIP& p,
                    std::function<void(uint32_t fault)> answer);
void WriteCustomPortToFile(int port);

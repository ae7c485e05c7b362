// Address take-over for a card without an address: the PC's search
// broadcast, read raw, names its subnet; ARP probes find a free address in
// it for the card's interface.
#pragma once

#include <cstdint>

#include "server.h"

void SetLOAddress(Vl::Card::VCommandRunner& run);
// Both in network byte order.
void SetLocalAddress(Vl::Card::VCommandRunner& run, uint32_t addr, uint32_t mask);
void SetUDPPacketAddress(VServerContext& ctx);
void DelaySnicker(VServerContext& ctx);
int BuildSnicker(VServerContext& ctx);
// 0 when an address was taken (the caller closes fd), 1 otherwise.
int DisposeSnickerPacket(VServerContext& ctx, int fd);
// A free address of the PC's subnet (first octet most significant), or 0.
uint32_t GetOneIp(VServerContext& ctx, uint32_t ip, uint32_t mask);
// A subnet the card may search: a contiguous mask of /8 to /30 and a
// unicast host address inside it.
bool IsUsableSubnet(uint32_t ip, uint32_t mask);

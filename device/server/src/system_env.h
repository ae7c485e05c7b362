// Queries of the card's system environment.
#pragma once

#include <cstdint>
#include <string>

namespace Vl {
namespace Card {
class VCardBackends;
}
}  // namespace Vl

// The card's interface through the backends: the kernel's on a card, the
// settings' on a simulated one.
int GetLocalIPAddress(Vl::Card::VCardBackends& backends,
                      const char* name);  // network order; 0 none; -1 error
int GetLocalMac(Vl::Card::VCardBackends& backends, const char* name, unsigned char buff[6]);
uint32_t GetLocalMask(Vl::Card::VCardBackends& backends, const char* name);  // first octet most significant
uint32_t GetGateway(Vl::Card::VCardBackends& backends, const char* name);
int CheckIsFixedIPAddress();

// Usable stick space in KiB, 0 when no stick takes programs (vl/card/stickspace.h).
int CheckIsUDiskCard(Vl::Card::VCardBackends& backends);

// The kernel's display tick and test key (netlink protocol 28, group 1).
//
// On a real card OpenTickSocket() is that netlink socket. With any other card
// root it is a Unix datagram socket in "<root>/run/vltick/", and the tick
// simulator (vl-ticksim) or SendTickMessage() delivers the same 24-byte
// messages to every socket there.
#pragma once

#include <cstdint>
#include <string>

#include "vl/wire/tick.h"

namespace Vl {
namespace Card {

using Wire::kTickCodeDisplay;
using Wire::kTickCodeTestKey;
using Wire::TickCode;
constexpr size_t kTickMessageSize = Wire::kTickMessageLength;

// Builds a TickMessage: netlink header (length 24, zeros), code, value.
void BuildTickMessage(int32_t code, int32_t value, uint8_t out[kTickMessageSize]);

// A socket to read TickMessages from (one datagram per message), -1 on failure.
int OpenTickSocket();
void CloseTickSocket(int fd);

// Simulated cards only: sends raw bytes to every subscriber of the card root.
// Returns the number of subscribers reached.
int SendTickDatagram(const void* data, size_t len);
int SendTickMessage(int32_t code, int32_t value);

}  // namespace Card
}  // namespace Vl

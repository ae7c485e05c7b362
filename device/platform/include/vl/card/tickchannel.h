// Where the display tick and the test key come from. A real card's kernel
// driver multicasts them on a netlink group; a simulated card has no driver,
// so every reader binds a Unix datagram socket in "<root>/run/vltick/" and
// the tick simulator (vl-ticksim) or SendTickMessage() writes to all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vl/wire/tick.h"

namespace Vl {
namespace Card {

using Wire::kTickCodeDisplay;
using Wire::kTickCodeTestKey;
using Wire::TickCode;
constexpr size_t kTickMessageSize = Wire::kTickMessageLength;

class VTickSource {
public:
    virtual ~VTickSource() = default;

    // A socket that yields one message per datagram; -1 on failure.
    virtual int Open() = 0;
    virtual void Close(int fd) = 0;
    // Hands raw bytes to every reader; the number reached. Nothing to do
    // where the kernel is the sender.
    virtual int Send(const void* data, size_t len) = 0;

    // This process's source, picked on first use from the card root.
    static VTickSource& Get();
};

// Shorthands for VTickSource::Get().
void BuildTickMessage(int32_t code, int32_t value, uint8_t out[kTickMessageSize]);
int OpenTickSocket();
void CloseTickSocket(int fd);
int SendTickDatagram(const void* data, size_t len);
int SendTickMessage(int32_t code, int32_t value);

}  // namespace Card
}  // namespace Vl

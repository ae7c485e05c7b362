// Where the display tick and the test key come from. A real card's kernel
// driver multicasts them on a netlink group; a simulated card has no driver,
// so every reader binds a Unix datagram socket in "<root>/run/vltick/" and
// the tick simulator (vl-ticksim) or SendTickMessage() writes to all of them.
// The platform object picks one (VTickSource::Use).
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

    // This process's source: the one the platform object chose; until then
    // one that opens nothing and reaches nobody.
    static VTickSource& Get();
    static void Use(VTickSource* source);
};

// The card's driver: its netlink group.
VTickSource& KernelTickSource();

// Shorthands for VTickSource::Get().
void BuildTickMessage(int32_t code, int32_t value, uint8_t out[kTickMessageSize]);
int OpenTickSocket();
void CloseTickSocket(int fd);
int SendTickDatagram(const void* data, size_t len);
int SendTickMessage(int32_t code, int32_t value);

}  // namespace Card
}  // namespace Vl

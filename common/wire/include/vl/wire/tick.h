// The tick driver's datagram: a 16-byte netlink header, then the event code
// and its value. Only the header's length word is ever filled in by us; the
// readers never look at the header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Vl {
namespace Wire {

enum TickCode : int32_t { kTickCodeTestKey = 97, kTickCodeDisplay = 98 };

constexpr size_t kTickMessageLength = 24;
// Readers take no more of one datagram than this.
constexpr size_t kTickReadLimit = 128;

struct TickMessage {
    int32_t code = 0;
    int32_t value = 0;  // 1 when the event happened; readers drop anything else

    std::array<uint8_t, kTickMessageLength> Encode() const;
    // False for a datagram too short to hold code and value; trailing bytes
    // are allowed.
    static bool Decode(const uint8_t* data, size_t len, TickMessage* out);
};

}  // namespace Wire
}  // namespace Vl

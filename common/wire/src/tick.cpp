/*
 * Packs and unpacks a fixed-length message with its own length in the first word, code at byte 16
 * and value at 20, the bytes between staying zero. Decode checks the buffer size but not the
 * length word.
 */
#include "vl/wire/tick.h"

#include "vl/wire/bytes.h"

namespace Vl {
namespace Wire {

std::array<uint8_t, kTickMessageLength> TickMessage::Encode() const {
    std::array<uint8_t, kTickMessageLength> out{};
    PutU32(&out[0], uint32_t(kTickMessageLength));
    PutU32(&out[16], uint32_t(code));
    PutU32(&out[20], uint32_t(value));
    return out;
}

bool TickMessage::Decode(const uint8_t* data, size_t len, TickMessage* out) {
    if (len < kTickMessageLength)
        return false;
    out->code = GetS32(data + 16);
    out->value = GetS32(data + 20);
    return true;
}

}  // namespace Wire
}  // namespace Vl

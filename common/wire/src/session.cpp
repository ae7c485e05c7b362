/*
 * Builds and parses the messages that open a session and the prefix that frames later ones. The
 * first four bytes hold a total length that counts itself, so a reader can call PeekSessionLength,
 * gather that many bytes, then decode. Log-in messages have one fixed length, while
 * WrapSessionMessage adds the inner size to that of the prefix.
 */
#include "vl/wire/session.h"

#include "vl/wire/bytes.h"

namespace Vl {
namespace Wire {

std::array<uint8_t, kSessionLogInLength> EncodeSessionLogIn(uint32_t sub_type) {
    std::array<uint8_t, kSessionLogInLength> out{};
    PutU32(out.data(), kSessionLogInLength);
    PutU32(out.data() + 4, sub_type);
    return out;
}

bool DecodeSessionLogIn(const uint8_t* data, size_t len, uint32_t* sub_type) {
    // Extra bytes after the message are tolerated, but the length word must match exactly.
    if (len < kSessionLogInLength || GetU32(data) != kSessionLogInLength)
        return false;
    // A null pointer asks for the validity check alone.
    if (sub_type)
        *sub_type = GetU32(data + 4);
    return true;
}

std::array<uint8_t, kSessionLogInLength> EncodeSessionLogInBack(uint8_t status) {
    std::array<uint8_t, kSessionLogInLength> out{};
    PutU32(out.data(), kSessionLogInLength);
    // The status is a single byte; whatever follows it stays zero from the initialiser.
    out[4] = status;
    return out;
}

bool DecodeSessionLogInBack(const uint8_t* data, size_t len, uint8_t* status) {
    if (len < kSessionLogInLength || GetU32(data) != kSessionLogInLength)
        return false;
    if (status)
        *status = data[4];
    return true;
}

std::array<uint8_t, kSessionPrefixLength> EncodeSessionPrefix(uint32_t sub_type, size_t n) {
    std::array<uint8_t, kSessionPrefixLength> out{};
    // The sum must fit in 32 bits, as the cast drops higher bits.
    PutU32(out.data(), uint32_t(kSessionPrefixLength + n));
    PutU32(out.data() + 4, sub_type);
    return out;
}

bool PeekSessionLength(const uint8_t* data, size_t len, uint32_t* length) {
    if (len < 4)
        return false;
    *length = GetU32(data);
    return true;
}

bool DecodeSessionPrefix(const uint8_t* data, size_t len, uint32_t* length, uint32_t* sub_type) {
    if (len < kSessionPrefixLength)
        return false;
    *length = GetU32(data);
    *sub_type = GetU32(data + 4);
    return true;
}

std::vector<uint8_t> WrapSessionMessage(uint32_t sub_type, const uint8_t* inner, size_t n) {
    std::vector<uint8_t> out(kSessionPrefixLength + n);
    const auto prefix = EncodeSessionPrefix(sub_type, n);
    std::memcpy(out.data(), prefix.data(), prefix.size());
    // With n at 0, inner may be null because it is not touched.
    if (n)
        std::memcpy(out.data() + kSessionPrefixLength, inner, n);
    return out;
}

}  // namespace Wire
}  // namespace Vl

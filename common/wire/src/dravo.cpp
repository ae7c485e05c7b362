/*
 * Builds and parses messages of little-endian words in two sizes: length, kind and code, with a
 * value only in the long one.
 */
#include "vl/wire/dravo.h"

#include "vl/wire/bytes.h"

namespace Vl {
namespace Wire {

DravoMessage DravoMessage::Short(uint32_t code) {
    DravoMessage m;
    m.code = code;
    return m;
}

DravoMessage DravoMessage::WithValue(uint32_t code, uint32_t value) {
    DravoMessage m;
    m.length = kDravoLongLength;
    m.code = code;
    m.value = value;
    return m;
}

std::vector<uint8_t> DravoMessage::Encode() const {
    // The length field picks one of just two buffer sizes but is itself written unchanged.
    std::vector<uint8_t> out(length >= kDravoLongLength ? kDravoLongLength : kDravoShortLength, 0);
    PutU32(&out[0], length);
    PutU32(&out[4], kind);
    PutU32(&out[8], code);
    if (out.size() == kDravoLongLength)
        PutU32(&out[12], value);
    return out;
}

bool DravoMessage::PeekLength(const uint8_t* data, size_t len, uint32_t* length) {
    if (len < 4)
        return false;
    *length = GetU32(data);
    return true;
}

bool DravoMessage::Decode(const uint8_t* data, size_t len, DravoMessage* out) {
    if (len < kDravoShortLength)
        return false;
    out->length = GetU32(data);
    out->kind = GetU32(data + 4);
    out->code = GetU32(data + 8);
    // The value counts only when both the declared length and the bytes received cover it;
    // otherwise it is set to 0, so no earlier value stays in *out.
    out->value = (out->length >= kDravoLongLength && len >= kDravoLongLength) ? GetU32(data + 12) : 0;
    return true;
}

}  // namespace Wire
}  // namespace Vl

/*
 * Packs and unpacks the FPGA image header: two single bytes, then a 16-bit minor number and a
 * 32-bit length, both little-endian.
 */
#include "vl/wire/fpgaimage.h"

#include "vl/wire/bytes.h"

namespace Vl {
namespace Wire {

std::array<uint8_t, kFpgaImageHeaderLength> FpgaImageHeader::Encode() const {
    std::array<uint8_t, kFpgaImageHeaderLength> out{};
    out[0] = id;
    out[1] = major;
    PutU16(&out[2], minor);
    PutU32(&out[4], length);
    return out;
}

// Fewer bytes than the header return false and leave *out untouched.
bool FpgaImageHeader::Decode(const uint8_t* data, size_t len, FpgaImageHeader* out) {
    if (len < kFpgaImageHeaderLength)
        return false;
    out->id = data[0];
    out->major = data[1];
    out->minor = GetU16(data + 2);
    out->length = GetU32(data + 4);
    return true;
}

}  // namespace Wire
}  // namespace Vl

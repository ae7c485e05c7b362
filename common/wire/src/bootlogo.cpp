/*
 * Builds the boot logo block, a header followed by 32-bit pixels, and reads that header's size
 * fields back.
 */
#include "vl/wire/bootlogo.h"

#include "vl/wire/bytes.h"

namespace Vl {
namespace Wire {

std::vector<uint8_t> EncodeBootLogo(uint16_t width, uint16_t height, const uint32_t* argb_rows) {
    const size_t pixels = size_t(width) * height;
    std::vector<uint8_t> out(kBootLogoHeaderLength + 4 * pixels);
    std::memcpy(out.data(), "logo", 4);
    PutU16(&out[4], height);
    PutU16(&out[6], width);
    PutU32(&out[8], uint32_t(4 * pixels));
    uint8_t* p = out.data() + kBootLogoHeaderLength;
    // Pixels go out column by column, each from the bottom row up: with width 2 and height 3 the
    // source indexes run 4, 2, 0, 5, 3, 1.
    for (size_t x = 0; x < width; ++x)
        for (size_t y = height; y-- > 0; p += 4)
            PutU32(p, argb_rows[y * width + x]);
    return out;
}

bool DecodeBootLogoHeader(const uint8_t* data, size_t len, BootLogoHeader* out) {
    if (len < kBootLogoHeaderLength)
        return false;
    out->height = GetU16(data + 4);
    out->width = GetU16(data + 6);
    out->length = GetU32(data + 8);
    return true;
}

}  // namespace Wire
}  // namespace Vl

// disp.bin, the boot logo: "logo", u16 height, u16 width, u32 pixel byte
// count, then one u32 ARGB per pixel, column by column from the left, each
// column from the bottom row up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vl {
namespace Wire {

constexpr size_t kBootLogoHeaderLength = 12;

struct BootLogoHeader {
    uint16_t height = 0;
    uint16_t width = 0;
    uint32_t length = 0;  // pixel bytes that follow the header
};

// The whole file for a width x height picture given as ARGB values row by
// row from the top (the way an image holds them).
std::vector<uint8_t> EncodeBootLogo(uint16_t width, uint16_t height, const uint32_t* argb_rows);

// The 12-byte header; false when fewer bytes are given. The card reads only
// the header and compares the size, so neither the tag nor the length word is
// held against anything here.
bool DecodeBootLogoHeader(const uint8_t* data, size_t len, BootLogoHeader* out);

}  // namespace Wire
}  // namespace Vl

// Header of the FPGA image file: the image data follows from byte 8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Vl {
namespace Wire {

constexpr size_t kFpgaImageHeaderLength = 8;

struct FpgaImageHeader {
    uint8_t id = 0;
    uint8_t major = 0;
    uint16_t minor = 0;
    uint32_t length = 0;  // bytes of image data

    // The version as the device record carries it: bytes 1 to 3 of the file,
    // major in the low byte.
    uint32_t VersionWord() const { return uint32_t(major) | (uint32_t(minor) << 8); }

    std::array<uint8_t, kFpgaImageHeaderLength> Encode() const;
    // False when fewer than 8 bytes are given. The length word is not held
    // against the file: the loader copies what is there.
    static bool Decode(const uint8_t* data, size_t len, FpgaImageHeader* out);
};

}  // namespace Wire
}  // namespace Vl

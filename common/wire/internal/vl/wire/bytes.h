// Little-endian, unaligned reads and writes of the wire records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace Vl {
namespace Wire {

inline void PutU8(uint8_t* p, uint8_t v) { p[0] = v; }
inline void PutU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t GetS32(const uint8_t* p) { return int32_t(GetU32(p)); }
inline int16_t GetS16(const uint8_t* p) { return int16_t(GetU16(p)); }

// Copies text into a fixed field of n bytes: at most n bytes, NUL-padded
// (no terminator when the text fills the field).
inline void PutText(uint8_t* p, size_t n, const std::string& text) {
    std::memset(p, 0, n);
    std::memcpy(p, text.data(), text.size() < n ? text.size() : n);
}
// Reads a fixed text field of n bytes up to its first NUL (or all n bytes).
inline std::string GetText(const uint8_t* p, size_t n) {
    size_t len = 0;
    while (len < n && p[len] != 0)
        ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

}  // namespace Wire
}  // namespace Vl

// A bounds-checked little-endian reader over one record's bytes. Fields are
// read at their offsets; a field that does not lie wholly inside the bytes
// reads as 0 (or empty) and marks the reader as failed, so a decoder reads
// its fields and asks ok() once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vl {
namespace Wire {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

    size_t size() const { return size_; }
    bool ok() const { return ok_; }
    // n bytes from at lie inside.
    bool Has(size_t at, size_t n) const { return at <= size_ && n <= size_ - at; }

    uint8_t U8(size_t at) { return Has(at, 1) ? data_[at] : Fail<uint8_t>(); }
    uint16_t U16(size_t at) { return uint16_t(Le(at, 2)); }
    uint32_t U32(size_t at) { return uint32_t(Le(at, 4)); }
    uint64_t U64(size_t at) { return Le(at, 8); }
    int16_t S16(size_t at) { return int16_t(U16(at)); }
    int32_t S32(size_t at) { return int32_t(U32(at)); }
    int64_t S64(size_t at) { return int64_t(U64(at)); }
    // The n bytes from at, or null.
    const uint8_t* Bytes(size_t at, size_t n) { return Has(at, n) ? data_ + at : Fail<const uint8_t*>(); }
    // A text field of up to n bytes from at, ending at its first NUL or at
    // the end of the field or of the bytes, whichever comes first.
    std::string Text(size_t at, size_t n) {
        if (at > size_)
            return Fail<std::string>();
        const size_t room = n < size_ - at ? n : size_ - at;
        size_t len = 0;
        while (len < room && data_[at + len] != 0)
            ++len;
        return std::string(reinterpret_cast<const char*>(data_ + at), len);
    }

private:
    template <class T>
    T Fail() {
        ok_ = false;
        return T();
    }
    uint64_t Le(size_t at, size_t n) {
        if (!Has(at, n))
            return Fail<uint64_t>();
        uint64_t v = 0;
        for (size_t i = n; i-- > 0;)
            v = v << 8 | data_[at + i];
        return v;
    }

    const uint8_t* data_;
    size_t size_;
    bool ok_ = true;
};

}  // namespace Wire
}  // namespace Vl

/*
 * Turns screen test commands into big-endian blocks and back, and cuts such blocks out of a byte
 * stream. A block is a 4-byte type followed by fields that depend on it, so Encode, Decode and
 * ScreenTestBlockLength must agree on the layout of each type. With ScreenTestFramer the caller
 * feeds bytes as they come, calls Next until it returns false, and can decode each block it gets.
 */
#include "vl/wire/screentest.h"

namespace Vl {
namespace Wire {

namespace {

void PutBe32(std::vector<uint8_t>* out, int32_t v) {
    const uint32_t u = uint32_t(v);
    out->push_back(uint8_t(u >> 24));
    out->push_back(uint8_t(u >> 16));
    out->push_back(uint8_t(u >> 8));
    out->push_back(uint8_t(u));
}

int32_t GetBe32(const uint8_t* p) {
    // Each byte is widened to unsigned first, so shifting a high top byte does not overflow a
    // signed int.
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
}

// Reads fields in order; once the data runs out every further field is 0,
// as a short block is still acted on.
class FieldReader {
public:
    FieldReader(const uint8_t* data, size_t len) : data_(data), len_(len) {}
    int32_t Int() {
        // pos_ never passes len_, so the subtraction cannot wrap. One to three leftover bytes are
        // dropped, and later fields of either kind then read as zero or false.
        if (len_ - pos_ < 4) {
            pos_ = len_;
            return 0;
        }
        const int32_t v = GetBe32(data_ + pos_);
        pos_ += 4;
        return v;
    }
    bool Bool() {
        if (pos_ >= len_)
            return false;
        return data_[pos_++] != 0;
    }

private:
    const uint8_t* data_;
    size_t len_;
    size_t pos_ = 0;
};

}  // namespace

std::vector<uint8_t> ScreenTestBlock::Encode() const {
    std::vector<uint8_t> out;
    // The grid block is the longest written here: the type and eight values, 4 + 8 * 4 = 36 bytes.
    out.reserve(kScreenTestGrid);
    PutBe32(&out, type);
    switch (type) {
    case kGrayTest:
        // This byte decides what follows: two sizes for 13 bytes in all, or three colours for 17.
        out.push_back(gray_auto ? 1 : 0);
        if (gray_auto) {
            PutBe32(&out, width);
            PutBe32(&out, height);
        } else {
            PutBe32(&out, red);
            PutBe32(&out, green);
            PutBe32(&out, blue);
        }
        break;
    case kColorBand:
        PutBe32(&out, width);
        PutBe32(&out, height);
        break;
    case kGridTest:
        for (int32_t v : {red, green, blue, color_mode, space, time, flags, back_color})
            PutBe32(&out, v);
        break;
    default:
        break;
    }
    return out;
}

ScreenTestBlock ScreenTestBlock::Decode(const uint8_t* data, size_t len) {
    FieldReader in(data, len);
    // Fields that the type does not carry keep the defaults of ScreenTestBlock.
    ScreenTestBlock b;
    b.type = in.Int();
    switch (b.type) {
    case kGrayTest:
        b.gray_auto = in.Bool();
        if (b.gray_auto) {
            b.width = in.Int();
            b.height = in.Int();
        } else {
            b.red = in.Int();
            b.green = in.Int();
            b.blue = in.Int();
        }
        break;
    case kColorBand:
        b.width = in.Int();
        b.height = in.Int();
        break;
    case kGridTest:
        // The order must match the list in Encode, since nothing on the wire names the fields.
        for (int32_t* f :
             {&b.red, &b.green, &b.blue, &b.color_mode, &b.space, &b.time, &b.flags, &b.back_color})
            *f = in.Int();
        break;
    default:
        break;
    }
    return b;
}

// Gives the length of the block at the start of data, or 0 while more bytes are needed.
size_t ScreenTestBlockLength(const uint8_t* data, size_t len) {
    if (len < kScreenTestTypeOnly)
        return 0;
    size_t need = 0;
    switch (GetBe32(data)) {
    case kGrayTest:
        // The length of a gray block depends on the byte after the type, so that must have arrived
        // first.
        if (len < kScreenTestTypeOnly + 1)
            return 0;
        need = data[kScreenTestTypeOnly] != 0 ? kScreenTestGrayAuto : kScreenTestGrayFixed;
        break;
    case kColorBand:
        need = kScreenTestBand;
        break;
    case kGridTest:
        need = kScreenTestGrid;
        break;
    case kMultiPointsTest:
    case kPause:
    case kBegin:
    case kExit:
        need = kScreenTestTypeOnly;
        break;
    default:
        // An unknown type has no known length, so everything received so far is taken as one
        // block. Types without fields are therefore listed above by name.
        return len;
    }
    return len >= need ? need : 0;
}

void ScreenTestFramer::Feed(const uint8_t* data, size_t len) {
    buffer_.insert(buffer_.end(), data, data + len);
}

// Removes one whole block from the front of the buffer. On false *block is untouched and the bytes
// wait for the next Feed.
bool ScreenTestFramer::Next(std::vector<uint8_t>* block) {
    const size_t n = ScreenTestBlockLength(buffer_.data(), buffer_.size());
    if (n == 0)
        return false;
    block->assign(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(n));
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(n));
    return true;
}

// Hands over the bytes that have not formed a block and leaves the framer empty for new input.
std::vector<uint8_t> ScreenTestFramer::TakeRest() {
    std::vector<uint8_t> rest;
    rest.swap(buffer_);
    return rest;
}

}  // namespace Wire
}  // namespace Vl

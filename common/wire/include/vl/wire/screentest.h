// Screen-test blocks: the PC dialog drives the card's test patterns with
// these on their own TCP connection, and the card's engine builds the same
// blocks for its own key-driven sequence. Fields are big-endian int32 and a
// one-byte bool; a block has no length word, so its type fixes its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vl {
namespace Wire {

enum ScreenTestType : int32_t {
    kGrayTest = 0,
    kColorBand = 1,
    kGridTest = 2,
    kMultiPointsTest = 3,
    kPause = 4,
    kBegin = 5,
    kExit = 6,
};

constexpr size_t kScreenTestTypeOnly = 4;
constexpr size_t kScreenTestGrayAuto = 13;
constexpr size_t kScreenTestGrayFixed = 17;
constexpr size_t kScreenTestBand = 12;
constexpr size_t kScreenTestGrid = 36;

// Grid line flags.
constexpr int32_t kGridHorizontal = 0x02;
constexpr int32_t kGridVertical = 0x04;
constexpr int32_t kGridLeftBias = 0x08;
constexpr int32_t kGridRightBias = 0x10;

// Colour word 0x00BBGGRR.
inline int32_t PackTestColor(uint8_t red, uint8_t green, uint8_t blue) {
    return int32_t(uint32_t(red) | uint32_t(green) << 8 | uint32_t(blue) << 16);
}
inline uint8_t TestColorRed(int32_t word) { return uint8_t(word & 0xFF); }
inline uint8_t TestColorGreen(int32_t word) { return uint8_t((word >> 8) & 0xFF); }
inline uint8_t TestColorBlue(int32_t word) { return uint8_t((word >> 16) & 0xFF); }

struct ScreenTestBlock {
    int32_t type = kPause;  // any value; only 0 to 6 carry meaning
    bool gray_auto = false;
    int32_t width = 0;  // gray auto and colour band: the screen size
    int32_t height = 0;
    int32_t red = 0;  // gray by setting and grid
    int32_t green = 0;
    int32_t blue = 0;
    int32_t color_mode = 0;  // grid only, from here on
    int32_t space = 0;
    int32_t time = 0;
    int32_t flags = 0;
    int32_t back_color = 0;

    // The fields the type carries, nothing else.
    std::vector<uint8_t> Encode() const;
    // Reads one block from the start of data and ignores what follows.
    // Never fails: fields missing at the end, the type included, read 0.
    static ScreenTestBlock Decode(const uint8_t* data, size_t len);
};

// Length of the block at the start of data: 0 while more bytes are needed
// to know it or to hold it; all of len for an unknown type, which swallows
// the rest of what has arrived.
size_t ScreenTestBlockLength(const uint8_t* data, size_t len);

// Cuts a byte stream into whole blocks, however the bytes were chunked.
class ScreenTestFramer {
public:
    void Feed(const uint8_t* data, size_t len);
    // The next whole block, false while none is complete.
    bool Next(std::vector<uint8_t>* block);
    // What is left over when the stream ends (a short block), emptied.
    std::vector<uint8_t> TakeRest();
    size_t Pending() const { return buffer_.size(); }

private:
    std::vector<uint8_t> buffer_;
};

}  // namespace Wire
}  // namespace Vl

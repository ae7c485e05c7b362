// Display-hardware records: the 7-byte SerialFrame, setting.ss with its
// 8-byte SettingRecords, and the 21-byte reboot plan "reboot_ploy".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vl {
namespace Wire {

// ---- SerialFrame: 0xA5, command, u32 value, 0xA5 ----
constexpr size_t kSerialFrameLength = 7;
constexpr uint8_t kSerialFrameMark = 0xA5;

std::array<uint8_t, kSerialFrameLength> EncodeSerialFrame(uint8_t command, uint32_t value);
bool DecodeSerialFrame(const uint8_t* data, size_t len, uint8_t* command, uint32_t* value);
// Command and value of 7 bytes whatever their marks (a PC's frame is passed
// on as it came and read the same way).
bool DecodeSerialFrameFields(const uint8_t* data, size_t len, uint8_t* command, uint32_t* value);

// ---- setting.ss ----
constexpr uint16_t kSettingMagic = 0x486D;
constexpr size_t kSettingHeaderLength = 8;
constexpr size_t kSettingRecordLength = 8;
constexpr size_t kSettingScreenSizeOffset = 32;  // record 3 (screen size)
constexpr size_t kSettingLuminanceOffset = 48;   // record 254 (luminance limit)
constexpr uint32_t kDefaultScreenSide = 128;

enum SettingKey : uint32_t {
    kKeyScreenSize = 3,
    kKeyLuminance = 9,
    kKeyModelType = 22,
    kKeyLuminanceLimit = 254,
};

// The records a setting file starts with, in this order; the fixed offsets
// above follow from it.
constexpr uint32_t kSettingLeadingKeys[] = {11, 12, 18, kKeyScreenSize, kKeyLuminance, kKeyLuminanceLimit,
                                            26, 27, 255};

struct SettingRecord {
    uint32_t key = 0;
    uint32_t value = 0;
    bool operator==(const SettingRecord& o) const { return key == o.key && value == o.value; }
};

struct SettingFile {
    uint16_t magic = kSettingMagic;
    uint16_t count = 0;
    uint32_t length = 0;  // 8 x count
    std::vector<SettingRecord> records;

    // Header (count and length from records) and records.
    std::vector<uint8_t> Encode() const;
    // Header and the whole records that follow it; false when the header is
    // incomplete.
    static bool Decode(const uint8_t* data, size_t len, SettingFile* out);
    // The magic is right and the length word is 8 x count and what follows
    // the header of a file of fileLength bytes.
    bool Consistent(size_t fileLength) const;
};

// What the upload to the hardware finds wrong with a header, in the order
// it looks: the magic, a count other than 0, the length word.
enum class SettingHeaderCheck {
    kOk,
    kNoMagic,
    kWrongMagic,
    kNoCount,
    kZeroCount,
    kNoLength,
    kWrongLength,
};
SettingHeaderCheck CheckSettingHeader(const uint8_t* data, size_t len);

// Units written back in order, 8 bytes each.
std::vector<uint8_t> EncodeSettingUnits(const std::vector<SettingRecord>& units);

// Where the value of the first unit with key stands (from byte 0) and its
// new bytes; false when no unit has the key.
bool SettingValuePatch(const uint8_t* data, size_t len, uint32_t key, uint32_t value, size_t* offset,
                       std::array<uint8_t, 4>* word);

// The file read from byte 0 in 8-byte units (the header is the first unit);
// a partial last unit is dropped.
std::vector<SettingRecord> SettingUnits(const uint8_t* data, size_t len);

// The screen size of a setting.ss as the card reads its boot copy: when the
// header is complete and its length word is above 40, the record at byte 32
// (width low 16 bits, height high 16 bits); otherwise false and the outputs
// stay untouched.
bool SettingScreenSize(const uint8_t* data, size_t len, int* width, int* height);
// The luminance limit of a boot copy, read the same way from byte 48.
bool SettingBootLuminance(const uint8_t* data, size_t len, int* luminance);

// The widest and the highest screen any card model drives (the large
// models: 896 x 512). The editor makes no larger screen and the card
// refuses one: the record below would hold more, but no card can compose
// such a frame.
constexpr int kLargestScreenWidth = 896;
constexpr int kLargestScreenHeight = 512;

// Whether an area of that place and size lies within the largest screen a
// card drives. The card refuses a screen file holding an area that does not:
// its widget would be as large as the file says. One that only passes its
// own screen's edge (a program imported from a larger screen) is taken.
constexpr bool AreaWithinLargestScreen(long long x, long long y, long long width, long long height) {
    return width >= 0 && width <= kLargestScreenWidth && height >= 0 && height <= kLargestScreenHeight &&
           x >= 0 && x <= kLargestScreenWidth - width && y >= 0 && y <= kLargestScreenHeight - height;
}

// The most areas one program may hold: one for each 16 x 16 cell of the
// largest screen. The player makes a widget of every area of the program on
// show, some 11 KB however small the area, so this keeps a program's widgets
// near 20 MB.
constexpr int kMostAreasInProgram = (kLargestScreenWidth / 16) * (kLargestScreenHeight / 16);
// The most pixels the areas of one program may cover together, overlaps
// counted each time: the largest screen four times over. A playing area
// holds its page some three times over at its own size.
constexpr long long kMostAreaPixelsInProgram = 4LL * kLargestScreenWidth * kLargestScreenHeight;

// Packs a screen size the way its record holds it (width below, height above).
constexpr uint32_t SettingScreenSizeValue(int width, int height) {
    return uint32_t(width & 0xFFFF) | (uint32_t(height & 0xFFFF) << 16);
}

// True when two setting files are the same apart from the values of the
// screen-size and luminance records, which the card keeps up to date itself.
// Both are compared in 8-byte units from byte 0 (header included); files of
// different length always differ.
bool SettingFilesMatch(const uint8_t* a, size_t a_len, const uint8_t* b, size_t b_len);

// ---- reboot_ploy: VRebootSession, 21 bytes ----
constexpr size_t kRebootSessionLength = 21;

struct VRebootSession {
    uint8_t enable = 0;
    uint16_t zone_index = 0;
    int16_t zone_offset = 0;  // minutes east of UTC
    uint8_t hour = 0, minute = 0, second = 0;
    uint8_t reserved = 0;
    uint32_t plan_type = 0;  // 0 every N days, 1 on weekdays
    uint32_t day_interval = 0;
    uint32_t week_mask = 0;  // bit 1 Monday ... bit 7 Sunday

    std::array<uint8_t, kRebootSessionLength> Encode() const;
    static bool Decode(const uint8_t* data, size_t len, VRebootSession* out);
};

}  // namespace Wire
}  // namespace Vl

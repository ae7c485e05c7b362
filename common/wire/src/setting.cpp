/*
 * Encodes and decodes serial frames, setting files and reboot plans, and answers questions about
 * raw setting bytes. A setting file is a header of magic, count and byte length, followed by
 * key/value records of fixed size. SettingFile::Decode accepts what the buffer holds without
 * judging it; Consistent and CheckSettingHeader do the judging. The unit functions work on records
 * that have no header, while the screen size and luminance readers go to fixed offsets in a whole
 * file.
 */
#include "vl/wire/setting.h"

#include "vl/wire/bytes.h"

#include <algorithm>

namespace Vl {
namespace Wire {

std::array<uint8_t, kSerialFrameLength> EncodeSerialFrame(uint8_t command, uint32_t value) {
    std::array<uint8_t, kSerialFrameLength> out{};
    out[0] = kSerialFrameMark;
    out[1] = command;
    PutU32(&out[2], value);
    out[6] = kSerialFrameMark;
    return out;
}

bool DecodeSerialFrame(const uint8_t* data, size_t len, uint8_t* command, uint32_t* value) {
    // The length test comes first so that reading the mark at byte 6 stays inside the buffer.
    if (len < kSerialFrameLength || data[0] != kSerialFrameMark || data[6] != kSerialFrameMark)
        return false;
    *command = data[1];
    *value = GetU32(data + 2);
    return true;
}

// Unlike DecodeSerialFrame, this leaves the two marks unchecked and needs only enough bytes.
bool DecodeSerialFrameFields(const uint8_t* data, size_t len, uint8_t* command, uint32_t* value) {
    if (len < kSerialFrameLength)
        return false;
    *command = data[1];
    *value = GetU32(data + 2);
    return true;
}

std::vector<uint8_t> SettingFile::Encode() const {
    std::vector<uint8_t> out(kSettingHeaderLength + records.size() * kSettingRecordLength);
    // The magic comes from the field, but count and length are derived from records, so the count
    // and length members need not be kept up to date before encoding.
    PutU16(&out[0], magic);
    // The count has 16 bits, so a list of at most 65535 records keeps it in agreement with the
    // length word.
    PutU16(&out[2], uint16_t(records.size()));
    PutU32(&out[4], uint32_t(records.size() * kSettingRecordLength));
    uint8_t* p = out.data() + kSettingHeaderLength;
    for (const SettingRecord& r : records) {
        PutU32(p, r.key);
        PutU32(p + 4, r.value);
        p += kSettingRecordLength;
    }
    return out;
}

bool SettingFile::Decode(const uint8_t* data, size_t len, SettingFile* out) {
    if (len < kSettingHeaderLength)
        return false;
    out->magic = GetU16(data);
    out->count = GetU16(data + 2);
    out->length = GetU32(data + 4);
    out->records.clear();
    // The number of records follows the buffer size, not the count just read, and a partial record
    // at the end is dropped. Consistent can then show whether the header agrees.
    for (size_t pos = kSettingHeaderLength; pos + kSettingRecordLength <= len; pos += kSettingRecordLength)
        out->records.push_back({GetU32(data + pos), GetU32(data + pos + 4)});
    return true;
}

bool SettingFile::Consistent(size_t fileLength) const {
    // The minimum size is tested before the subtraction, which would otherwise wrap for a file
    // shorter than its header.
    return magic == kSettingMagic && fileLength >= kSettingHeaderLength &&
           length == kSettingRecordLength * count && length == fileLength - kSettingHeaderLength;
}

SettingHeaderCheck CheckSettingHeader(const uint8_t* data, size_t len) {
    // The header is checked field by field, in order, so the result names the first thing missing
    // or wrong. Three bytes that start with the right magic give kNoCount, while three with a
    // wrong one give kWrongMagic.
    if (len < 2)
        return SettingHeaderCheck::kNoMagic;
    if (GetU16(data) != kSettingMagic)
        return SettingHeaderCheck::kWrongMagic;
    if (len < 4)
        return SettingHeaderCheck::kNoCount;
    const uint16_t count = GetU16(data + 2);
    if (count == 0)
        return SettingHeaderCheck::kZeroCount;
    if (len < kSettingHeaderLength)
        return SettingHeaderCheck::kNoLength;
    // Only the header is judged here: the record bytes themselves need not have arrived yet.
    if (GetU32(data + 4) != kSettingRecordLength * count)
        return SettingHeaderCheck::kWrongLength;
    return SettingHeaderCheck::kOk;
}

std::vector<uint8_t> EncodeSettingUnits(const std::vector<SettingRecord>& units) {
    std::vector<uint8_t> out(units.size() * kSettingRecordLength);
    uint8_t* p = out.data();
    for (const SettingRecord& r : units) {
        PutU32(p, r.key);
        PutU32(p + 4, r.value);
        p += kSettingRecordLength;
    }
    return out;
}

bool SettingValuePatch(const uint8_t* data, size_t len, uint32_t key, uint32_t value, size_t* offset,
                       std::array<uint8_t, 4>* word) {
    // Here data starts at the first record, not at a file header, and offset is relative to that
    // start. The first record with the key wins. The buffer is not changed: the caller gets the
    // four bytes to write and where to put them, and both outputs stay untouched when nothing
    // matches.
    for (size_t pos = 0; pos + kSettingRecordLength <= len; pos += kSettingRecordLength) {
        if (GetU32(data + pos) != key)
            continue;
        *offset = pos + 4;
        PutU32(word->data(), value);
        return true;
    }
    return false;
}

std::vector<SettingRecord> SettingUnits(const uint8_t* data, size_t len) {
    std::vector<SettingRecord> units;
    for (size_t pos = 0; pos + kSettingRecordLength <= len; pos += kSettingRecordLength)
        units.push_back({GetU32(data + pos), GetU32(data + pos + 4)});
    return units;
}

bool SettingScreenSize(const uint8_t* data, size_t len, int* width, int* height) {
    // Two bounds apply: the length word in the header must exceed 40, and the buffer must really
    // reach the end of the record. The key at that offset is not compared.
    if (len < kSettingHeaderLength || GetU32(data + 4) <= 40 ||
        len < kSettingScreenSizeOffset + kSettingRecordLength)
        return false;
    // Both sizes share one word, width in the low half: 0x04380780 gives 1920 by 1080.
    uint32_t v = GetU32(data + kSettingScreenSizeOffset + 4);
    *width = int(v & 0xFFFF);
    *height = int(v >> 16);
    return true;
}

bool SettingBootLuminance(const uint8_t* data, size_t len, int* luminance) {
    if (len < kSettingHeaderLength || GetU32(data + 4) <= 40 ||
        len < kSettingLuminanceOffset + kSettingRecordLength)
        return false;
    *luminance = int(GetU32(data + kSettingLuminanceOffset + 4));
    return true;
}

bool SettingFilesMatch(const uint8_t* a, size_t a_len, const uint8_t* b, size_t b_len) {
    if (a_len != b_len)
        return false;
    // Units are compared from byte 0, so the header takes part too, and the same records in
    // another order do not match.
    for (size_t pos = 0; pos < a_len; pos += kSettingRecordLength) {
        // A cut-off last unit compares as if padded with zeros.
        uint8_t ua[kSettingRecordLength] = {}, ub[kSettingRecordLength] = {};
        // Equal lengths were established above, so one n fits both buffers.
        const size_t n = std::min(kSettingRecordLength, a_len - pos);
        std::memcpy(ua, a + pos, n);
        std::memcpy(ub, b + pos, n);
        if (std::memcmp(ua, ub, 4) != 0)
            return false;
        const uint32_t key = GetU32(ua);
        // For these three keys the value may differ and the files still match; only the key must
        // be equal. A changed value under another key makes the files different.
        const bool live = key == kKeyScreenSize || key == kKeyLuminance || key == kKeyLuminanceLimit;
        if (!live && std::memcmp(ua + 4, ub + 4, 4) != 0)
            return false;
    }
    return true;
}

std::array<uint8_t, kRebootSessionLength> VRebootSession::Encode() const {
    std::array<uint8_t, kRebootSessionLength> out{};
    out[0] = enable;
    // Fields are packed without padding, which puts 32-bit words at odd offsets such as 9 and 13.
    // They are written one at a time rather than by copying the struct.
    PutU16(&out[1], zone_index);
    // The signed offset travels as its 16-bit pattern, so -480 becomes 0xFE20, and Decode restores
    // the sign with GetS16.
    PutU16(&out[3], uint16_t(zone_offset));
    out[5] = hour;
    out[6] = minute;
    out[7] = second;
    out[8] = reserved;
    PutU32(&out[9], plan_type);
    PutU32(&out[13], day_interval);
    PutU32(&out[17], week_mask);
    return out;
}

bool VRebootSession::Decode(const uint8_t* data, size_t len, VRebootSession* out) {
    if (len < kRebootSessionLength)
        return false;
    out->enable = data[0];
    out->zone_index = GetU16(data + 1);
    out->zone_offset = GetS16(data + 3);
    out->hour = data[5];
    out->minute = data[6];
    out->second = data[7];
    out->reserved = data[8];
    out->plan_type = GetU32(data + 9);
    out->day_interval = GetU32(data + 13);
    out->week_mask = GetU32(data + 17);
    return true;
}

}  // namespace Wire
}  // namespace Vl

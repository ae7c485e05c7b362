/*
 * Frames settings messages and lays out the larger blocks that carry records or whole files. A
 * SettingsMessage is a length byte, a selector, a command word when the selector is
 * kSettingsCommand, and a payload; the static builders fill one and Encode flattens it. The Length
 * functions tell a reader how many bytes to gather before it calls the matching Decode. Parameter
 * and luminance blocks have a fixed number of slots, with 0xFF filling the unused ones.
 */
#include "vl/wire/settings.h"

#include <algorithm>

#include "vl/wire/bytes.h"

namespace Vl {
namespace Wire {

namespace {

void PutRecords(uint8_t* p, size_t slots, const std::vector<SettingRecord>& records) {
    // Records beyond the slot count are dropped. Slots left over are not written, so the caller
    // must have filled them with 0xFF for GetRecords to find the end.
    const size_t n = std::min(slots, records.size());
    for (size_t i = 0; i < n; ++i) {
        PutU32(p + i * kSettingRecordLength, records[i].key);
        PutU32(p + i * kSettingRecordLength + 4, records[i].value);
    }
}

void GetRecords(const uint8_t* p, size_t slots, std::vector<SettingRecord>* records) {
    records->clear();
    for (size_t i = 0; i < slots; ++i) {
        const SettingRecord r{GetU32(p + i * kSettingRecordLength), GetU32(p + i * kSettingRecordLength + 4)};
        // Only a pair with both words all ones ends the list; a record with just one such word is
        // kept. Slots after the end are not read.
        if (r.key == 0xFFFFFFFFu && r.value == 0xFFFFFFFFu)
            break;
        records->push_back(r);
    }
}

bool AllZero(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

}  // namespace

SettingsMessage SettingsMessage::Command(uint32_t command, std::vector<uint8_t> payload) {
    SettingsMessage m;
    m.selector = kSettingsCommand;
    m.command = command;
    m.payload = std::move(payload);
    return m;
}

SettingsMessage SettingsMessage::WithU32(uint32_t command, uint32_t value) {
    std::vector<uint8_t> p(4);
    PutU32(p.data(), value);
    return Command(command, std::move(p));
}

SettingsMessage SettingsMessage::WithS64(uint32_t command, int64_t value) {
    std::vector<uint8_t> p(8);
    // The low word goes first. The detour through uint64_t makes the shift work on plain bits: -2
    // becomes 0xFFFFFFFE, then 0xFFFFFFFF.
    PutU32(p.data(), uint32_t(uint64_t(value)));
    PutU32(p.data() + 4, uint32_t(uint64_t(value) >> 32));
    return Command(command, std::move(p));
}

SettingsMessage SettingsMessage::Frame(uint8_t command, uint32_t value) {
    SettingsMessage m;
    m.selector = kSettingsFrame;
    // The complete serial frame, marks included, becomes the payload, and the selector takes the
    // place of a command word.
    auto f = EncodeSerialFrame(command, value);
    m.payload.assign(f.begin(), f.end());
    return m;
}

SettingsMessage SettingsMessage::UploadPiece(const uint8_t* data, size_t len) {
    SettingsMessage m;
    m.selector = kSettingsFileData;
    m.payload.assign(data, data + len);
    return m;
}

SettingsMessage SettingsMessage::FileBlock(uint32_t command, const uint8_t* data, size_t len) {
    std::vector<uint8_t> p(1 + len);
    // A leading byte tells a data block from the end marker that FileEnd sends, so even an empty
    // block can be told from the end.
    p[0] = kSettingsFileBlockData;
    std::copy(data, data + len, p.begin() + 1);
    return Command(command, std::move(p));
}

SettingsMessage SettingsMessage::FileEnd(uint32_t command) {
    return Command(command, {kSettingsFileBlockEnd});
}

std::vector<uint8_t> SettingsMessage::Encode() const {
    // The body is the selector byte, plus four command bytes if there is a command, plus the
    // payload. The length byte does not count itself: a WithU32 message has a body of 1 + 4 + 4 =
    // 9 and takes 10 bytes.
    const size_t body = (selector == kSettingsCommand ? 5 : 1) + payload.size();
    // An oversized message gives an empty vector instead of a cut one, so callers must check for
    // that before sending.
    if (body + 1 > kSettingsMaxMessage)
        return {};
    std::vector<uint8_t> out(body + 1);
    out[0] = uint8_t(body);
    out[1] = selector;
    size_t pos = 2;
    if (selector == kSettingsCommand) {
        PutU32(&out[2], command);
        pos = kSettingsCommandHead;
    }
    std::copy(payload.begin(), payload.end(), out.begin() + long(pos));
    return out;
}

// Zero means that no length byte has arrived yet.
size_t SettingsMessage::Length(const uint8_t* data, size_t len) { return len == 0 ? 0 : size_t(data[0]) + 1; }

bool SettingsMessage::Decode(const uint8_t* data, size_t len, SettingsMessage* out) {
    // A zero length byte is refused because the selector is part of the body. Bytes past the first
    // message are ignored, and Length tells where the next one starts.
    if (len < 2 || data[0] == 0 || len < Length(data, len))
        return false;
    const size_t n = data[0];
    out->selector = data[1];
    out->command = 0;
    if (out->selector == kSettingsCommand) {
        // Selector and command word need five bytes; with fewer, the payload range below would end
        // before it begins.
        if (n < 5)
            return false;
        out->command = GetU32(data + 2);
        out->payload.assign(data + kSettingsCommandHead, data + n + 1);
    } else {
        out->payload.assign(data + 2, data + n + 1);
    }
    return true;
}

bool SettingsMessage::U32At(size_t offset, uint32_t* value) const {
    // Testing the offset first keeps the subtraction from wrapping. In a payload of 6 bytes,
    // offset 2 is accepted and offset 3 is not.
    if (offset > payload.size() || payload.size() - offset < 4)
        return false;
    *value = GetU32(payload.data() + offset);
    return true;
}

bool SettingsMessage::S64At(size_t offset, int64_t* value) const {
    if (offset > payload.size() || payload.size() - offset < 8)
        return false;
    // Both halves are widened to 64 bits before the shift, which undoes the split made by WithS64.
    const uint64_t lo = GetU32(payload.data() + offset), hi = GetU32(payload.data() + offset + 4);
    *value = int64_t(lo | (hi << 32));
    return true;
}

SettingsMessage SettingsRebootPlanAnswer(const std::array<uint8_t, kRebootSessionLength>& plan) {
    return SettingsMessage::Command(kSetReadRebootPlan, std::vector<uint8_t>(plan.begin(), plan.end()));
}

SettingsMessage SettingsRebootPlanRequest(const std::array<uint8_t, kRebootSessionLength>& plan) {
    std::vector<uint8_t> p(plan.begin(), plan.end());
    // The write request carries four zero bytes after the plan; the answer built above carries the
    // plan alone.
    p.resize(kRebootSessionLength + 4, 0);
    return SettingsMessage::Command(kSetWriteRebootPlan, std::move(p));
}

std::vector<uint8_t> EncodeSettingsParameterBlock(const std::vector<SettingRecord>& records) {
    // The 0xFF fill doubles as the end marker for GetRecords, so a short list needs no count.
    std::vector<uint8_t> out(kSettingsParameterBlockLength, 0xFF);
    PutRecords(out.data(), kSettingsParameterSlots, records);
    return out;
}

std::vector<uint8_t> EncodeSettingsLuminanceBlock(const std::vector<SettingRecord>& records,
                                                  uint32_t percent) {
    std::vector<uint8_t> out(kSettingsLuminanceBlockLength, 0xFF);
    PutRecords(out.data(), kSettingsLuminanceSlots, records);
    // The percent pair sits right behind the slots. PutRecords stops at the slot count, so a long
    // list cannot run into it.
    PutU32(&out[kSettingsLuminanceSlots * kSettingRecordLength], kSettingsPercentKey);
    PutU32(&out[kSettingsLuminanceSlots * kSettingRecordLength + 4], percent);
    return out;
}

bool DecodeSettingsParameterBlock(const uint8_t* data, size_t len, std::vector<SettingRecord>* records) {
    // The size must match exactly, since the block itself has no length field.
    if (len != kSettingsParameterBlockLength)
        return false;
    GetRecords(data, kSettingsParameterSlots, records);
    return true;
}

bool DecodeSettingsLuminanceBlock(const uint8_t* data, size_t len, std::vector<SettingRecord>* records,
                                  uint32_t* percent) {
    // The key in front of the percentage also identifies the block; if it differs, records and
    // percent stay as they were.
    if (len != kSettingsLuminanceBlockLength ||
        GetU32(data + kSettingsLuminanceSlots * kSettingRecordLength) != kSettingsPercentKey)
        return false;
    GetRecords(data, kSettingsLuminanceSlots, records);
    *percent = GetU32(data + kSettingsLuminanceSlots * kSettingRecordLength + 4);
    return true;
}

std::vector<uint8_t> EncodeSettingsDump(uint32_t percent, const std::string& file) {
    // The 16 extra bytes are the percent key and value in front of the file and eight zero bytes
    // behind it.
    std::vector<uint8_t> out(16 + file.size(), 0);
    PutU32(&out[0], kSettingsPercentKey);
    PutU32(&out[4], percent);
    std::copy(file.begin(), file.end(), out.begin() + 8);
    return out;
}

std::vector<uint8_t> EncodeSettingsDumpMissing() { return std::vector<uint8_t>(8, 0); }

// Returns the full size of the dump once enough has arrived to know it, otherwise 0. Eight zero
// bytes alone mean that there is no file. If the first eight are not all zero, a further eight are
// needed to tell an empty file from a real one.
size_t SettingsDumpLength(const uint8_t* data, size_t len) {
    if (len >= 8 && AllZero(data, 8))
        return 8;
    if (len < 16)
        return 0;
    if (AllZero(data + 8, 8))
        return 16;  // an empty file
    // The file starts at byte 8 and its length word is at 4 within it, hence offset 12. The sum is
    // made in 64 bits so that it cannot wrap where size_t is 32 bits wide.
    const uint64_t total = 16 + uint64_t(kSettingHeaderLength) + GetU32(data + 12);
    return total > SIZE_MAX ? 0 : size_t(total);
}

bool DecodeSettingsDump(const uint8_t* data, size_t len, bool* present, uint32_t* percent,
                        std::string* file) {
    const size_t total = SettingsDumpLength(data, len);
    // The buffer must be exactly one dump and end in eight zeros. For a missing file total is 8,
    // so this looks at the same eight bytes again.
    if (total == 0 || len != total || !AllZero(data + total - 8, 8))
        return false;
    *present = total != 8;
    // Without a file the call succeeds but leaves percent and file untouched, so callers must look
    // at present first.
    if (!*present)
        return true;
    if (GetU32(data) != kSettingsPercentKey)
        return false;
    *percent = GetU32(data + 4);
    file->assign(reinterpret_cast<const char*>(data + 8), total - 16);
    return true;
}

std::vector<uint8_t> EncodeSettingsFileRead(const std::string& file) {
    std::vector<uint8_t> out(4 + file.size());
    // The length word counts the file bytes only, so an empty file is sent as four zero bytes.
    PutU32(out.data(), uint32_t(file.size()));
    std::copy(file.begin(), file.end(), out.begin() + 4);
    return out;
}

std::vector<uint8_t> EncodeSettingsFileReadMissing() {
    return std::vector<uint8_t>(kSettingsFileReadMissingLength, 0);
}

size_t SettingsFileReadLength(const uint8_t* data, size_t len) {
    if (len < 4)
        return 0;
    const uint64_t total = 4 + uint64_t(GetU32(data));
    // Zero stands both for a length word that is not complete and for a total too large for
    // size_t.
    return total > SIZE_MAX ? 0 : size_t(total);
}

bool DecodeSettingsFileRead(const uint8_t* data, size_t len, std::string* file) {
    const size_t total = SettingsFileReadLength(data, len);
    if (total == 0 || len != total)
        return false;
    file->assign(reinterpret_cast<const char*>(data + 4), total - 4);
    return true;
}

}  // namespace Wire
}  // namespace Vl

// The card's settings session (session sub-type 1), requests and answers.
//
// Every message starts with a count byte n (the bytes behind it, so n + 1 in
// all, never above 256) and a selector: 0 for a u32 command and its payload,
// 1 for a display-hardware frame the card passes on unchanged, 2 for the next
// bytes of a setting.ss upload. Requests reach the card behind the 8-byte
// session prefix; answers return bare. The short, file-end, time and
// reboot-plan answers are messages too; the record blocks, the settings-file
// dump and the luminance-file read are raw blocks with codecs below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vl/wire/setting.h"

namespace Vl {
namespace Wire {

enum SettingsSelector : uint8_t {
    kSettingsCommand = 0,
    kSettingsFrame = 1,
    kSettingsFileData = 2,
};

enum SettingsCommand : uint32_t {
    kSetEnd = 0,
    kSetUploadStart = 1,
    kSetRealTimeSaveOn = 2,
    kSetRealTimeSaveOff = 3,
    kSetReadParameters = 4,
    kSetSaveUpload = 5,
    kSetSaveUploadInPlace = 6,
    kSetDiscardUpload = 7,
    kSetReadLuminance = 8,
    kSetDumpSettingFile = 9,
    kSetRevertHardware = 10,
    kSetDeviceName = 11,
    kSetClock = 12,
    kSetLuminancePercent = 13,
    kSetLuminanceFile = 14,
    kSetReadClock = 15,
    kSetScreenTest = 16,
    kSetBootLogo = 17,
    kSetRemoveBootLogo = 18,
    kSetDeviceId = 19,
    kSetSlantLine = 21,
    kSetPlayerCheck = 22,
    kSetAdoptStickSetting = 23,
    kSetReadLuminanceFile = 24,
    kSetSmartSettingOff = 25,
    kSetSmartSettingOn = 26,
    kSetReadRebootPlan = 27,
    kSetWriteRebootPlan = 28,
};

constexpr size_t kSettingsMaxMessage = 256;
constexpr size_t kSettingsCommandHead = 6;  // n, selector, u32 command
// File blocks of commands 14 and 17: {k + 6, 0, command, flag, k bytes}.
constexpr size_t kSettingsMaxFileBlock = kSettingsMaxMessage - kSettingsCommandHead - 1;  // 249
constexpr uint8_t kSettingsFileBlockData = 0;
constexpr uint8_t kSettingsFileBlockEnd = 1;
// Selector-2 pieces of a setting.ss upload: {n, 2, n - 1 bytes}.
constexpr size_t kSettingsMaxUploadPiece = kSettingsMaxMessage - 2;  // 254

struct SettingsMessage {
    uint8_t selector = kSettingsCommand;
    uint32_t command = 0;          // selector 0 only
    std::vector<uint8_t> payload;  // selector 0: after the command; 1: the frame; 2: the file piece

    static SettingsMessage Command(uint32_t command, std::vector<uint8_t> payload = {});
    static SettingsMessage WithU32(uint32_t command, uint32_t value);
    static SettingsMessage WithS64(uint32_t command, int64_t value);
    static SettingsMessage Frame(uint8_t command, uint32_t value);
    static SettingsMessage UploadPiece(const uint8_t* data, size_t len);
    // A data block (flag 0) of commands 14 and 17, len up to 249.
    static SettingsMessage FileBlock(uint32_t command, const uint8_t* data, size_t len);
    // The last block (flag 1) of commands 14 and 17.
    static SettingsMessage FileEnd(uint32_t command);

    // n + 1 bytes; empty when it would not fit in 256.
    std::vector<uint8_t> Encode() const;
    // The message at data[0 .. n]: false when fewer bytes are given, when n
    // is 0, or when a selector-0 message is too short to hold its command.
    // Bytes behind the message are not looked at.
    static bool Decode(const uint8_t* data, size_t len, SettingsMessage* out);
    // n + 1 of the message that starts at data; 0 when len is 0.
    static size_t Length(const uint8_t* data, size_t len);

    // Payload fields, little-endian; false when the payload is too short.
    bool U32At(size_t offset, uint32_t* value) const;
    bool S64At(size_t offset, int64_t* value) const;
};

// ---- the answers that are messages ----
constexpr size_t kSettingsShortAnswerLength = 6;
constexpr size_t kSettingsFileEndAnswerLength = 10;
constexpr size_t kSettingsTimeAnswerLength = 14;
constexpr size_t kSettingsRebootPlanAnswerLength = 27;

inline SettingsMessage SettingsShortAnswer(uint32_t command) { return SettingsMessage::Command(command); }
// status 1: the file was stored, 0: none was open.
inline SettingsMessage SettingsFileEndAnswer(uint32_t command, uint32_t status) {
    return SettingsMessage::WithU32(command, status);
}
// Milliseconds since 1970-01-01 UTC (the request of command 12 has the same form).
inline SettingsMessage SettingsTimeMessage(uint32_t command, int64_t ms) {
    return SettingsMessage::WithS64(command, ms);
}
SettingsMessage SettingsRebootPlanAnswer(const std::array<uint8_t, kRebootSessionLength>& plan);
// The PC's request of command 28: the plan and four zero bytes.
SettingsMessage SettingsRebootPlanRequest(const std::array<uint8_t, kRebootSessionLength>& plan);

// ---- raw blocks ----
// Commands 4 and 8: records in slots, unused slots 0xFF; command 8 adds
// {253, luminance percent} behind its nine slots.
constexpr size_t kSettingsParameterSlots = 5;
constexpr size_t kSettingsParameterBlockLength = 48;
constexpr size_t kSettingsLuminanceSlots = 9;
constexpr size_t kSettingsLuminanceBlockLength = 80;
constexpr uint32_t kSettingsPercentKey = 253;

// The first five of records, 0xFF behind them.
std::vector<uint8_t> EncodeSettingsParameterBlock(const std::vector<SettingRecord>& records);
// The first nine of records, then {253, percent}.
std::vector<uint8_t> EncodeSettingsLuminanceBlock(const std::vector<SettingRecord>& records,
                                                  uint32_t percent);
// The records up to the first all-0xFF slot; false unless len is the block's length.
bool DecodeSettingsParameterBlock(const uint8_t* data, size_t len, std::vector<SettingRecord>* records);
bool DecodeSettingsLuminanceBlock(const uint8_t* data, size_t len, std::vector<SettingRecord>* records,
                                  uint32_t* percent);

// Command 9: {253, percent}, the whole setting.ss, {0, 0}; only {0, 0} when
// the card has no settings file.
std::vector<uint8_t> EncodeSettingsDump(uint32_t percent, const std::string& file);
std::vector<uint8_t> EncodeSettingsDumpMissing();
// The whole dump's length as far as the bytes so far tell it (the file's
// header gives its length); 0 while they do not tell yet.
size_t SettingsDumpLength(const uint8_t* data, size_t len);
// A complete dump: false when the bytes do not hold one; *present false for
// the {0, 0} answer.
bool DecodeSettingsDump(const uint8_t* data, size_t len, bool* present, uint32_t* percent, std::string* file);

// Command 24: u32 size and the file; two zero bytes when the card cannot
// open it.
constexpr size_t kSettingsFileReadMissingLength = 2;
std::vector<uint8_t> EncodeSettingsFileRead(const std::string& file);
std::vector<uint8_t> EncodeSettingsFileReadMissing();
// 4 + size once the size word is there; 0 before.
size_t SettingsFileReadLength(const uint8_t* data, size_t len);
bool DecodeSettingsFileRead(const uint8_t* data, size_t len, std::string* file);

}  // namespace Wire
}  // namespace Vl

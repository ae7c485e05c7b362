// DravoMessage: what the server and the player tell each other over the
// player's session. Each is a length word, the kind 3, a code and, in the
// 16-byte form, a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vl {
namespace Wire {

enum DravoCommand : uint32_t {
    SD_CMD_RECV_PROGRAM = 1,
    SD_CMD_RECV_END = 2,
    EN_RecvBrightFile = 3,
    EN_ScreenSize = 4,
    EN_Luminance = 5,
    EN_UpdateSettingFile = 6,
    EN_UsbDevStateChang = 7,
    EN_SmartSettingState = 8,
    EN_NetworkAbnormal = 9,
    EN_SmartSettingDrawLine = 10,
    EN_PowerState = 11,
    SD_CMD_RECV_NO_FINISH = 12,
    EN_RebootDevice = 13,
};

// The value of SD_CMD_RECV_END: the program folder the transfer went to,
// as the server chose it at the transfer's start. The player plays from
// there; it does not ask the stick rule again, whose answer changes as
// the new files take the stick's room.
enum ReceivedFolder : uint32_t {
    kReceivedInFlash = 0,
    kReceivedOnStick = 1,
};

constexpr size_t kDravoShortLength = 12;
constexpr size_t kDravoLongLength = 16;
constexpr uint32_t kDravoKind = 3;

struct DravoMessage {
    uint32_t length = kDravoShortLength;  // 12 or 16
    uint32_t kind = kDravoKind;
    uint32_t code = 0;
    uint32_t value = 0;  // only when length is 16

    static DravoMessage Short(uint32_t code);
    static DravoMessage WithValue(uint32_t code, uint32_t value);
    // 12 or 16 bytes, after the length field.
    std::vector<uint8_t> Encode() const;
    // Reads length, kind and code (and value when length >= 16 and the bytes
    // are there). False when fewer than 12 bytes are given.
    static bool Decode(const uint8_t* data, size_t len, DravoMessage* out);
    // The length word a message begins with; false below 4 bytes.
    static bool PeekLength(const uint8_t* data, size_t len, uint32_t* length);
};

}  // namespace Wire
}  // namespace Vl

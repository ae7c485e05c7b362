// RelayProtocol: the messages between the relay server and its two kinds of
// client, the card and the PC, and the tunnel that carries a PC's file
// commands to a card.
//
// After connecting, a client sends one byte saying what it is (3 card, 4 PC);
// then every message in either direction is {u32 total length, u32 type,
// body}, little-endian, never more than 9216 bytes.
//
// A tunnel message (type 13) is {u32 length, u32 13, card id (14 bytes)}
// followed by a DataPacket {u32 length, u32 command, card id, body}, so every
// DataPacket offset is 22 less than the same byte's tunnel offset. The
// offsets below are DataPacket offsets; InTunnel() gives the other base.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vl/wire/device.h"

namespace Vl {
namespace Wire {

constexpr size_t kRelayMaxMessage = 9216;
constexpr size_t kRelayHeaderLength = 8;
constexpr uint8_t kRelayMarkCard = 3;
constexpr uint8_t kRelayMarkPc = 4;

enum RelayType : uint32_t {
    kRelayUserLogIn = 1,
    kRelayDeviceLogIn = 2,
    kRelayUserLogInBack = 3,
    kRelayUserHeartbeat = 5,
    kRelayDeviceListAsk = 6,
    kRelayDeviceParam = 9,
    kRelayDeviceLogInBack = 10,
    kRelayDeviceHeartbeat = 11,
    kRelayDeviceLogOff = 12,
    kRelayTunnel = 13,
};

constexpr size_t kRelayUserField = 20;
constexpr size_t kRelayDigestLength = 16;
constexpr size_t kUserLogInLength = 44;
constexpr size_t kDeviceLogInLength = 42;
constexpr size_t kLogInBackLength = 12;
constexpr size_t kRelayHeartbeatLength = 12;
constexpr size_t kDeviceParamLength = 522;
constexpr size_t kDeviceParamAnswerOffset = 22;  // the 409-byte search answer
constexpr size_t kDeviceParamMinLength = 431;    // what a reader needs of it
constexpr size_t kDeviceLogOffLength = 22;

// Log-in answer status to a PC.
enum UserLogInStatus : uint32_t {
    kUserLogInAccepted = 0,
    kUserLogInUnknownUser = 2,
    kUserLogInWrongDigest = 3,
};

// ---- framing ----

enum class RelayFrame {
    kComplete,    // a whole message is at the front; *length is its size
    kIncomplete,  // wait for more bytes
    kBad,         // the length field is below 8 or above 9216: the stream is lost
};
RelayFrame PeekRelayMessage(const uint8_t* data, size_t len, uint32_t* length);
// The length word at the front, whatever it says; false below 4 bytes.
bool PeekRelayLength(const uint8_t* data, size_t len, uint32_t* length);
uint32_t RelayType(const uint8_t* message);

// ---- messages outside the tunnel ----

std::vector<uint8_t> EncodeUserLogIn(const std::string& user, const uint8_t digest[kRelayDigestLength]);
bool DecodeUserLogIn(const uint8_t* msg, size_t len, std::string* user, std::string* digest);
std::vector<uint8_t> EncodeDeviceLogIn(const std::string& user, const std::string& id);
bool DecodeDeviceLogIn(const uint8_t* msg, size_t len, std::string* user, std::string* id);
// Type 3 (to a PC) or 10 (to a card).
std::vector<uint8_t> EncodeLogInBack(uint32_t type, uint32_t status);
bool DecodeLogInBack(const uint8_t* msg, size_t len, uint32_t* status);
// Type 5 (from a PC) or 11 (from a card): {12, type, 0}.
std::vector<uint8_t> EncodeRelayHeartbeat(uint32_t type);
// The card's search answer of 409 bytes, behind its id; 91 zero bytes follow.
std::vector<uint8_t> EncodeDeviceParam(const std::string& id, const std::vector<uint8_t>& searchAnswer);
bool DecodeDeviceParam(const uint8_t* msg, size_t len, std::string* id, const uint8_t** searchAnswer);
std::vector<uint8_t> EncodeDeviceLogOff(const std::string& id);
bool DecodeDeviceLogOff(const uint8_t* msg, size_t len, std::string* id);

// ---- the tunnel ----

constexpr size_t kTunnelHeaderLength = 22;
constexpr size_t kPacketHeaderLength = 22;
constexpr size_t InTunnel(size_t packetOffset) { return packetOffset + kTunnelHeaderLength; }
// The id at byte 8 of a tunnel message, as the relay routes it (14 bytes).
std::string TunnelId(const uint8_t* message);

enum TunnelCommand : uint32_t {
    kTunAskLock = 14,
    kTunAskLockBack = 15,
    kTunFileMd5 = 16,
    kTunFileMd5Back = 17,
    kTunCleanProgram = 18,
    kTunCleanProgramBack = 19,
    kTunFileList = 20,
    kTunFileListBack = 21,
    kTunFillTable = 22,
    kTunFillTableBack = 23,
    kTunCreateFile = 24,
    kTunCloseFile = 25,
    kTunRemoveFilesBack = 27,
    kTunRemoveFiles = 28,
    kTunCloseFileBack = 29,
    kTunOpenFileBack = 30,
    kTunUnlock = 31,
    kTunFileData = 32,
    kTunFileDataBack = 33,
    kTunSendFinish = 34,
    kTunOpenAndSeek = 35,
    kTunVideoNames = 36,
    kTunVideoNamesBack = 37,
    kTunRemoveNotVideo = 38,
    kTunRemoveNotVideoBack = 39,
};

// A card frees a relay send's lock whose holder has sent nothing for this
// long (its default; the card's setting "relay_lock_silence_seconds"). A PC
// told the card is busy has no other word on when it will be free.
constexpr int kRelayLockSilenceSeconds = 120;

// DataPacket offsets.
constexpr size_t kTunStatus = 22;  // u32 status of answers 15, 19, 27
constexpr size_t kTunName = 22;    // 255-byte name field
constexpr size_t kTunNameField = 255;
constexpr size_t kTunAfterName = 277;  // u32 or bytes after the name field
constexpr size_t kTunNamedLength = 277;
constexpr size_t kTunListKind = 22;  // byte of answer 21; names from 23
constexpr size_t kTunListNames = 23;
constexpr size_t kTunDataLength = 22;  // u32 n of a data request
constexpr size_t kTunBlockIndex = 26;  // u32 block index of a data request
constexpr size_t kTunData = 30;
constexpr size_t kTunDataStatus = 26;  // u32 status of answer 33
constexpr size_t kTunMaxData = 8192;
constexpr size_t kTunMd5Text = 16;
// The progress table: at most this many bytes in one answer 23.
constexpr size_t kTunFillTableChunk = 8916;
// Room for names in one request 28 and in the card's list answers.
constexpr size_t kTunRemoveNamesRoom = 9171;
constexpr size_t kTunFileListRoom = 8146;
constexpr size_t kTunVideoNamesRoom = 8147;

// Answer 21's kinds.
enum FileListKind : uint8_t {
    kFileListNames = 1,
    kFileListPartFile = 2,
    kFileListEnd = 3,
};

// A tunnel message read by either side.
struct VTunnelView {
    std::string id;                   // of the tunnel header
    uint32_t length = 0;              // of the message
    uint32_t command = 0;             // of the DataPacket
    uint32_t packetLength = 0;        // the DataPacket's own length field
    const uint8_t* packet = nullptr;  // the DataPacket
    size_t packetBytes = 0;           // bytes of it in the message (length - 22)
    // The DataPacket's length field agrees with the message.
    bool consistent() const { return packetLength == packetBytes; }
};
// False when the message is not a tunnel message or is shorter than both
// headers.
bool DecodeTunnel(const uint8_t* msg, size_t len, VTunnelView* out);

// The DataPacket command of a tunnel message of at least 30 bytes (both
// headers need not be whole); false when it is shorter.
bool TunnelCommandOf(const uint8_t* msg, size_t len, uint32_t* command);

// A tunnel message of packetLength DataPacket bytes, zero-filled, with both
// headers written (the same id in each).
std::vector<uint8_t> NewTunnel(const std::string& id, uint32_t command, size_t packetLength);
// The command of the card's answer to a request (0 for the unlock, which has
// none, and for what is not a request).
uint32_t TunnelAnswerTo(uint32_t request);
// Request of 22 bytes without body (14, 18, 20, 31, 36, 38).
std::vector<uint8_t> EncodeTunnelRequest(const std::string& id, uint32_t command);
// A name in the 255-byte field (16, 22, 25, 34): 277 bytes; with a u32
// after it (24: the size, 35: 0): 281 bytes.
std::vector<uint8_t> EncodeTunnelName(const std::string& id, uint32_t command, const std::string& name);
std::vector<uint8_t> EncodeTunnelNameU32(const std::string& id, uint32_t command, const std::string& name,
                                         uint32_t value);
// 32: n data bytes (1..8192) of block index.
std::vector<uint8_t> EncodeTunnelData(const std::string& id, uint32_t index, const uint8_t* data, size_t n);
// 28: NUL-terminated names, as many from the front as fit (*used: how many).
std::vector<uint8_t> EncodeTunnelRemoveFiles(const std::string& id, const std::vector<std::string>& names,
                                             size_t* used);
// Answers 15, 19, 27: a u32 status (48 bytes).
std::vector<uint8_t> EncodeTunnelStatus(const std::string& id, uint32_t command, uint32_t status);
// Answers 17, 29, 30: the request's 255-byte name field echoed, then bytes.
std::vector<uint8_t> EncodeTunnelNamed(const std::string& id, uint32_t command,
                                       const uint8_t nameField[kTunNameField], const uint8_t* tail,
                                       size_t tailLength);
// Answers 29 (the CRC) and 30 (the status): the name field, then a u32.
std::vector<uint8_t> EncodeTunnelNamedU32(const std::string& id, uint32_t command,
                                          const uint8_t nameField[kTunNameField], uint32_t value);
// Answer 33: 0, then the status (52 bytes).
std::vector<uint8_t> EncodeTunnelDataBack(const std::string& id, uint32_t status);
// Answer 34: the first 277 bytes of the request echoed. The request's
// name field means nothing (the PC leaves it zero); a card that did not put
// the program in place (it cannot show its screen file, or its disk failed)
// says so with kTunFinishRefused in the first u32 of that field.
constexpr uint32_t kTunFinishRefused = 2;
std::vector<uint8_t> EncodeTunnelSendFinishBack(const std::string& id, const VTunnelView& request,
                                                bool placed);
// Answers 21 and 37: NUL-terminated names taken from the front of names
// while they fit into room bytes; taken names are erased from names. Answer
// 21 has a kind byte first.
std::vector<uint8_t> EncodeTunnelFileList(const std::string& id, std::vector<std::string>* names);
std::vector<uint8_t> EncodeTunnelPartFile(const std::string& id, const std::string& name);
std::vector<uint8_t> EncodeTunnelListEnd(const std::string& id);
std::vector<uint8_t> EncodeTunnelVideoNames(const std::string& id, std::vector<std::string>* names);
// Answer 23: the name field echoed, then n table bytes and one zero byte;
// n = 0 gives the closing answer (DataPacket length 278).
std::vector<uint8_t> EncodeTunnelFillTable(const std::string& id, const uint8_t nameField[kTunNameField],
                                           const uint8_t* table, size_t n);

// A name field of a DataPacket (255 bytes from offset): false when it has no
// terminator inside the field and inside the packet.
bool TunnelNameField(const VTunnelView& view, size_t offset, std::string* name);
// NUL-terminated names in the packet from offset to its end; false when the
// last one has no terminator. Empty names are skipped.
bool TunnelNames(const VTunnelView& view, size_t offset, std::vector<std::string>* names);

// ---- fields of a DataPacket, read within view.packetBytes ----

// 32: block index and data; false when the packet is shorter than the
// request's header or its data length reaches past the packet.
bool DecodeTunnelData(const VTunnelView& view, uint32_t* index, const uint8_t** data, uint32_t* n);
// Answers 15, 19, 27: the status.
bool DecodeTunnelStatus(const VTunnelView& view, uint32_t* status);
// Answer 17: the echoed name and the 16 MD5 characters after the name field.
bool DecodeTunnelMd5Back(const VTunnelView& view, std::string* name, std::string* md5);
// Answers 29 and 30: the u32 after the name field.
bool DecodeTunnelNamedU32(const VTunnelView& view, uint32_t* value);
// Answer 33: the status.
bool DecodeTunnelDataBack(const VTunnelView& view, uint32_t* status);
// Answer 34: false when the card says it did not put the program in place.
bool DecodeTunnelSendFinishPlaced(const VTunnelView& view);
// Answer 21: its kind; kind 1 gives its names, kind 2 the one file name
// (to the packet's end or its first NUL). False without a kind byte.
bool DecodeTunnelFileList(const VTunnelView& view, uint8_t* kind, std::vector<std::string>* names);
// Answer 37: true for the closing answer (one zero byte), else the names.
bool DecodeTunnelVideoNames(const VTunnelView& view, std::vector<std::string>* names);
// Answer 23: the echoed name and the number of table bytes (0 for the
// closing answer); false when the packet is shorter than the closing one.
bool DecodeTunnelFillTable(const VTunnelView& view, std::string* name, size_t* tableBytes);

// CRC-32/MPEG-2: polynomial 0x04C11DB7, most significant bit first, no
// reflection, no final inversion; start a file with 0xFFFFFFFF.
uint32_t Crc32Mpeg2(uint32_t crc, const uint8_t* data, size_t len);
// The same, one bit at a time (the reference the table is checked against).
uint32_t Crc32Mpeg2Bitwise(uint32_t crc, const uint8_t* data, size_t len);

}  // namespace Wire
}  // namespace Vl

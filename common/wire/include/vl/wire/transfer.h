// TransferProtocol: the "ft" packets of a program transfer (and the header of
// every SearchProtocol datagram).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vl {
namespace Wire {

constexpr uint16_t kProtocolMagic = 0x7466;  // "ft"
constexpr uint16_t kProtocolVersion = 0x0100;
constexpr size_t kProtocolHeaderLength = 15;
constexpr size_t kDataPacketHeaderLength = 19;  // header + 4 reserved bytes
constexpr size_t kMaxFileDataPerPacket = 8192;
constexpr size_t kMaxAnswerLength = 8192;
constexpr size_t kFileNameField = 250;  // name field of command 21
constexpr size_t kFileBeginLength = 16 + kFileNameField;
constexpr size_t kSessionTagLength = 16;

// The most bytes of a screen file ("config.qvx") a card reads: some
// thirteen times the file of a 3,600-page text (630 KB), so a screen of
// several such is taken, while the card's check stays far within the PC's
// wait and the player's tree of it within tens of MiB. A larger one the
// card refuses, and the editor does not send or export.
constexpr long long kMostScreenFileBytes = 8LL * 1024 * 1024;
// Where a card keeps why it last refused a program or could not store one
// (under its root): the PC's messages point there, as no log rotation
// reaches it.
constexpr char kLastRefusalFile[] = "/var/log/last_refusal";

enum PacketType : uint8_t { kPacketData = 0, kPacketCommand = 1 };

enum TransferCommand : uint8_t {
    kCmdHandshake = 3,
    kCmdHandshakeBack = 4,
    kCmdAskReady = 5,
    kCmdReadyBack = 6,
    kCmdRetransmitBack = 7,
    kCmdAskComplete = 9,
    kCmdCompleteBack = 10,
    kCmdAskRetransmit = 11,
    kCmdEndSession = 12,
    kCmdEndSessionBack = 13,
    kCmdFileBegin = 21,
    kCmdFileEnd = 22,
    kCmdVideoCheckStart = 23,
    kCmdVideoCheckQuery = 24,
    kCmdVideoCheckEnd = 25,
    kCmdVideoCheckBack = 26,
};

struct VProtocolHeader {
    uint16_t ph_descrite = kProtocolMagic;
    uint16_t ph_version = kProtocolVersion;
    uint16_t ph_length = kProtocolHeaderLength;
    uint8_t ph_types = kPacketCommand;
    uint32_t ph_data_crc = 0;
    uint32_t ph_head_crc = 0;

    void Encode(uint8_t out[kProtocolHeaderLength]) const;
    // False when fewer than 15 bytes are given.
    static bool Decode(const uint8_t* data, size_t len, VProtocolHeader* out);
    bool HasMagic() const { return ph_descrite == kProtocolMagic && ph_version == kProtocolVersion; }
};

// A command packet: header, command byte, payload.
std::vector<uint8_t> EncodeCommandPacket(uint8_t command, const uint8_t* payload = nullptr, size_t n = 0);
// A file-data packet: header (type 0), 4 zero bytes, data (at most 8192 bytes).
std::vector<uint8_t> EncodeDataPacket(const uint8_t* data, size_t n);

// Answers 4, 6, 10, 13: 17 bytes, code and status.
std::vector<uint8_t> EncodeStatusAnswer(uint8_t code, uint8_t status);
// False unless data holds a whole command packet with a status byte.
bool DecodeStatusAnswer(const uint8_t* data, size_t len, uint8_t* code, uint8_t* status);
// Answer 7: 37 bytes echoing the handshake's session tag.
std::vector<uint8_t> EncodeRetransmitAnswer(const uint8_t tag[kSessionTagLength]);
// Answer 26: the names, each NUL-terminated. Names that would push the
// packet beyond 8192 bytes are left out.
std::vector<uint8_t> EncodeVideoCheckAnswer(const std::vector<std::string>& names);
// The names of a whole answer 26; false for anything else.
bool DecodeVideoCheckAnswer(const uint8_t* data, size_t len, std::vector<std::string>* names);

// Command 3: session tag, total size, reserved zeros, then the texts: local
// folder, an empty text, the remote path and the file names.
std::vector<uint8_t> EncodeHandshake(const uint8_t tag[kSessionTagLength], uint32_t total_size,
                                     const std::string& local_folder, const std::string& remote_path,
                                     const std::vector<std::string>& file_names);
// Command 21: the name in a 250-byte field (packet of 266 bytes).
std::vector<uint8_t> EncodeFileBegin(const std::string& name);
// Command 24: NUL-terminated names (as many as fit into 8192 bytes; *used is
// set to how many were taken).
std::vector<uint8_t> EncodeVideoCheckQuery(const std::vector<std::string>& names, size_t* used = nullptr);

// NUL-terminated names in data[0..n): every name that starts inside the
// range; a last name without a terminator ends at n. Empty names are skipped.
std::vector<std::string> ParseNameList(const uint8_t* data, size_t n);

// A decoded packet as a receiver sees it.
struct VDataPacketView {
    VProtocolHeader header;
    uint8_t command = 0;               // command packets
    const uint8_t* payload = nullptr;  // command payload (from 16) or file bytes (from 19)
    size_t payload_length = 0;
};
// Checks magic, version, type and that ph_length is within len; fills view.
bool DecodeDataPacket(const uint8_t* data, size_t len, VDataPacketView* view);

}  // namespace Wire
}  // namespace Vl

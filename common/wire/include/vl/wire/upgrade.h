// UpgradeProtocol: the firmware upgrade between a PC tool and the card, and
// the header of a firmware package file.
//
// Every packet, both ways, is {u32 magic 0x766C, u32 length, u8 kind, ...}
// followed, for kind 0, by the command word and up to three argument words,
// and for kind 1 by the file bytes. On the session port the PC's packets travel behind the session
// prefix; the card's answers never do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vl {
namespace Wire {

constexpr uint32_t kUpgradeMagic = 0x766C;
constexpr size_t kUpgradeHeaderLength = 9;
constexpr size_t kUpgradeMaxData = 1024;  // file bytes the PC puts in one packet

enum UpgradeKind : uint8_t {
    kUpgradeKindCommand = 0,
    kUpgradeKindData = 1,
};

enum UpgradeCommand : uint32_t {
    kAskVersionNumber = 0,
    kAskRecvNewVersionFile = 1,
    kAskUpgradeComplete = 2,
    kAskUpgradeResult = 3,
};

// Lengths of the commands and of their answers.
constexpr size_t kUpgradeVersionLength = 25;    // commands 0 and 3
constexpr size_t kUpgradeFileInfoLength = 273;  // command 1
constexpr size_t kUpgradeCompleteLength = 17;   // command 2

// The word that says "yes" in the answer to command 1 (and the version query
// word the card refuses).
constexpr uint32_t kUpgradeAllOnes = 0xFFFFFFFFu;

struct UpgradePacket {
    uint8_t kind = kUpgradeKindCommand;
    uint32_t command = 0;
    uint32_t args[3] = {0, 0, 0};
    std::vector<uint8_t> data;  // kind 1

    // A command of the given total length (zeros past the last argument that
    // fits), or a data packet of 9 + data.size() bytes.
    std::vector<uint8_t> Encode(size_t command_length = kUpgradeVersionLength) const;
    // False below 9 bytes. Arguments past the end read as 0; for kind 1 the
    // bytes from 9 are the data. The length and magic words are not held
    // against len: the card takes the length from its session prefix.
    static bool Decode(const uint8_t* p, size_t len, UpgradePacket* out);
};

// The PC's requests.
std::vector<uint8_t> EncodeUpgradeCommand(uint32_t command, uint32_t arg1 = 0, uint32_t arg2 = 0);
std::vector<uint8_t> EncodeUpgradeData(const uint8_t* data, size_t n);

// A version word (a<<24|b<<16|c<<8|d) as the upgrade answers carry it: the
// bytes a, b, c, d in that order, read back as a little-endian word.
uint32_t VersionToWire(uint32_t word);
uint32_t VersionFromWire(uint32_t wire);
// "a.b.c.d" of a version word.
std::string VersionWordText(uint32_t word);

// zlib's CRC-32 (IEEE 802.3), continued from crc (0 to start).
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t n);

// The header in front of the archive in a package file (".bin").
constexpr size_t kFirmwareHeaderLength = 8;
constexpr uint32_t kFirmwareMaxType = 2;  // 0 player, 1 FPGA, 2 both

struct FirmwareFileHeader {
    uint32_t type = 0;
    uint32_t version = 0;  // a<<24|b<<16|c<<8|d

    bool Valid() const { return type <= kFirmwareMaxType && version != 0; }
    std::array<uint8_t, kFirmwareHeaderLength> Encode() const;
    // Reads what there is: missing bytes count as 0. Never fails.
    static FirmwareFileHeader Decode(const uint8_t* p, size_t len);
};

// The card's version file: the decimal numbers of "a.b.c.d", each of b, c
// and d cut to 8 bits; missing fields are 0.
uint32_t VersionFileWord(const std::string& text);

}  // namespace Wire
}  // namespace Vl

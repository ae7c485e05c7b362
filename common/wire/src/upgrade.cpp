/*
 * Builds and parses upgrade packets and handles the version words and checksums that go with them.
 * A packet starts with magic, its length and a kind byte; the kind decides whether file data or a
 * command with up to three arguments follows. EncodeUpgradeCommand and EncodeUpgradeData fill an
 * UpgradePacket and let Encode choose the layout. Versions are kept as one word with the first
 * part in the top byte.
 */
#include "vl/wire/upgrade.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vl/wire/bytes.h"

namespace Vl {
namespace Wire {

std::vector<uint8_t> UpgradePacket::Encode(size_t command_length) const {
    // The size asked for matters only to commands, and is raised to the header length if smaller.
    const size_t len = kind == kUpgradeKindData ? kUpgradeHeaderLength + data.size()
                                                : std::max(command_length, kUpgradeHeaderLength);
    std::vector<uint8_t> out(len, 0);
    PutU32(&out[0], kUpgradeMagic);
    PutU32(&out[4], uint32_t(len));
    out[8] = kind;
    if (kind == kUpgradeKindData) {
        std::copy(data.begin(), data.end(), out.begin() + kUpgradeHeaderLength);
        return out;
    }
    const uint32_t words[4] = {command, args[0], args[1], args[2]};
    // Words that do not fit whole are left out: a packet of 17 bytes holds the command and
    // args[0], as the next word would end at 21.
    for (size_t i = 0; i < 4 && 9 + 4 * i + 4 <= len; ++i)
        PutU32(&out[9 + 4 * i], words[i]);
    return out;
}

bool UpgradePacket::Decode(const uint8_t* p, size_t len, UpgradePacket* out) {
    if (len < kUpgradeHeaderLength)
        return false;
    *out = UpgradePacket();
    out->kind = p[8];
    if (out->kind == kUpgradeKindData) {
        // The data runs to the end of the buffer and not to the length word, so the caller must
        // pass exactly one packet.
        out->data.assign(p + kUpgradeHeaderLength, p + len);
        return true;
    }
    uint32_t* words[4] = {&out->command, &out->args[0], &out->args[1], &out->args[2]};
    // Arguments beyond the end of a short packet keep the defaults of a fresh UpgradePacket.
    for (size_t i = 0; i < 4 && 9 + 4 * i + 4 <= len; ++i)
        *words[i] = GetU32(p + 9 + 4 * i);
    return true;
}

std::vector<uint8_t> EncodeUpgradeCommand(uint32_t command, uint32_t arg1, uint32_t arg2) {
    UpgradePacket p;
    p.command = command;
    p.args[0] = arg1;
    p.args[1] = arg2;
    // The command decides the packet size, and with it how many of the arguments are really sent.
    switch (command) {
    case kAskRecvNewVersionFile:
        return p.Encode(kUpgradeFileInfoLength);
    case kAskUpgradeComplete:
        return p.Encode(kUpgradeCompleteLength);
    default:
        return p.Encode(kUpgradeVersionLength);
    }
}

std::vector<uint8_t> EncodeUpgradeData(const uint8_t* data, size_t n) {
    UpgradePacket p;
    p.kind = kUpgradeKindData;
    p.data.assign(data, data + n);
    return p.Encode();
}

uint32_t VersionToWire(uint32_t word) {
    // The bytes are laid out from high to low and then read as a wire word, so 0x01020304 lies in
    // b as 1, 2, 3, 4. Doing it twice gives back the input, which is why VersionFromWire can call
    // the same function.
    uint8_t b[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
    return GetU32(b);
}

uint32_t VersionFromWire(uint32_t wire) { return VersionToWire(wire); }

std::string VersionWordText(uint32_t word) {
    // 0x01020304 becomes 1.2.3.4.
    return std::to_string(word >> 24) + '.' + std::to_string((word >> 16) & 0xFF) + '.' +
           std::to_string((word >> 8) & 0xFF) + '.' + std::to_string(word & 0xFF);
}

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t n) {
    // zlib takes at most a uInt at a time.
    while (n > 0) {
        // Going in pieces of at most 1 GiB keeps the size within uInt. Since crc is carried along,
        // callers can also feed a file in parts by passing in the previous result, starting from
        // 0.
        const uInt chunk = n > 0x40000000 ? 0x40000000 : uInt(n);
        crc = uint32_t(crc32(crc, data, chunk));
        data += chunk;
        n -= chunk;
    }
    return crc;
}

std::array<uint8_t, kFirmwareHeaderLength> FirmwareFileHeader::Encode() const {
    std::array<uint8_t, kFirmwareHeaderLength> out{};
    PutU32(&out[0], type);
    PutU32(&out[4], version);
    return out;
}

FirmwareFileHeader FirmwareFileHeader::Decode(const uint8_t* p, size_t len) {
    // Input shorter than the header is padded with zeros, so decoding has no failure result.
    uint8_t b[kFirmwareHeaderLength] = {};
    std::copy(p, p + std::min(len, kFirmwareHeaderLength), b);
    FirmwareFileHeader h;
    h.type = GetU32(b);
    h.version = GetU32(b + 4);
    return h;
}

uint32_t VersionFileWord(const std::string& text) {
    uint32_t parts[4] = {0, 0, 0, 0};
    const char* p = text.c_str();
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        // Text without a leading number counts as 0 and leaves end at its start.
        parts[i] = uint32_t(std::strtoul(p, &end, 10));
        if (i == 3)
            break;
        // Searching for the dot skips any suffix, so 1.2b.3 reads as 1, 2, 3. Parts that are
        // missing stay 0, which makes it 0x01020300.
        const char* dot = std::strchr(end, '.');
        if (!dot)
            break;
        p = dot + 1;
    }
    // Each part is cut to eight bits, the first by the shift and the others by the mask, so 300
    // would become 44.
    return (parts[0] << 24) | ((parts[1] & 0xFF) << 16) | ((parts[2] & 0xFF) << 8) | (parts[3] & 0xFF);
}

}  // namespace Wire
}  // namespace Vl

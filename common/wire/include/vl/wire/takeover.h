// Frames of address take-over, read and written raw on the card's Ethernet
// interface: the PC's search as a broadcast UDP frame, and ARP probes and
// replies. Network-header fields are in network byte order on the wire;
// addresses in these records are numbers, first octet most significant.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vl/wire/search.h"

namespace Vl {
namespace Wire {

constexpr size_t kEthernetHeaderLength = 14;
constexpr size_t kArpFrameLength = 42;
constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr uint16_t kEtherTypeArp = 0x0806;
constexpr uint16_t kArpRequest = 1;
constexpr uint16_t kArpReply = 2;
// A raw read takes no more than this of one frame.
constexpr size_t kTakeoverFrameLimit = 2048;

using MacAddress = std::array<uint8_t, 6>;

// Why a frame is not a take-over request; kSearchFrameOk when it is one.
enum SearchFrameVerdict {
    kSearchFrameOk = 0,
    kSearchFrameShort,  // under 42 bytes, or shorter than its headers say
    kSearchFrameNotIpv4,
    kSearchFrameBadChecksum,
    kSearchFrameNotBroadcast,  // not UDP to 255.255.255.255
    kSearchFrameWrongPort,     // not to the search port, or not a 30-byte payload
    kSearchFrameNotSearch,     // the payload is no search
    kSearchFrameMacMismatch,   // the search names another host than the frame's sender
};

struct SearchFrame {
    MacAddress source{};  // the frame's Ethernet source
    VAskIpAddress ask;    // the PC's address, mask and hardware address
};

// Checks a frame in the order the card does and fills *out for an accepted
// one. port is the search port (8878).
SearchFrameVerdict DecodeSearchFrame(const uint8_t* data, size_t len, uint16_t port, SearchFrame* out);
// A search as a broadcast frame from the PC (for tests and fuzz seeds); src_ip
// is the PC's address.
std::vector<uint8_t> EncodeSearchFrame(const MacAddress& source, uint32_t src_ip, uint16_t port,
                                       const VAskIpAddress& ask);
// The one's-complement sum of an IPv4 header.
uint16_t IpChecksum(const uint8_t* header, size_t len);

struct ArpFrame {
    MacAddress destination{};
    MacAddress source{};
    uint16_t op = kArpRequest;
    MacAddress senderMac{};
    uint32_t senderIp = 0;
    MacAddress targetMac{};
    uint32_t targetIp = 0;

    std::array<uint8_t, kArpFrameLength> Encode() const;
    // False for a frame too short or not of the ARP type.
    static bool Decode(const uint8_t* data, size_t len, ArpFrame* out);
};

// A probe for target: broadcast, from mac, sender address 0.0.0.0.
ArpFrame ArpProbe(const MacAddress& mac, uint32_t target);

}  // namespace Wire
}  // namespace Vl

// Route netlink link notifications as the card's link monitors read them:
// the 16-byte netlink header, the 16-byte link record (flags at byte 24) and
// its attributes, of which only the interface name is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vl {
namespace Wire {

constexpr uint16_t kNetlinkError = 2;
constexpr uint16_t kNetlinkDone = 3;
constexpr uint16_t kNetlinkNewLink = 16;
constexpr uint32_t kLinkLowerUp = 0x10000;
constexpr size_t kNetlinkHeaderLength = 16;
// What a link monitor reads at a time: a whole notification. A current
// kernel's new-link message alone runs past 1 KiB (its statistics), and a
// cut message would be dropped by the walk.
constexpr size_t kLinkReadLimit = 8192;

struct LinkMessage {
    uint16_t type = kNetlinkNewLink;
    uint32_t flags = 0;  // link flags; kLinkLowerUp when the carrier is there
    int32_t ifindex = 0;
    std::string ifname;  // empty when the message carries no name

    bool lowerUp() const { return (flags & kLinkLowerUp) != 0; }
    // One message, padded to a multiple of 4.
    std::vector<uint8_t> Encode() const;
};

// Walks the messages of one read: each needs a length of at least 16 that
// fits in what is left; the walk stops at the first one that does not.
// Messages shorter than a link record keep flags 0 and no name.
std::vector<LinkMessage> DecodeLinkMessages(const uint8_t* data, size_t len);

}  // namespace Wire
}  // namespace Vl

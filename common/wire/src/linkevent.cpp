/*
 * Writes one netlink message, and splits a received buffer into its messages, taking index, flags
 * and interface name from new-link ones. Messages and attributes start on 4-byte boundaries while
 * their length words may leave out the trailing padding, so both walks step by the rounded length.
 */
#include "vl/wire/linkevent.h"

#include <cstring>

#include "vl/wire/bytes.h"

namespace Vl {
namespace Wire {

namespace {

constexpr size_t kLinkRecordLength = 16;  // family, pad, type, index, flags, change
constexpr uint16_t kAttrIfname = 3;

size_t Align4(size_t n) { return (n + 3) & ~size_t(3); }

}  // namespace

std::vector<uint8_t> LinkMessage::Encode() const {
    const bool link = type == kNetlinkNewLink;
    // Room for 4 bytes of attribute header, the name and its NUL, rounded up: "eth0" needs 9 and
    // takes 12.
    const size_t nameAttr = link && !ifname.empty() ? Align4(4 + ifname.size() + 1) : 0;
    const size_t len = kNetlinkHeaderLength + (link ? kLinkRecordLength : 4) + nameAttr;
    std::vector<uint8_t> out(Align4(len), 0);
    PutU32(&out[0], uint32_t(len));
    PutU16(&out[4], type);
    if (!link)
        return out;  // an error or end-of-dump: a zero word behind the header
    PutU32(&out[20], uint32_t(ifindex));
    PutU32(&out[24], flags);
    if (nameAttr) {
        uint8_t* a = &out[kNetlinkHeaderLength + kLinkRecordLength];
        PutU16(a, uint16_t(4 + ifname.size() + 1));
        PutU16(a + 2, kAttrIfname);
        std::memcpy(a + 4, ifname.data(), ifname.size());
    }
    return out;
}

std::vector<LinkMessage> DecodeLinkMessages(const uint8_t* data, size_t len) {
    std::vector<LinkMessage> out;
    size_t at = 0;
    while (len - at >= kNetlinkHeaderLength) {
        const uint8_t* m = data + at;
        const size_t mlen = GetU32(m);
        // A length of 0 would keep the walk in place forever, and one past the end would read
        // outside the buffer.
        if (mlen < kNetlinkHeaderLength || mlen > len - at)
            break;
        LinkMessage msg;
        msg.type = GetU16(m + 4);
        if (msg.type == kNetlinkNewLink && mlen >= kNetlinkHeaderLength + kLinkRecordLength) {
            msg.ifindex = GetS32(m + 20);
            msg.flags = GetU32(m + 24);
            size_t a = kNetlinkHeaderLength + kLinkRecordLength;
            while (mlen - a >= 4) {
                const size_t alen = GetU16(m + a);
                if (alen < 4 || alen > mlen - a)
                    break;
                if (GetU16(m + a + 2) == kAttrIfname)
                    msg.ifname = GetText(m + a + 4, alen - 4);
                a += Align4(alen);
                if (a > mlen)
                    break;
            }
        }
        out.push_back(msg);
        at += Align4(mlen);
        // When the last message has no padding behind it, at can pass len: 41 bytes round up to
        // 44, and the unsigned len - at would wrap to a huge value.
        if (at > len)
            break;
    }
    return out;
}

}  // namespace Wire
}  // namespace Vl

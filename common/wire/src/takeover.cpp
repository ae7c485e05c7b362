/*
 * Reads and builds raw Ethernet frames of two kinds: UDP broadcast search requests and ARP
 * packets. DecodeSearchFrame goes through the layers from the outside in and returns a verdict
 * that names the first one to fail; EncodeSearchFrame builds the same layout. The Ethernet, IP,
 * UDP and ARP fields are big-endian and use the local Be helpers, while the search payload has its
 * own codec.
 */
#include "vl/wire/takeover.h"

#include <cstring>

#include "vl/wire/bytes.h"

namespace Vl {
namespace Wire {

namespace {

uint16_t GetBe16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t GetBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void PutBe32(uint8_t* p, uint32_t v) {
    PutBe16(p, uint16_t(v >> 16));
    PutBe16(p + 2, uint16_t(v));
}
MacAddress GetMac(const uint8_t* p) {
    MacAddress m;
    std::memcpy(m.data(), p, 6);
    return m;
}

constexpr size_t kUdpHeaderLength = 8;
constexpr uint8_t kProtocolUdp = 17;

}  // namespace

uint16_t IpChecksum(const uint8_t* header, size_t len) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < len; i += 2)
        sum += GetBe16(header + i);
    // An odd last byte counts as the high half of a word padded with zero.
    if (len & 1)
        sum += uint32_t(header[len - 1]) << 8;
    // Folding can itself produce a carry, so it repeats: 0x2FFFE becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

SearchFrameVerdict DecodeSearchFrame(const uint8_t* data, size_t len, uint16_t port, SearchFrame* out) {
    // An ARP frame is as long as Ethernet, a plain IPv4 header and UDP together, 14 + 20 + 8 = 42
    // bytes, so this bound covers the fixed offsets read next.
    if (len < kArpFrameLength)
        return kSearchFrameShort;
    if (GetBe16(data + 12) != kEtherTypeIpv4)
        return kSearchFrameNotIpv4;
    const uint8_t* ip = data + kEthernetHeaderLength;
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes. Options can raise this to
    // 60, so the bound is tested again with the real header length.
    const size_t ipLen = size_t(ip[0] & 0x0F) * 4;
    if (ipLen < 20 || kEthernetHeaderLength + ipLen + kUdpHeaderLength > len)
        return kSearchFrameShort;
    // Summed together with its stored checksum, an intact header gives 0xFFFF, whose complement is
    // 0.
    if (IpChecksum(ip, ipLen) != 0)
        return kSearchFrameBadChecksum;
    if (ip[9] != kProtocolUdp || GetBe32(ip + 16) != 0xFFFFFFFFu)
        return kSearchFrameNotBroadcast;
    const uint8_t* udp = ip + ipLen;
    // Only the destination port is compared, and the UDP length must fit a search request exactly.
    if (GetBe16(udp + 2) != port || GetBe16(udp + 4) != kUdpHeaderLength + kSearchRequestLength)
        return kSearchFrameWrongPort;
    const uint8_t* payload = udp + kUdpHeaderLength;
    // The UDP length is merely what the header claims; this makes sure that the bytes are really
    // there.
    if (size_t(payload - data) + kSearchRequestLength > len)
        return kSearchFrameShort;
    VProtocolHeader h;
    VProtocolHeader::Decode(payload, kSearchRequestLength, &h);
    if (!h.HasMagic() || h.ph_types != kPacketCommand || payload[kProtocolHeaderLength] != kSearchCommand)
        return kSearchFrameNotSearch;
    // The result is gathered in a local, so out stays untouched unless the verdict is
    // kSearchFrameOk.
    SearchFrame f;
    f.source = GetMac(data + 6);
    VAskIpAddress::Decode(payload, kSearchRequestLength, &f.ask);
    // The address inside the request must be that of the Ethernet sender.
    if (std::memcmp(f.ask.mac, f.source.data(), 6) != 0)
        return kSearchFrameMacMismatch;
    *out = f;
    return kSearchFrameOk;
}

std::vector<uint8_t> EncodeSearchFrame(const MacAddress& source, uint32_t src_ip, uint16_t port,
                                       const VAskIpAddress& ask) {
    const std::vector<uint8_t> payload = ask.Encode();
    std::vector<uint8_t> out(kEthernetHeaderLength + 20 + kUdpHeaderLength + payload.size(), 0);
    std::memset(&out[0], 0xFF, 6);
    std::memcpy(&out[6], source.data(), 6);
    PutBe16(&out[12], kEtherTypeIpv4);
    uint8_t* ip = &out[kEthernetHeaderLength];
    // IP version 4 with a header of five words, which is why the UDP part starts 20 bytes on.
    ip[0] = 0x45;
    PutBe16(ip + 2, uint16_t(20 + kUdpHeaderLength + payload.size()));
    ip[8] = 64;
    ip[9] = kProtocolUdp;
    PutBe32(ip + 12, src_ip);
    PutBe32(ip + 16, 0xFFFFFFFFu);
    // The checksum must come last: the other header fields have to be final and its own two bytes
    // still zero.
    PutBe16(ip + 10, IpChecksum(ip, 20));
    uint8_t* udp = ip + 20;
    PutBe16(udp, port);
    PutBe16(udp + 2, port);
    // The UDP checksum after this field stays zero, which in IPv4 means that none was computed.
    PutBe16(udp + 4, uint16_t(kUdpHeaderLength + payload.size()));
    std::memcpy(udp + kUdpHeaderLength, payload.data(), payload.size());
    return out;
}

std::array<uint8_t, kArpFrameLength> ArpFrame::Encode() const {
    std::array<uint8_t, kArpFrameLength> out{};
    std::memcpy(&out[0], destination.data(), 6);
    std::memcpy(&out[6], source.data(), 6);
    PutBe16(&out[12], kEtherTypeArp);
    PutBe16(&out[14], 1);  // Ethernet
    PutBe16(&out[16], kEtherTypeIpv4);
    // Address sizes in bytes, 6 for a MAC and 4 for IPv4, which fix the offsets used below.
    out[18] = 6;
    out[19] = 4;
    PutBe16(&out[20], op);
    std::memcpy(&out[22], senderMac.data(), 6);
    PutBe32(&out[28], senderIp);
    std::memcpy(&out[32], targetMac.data(), 6);
    PutBe32(&out[38], targetIp);
    return out;
}

bool ArpFrame::Decode(const uint8_t* data, size_t len, ArpFrame* out) {
    // Only size and EtherType are tested; op is passed on, so the caller tells requests from
    // replies.
    if (len < kArpFrameLength || GetBe16(data + 12) != kEtherTypeArp)
        return false;
    out->destination = GetMac(data);
    out->source = GetMac(data + 6);
    out->op = GetBe16(data + 20);
    out->senderMac = GetMac(data + 22);
    out->senderIp = GetBe32(data + 28);
    out->targetMac = GetMac(data + 32);
    out->targetIp = GetBe32(data + 38);
    return true;
}

ArpFrame ArpProbe(const MacAddress& mac, uint32_t target) {
    ArpFrame f;
    f.destination.fill(0xFF);
    f.source = mac;
    f.op = kArpRequest;
    f.senderMac = mac;
    // A zero sender address asks who holds the target without claiming an address, so neighbours
    // do not change their ARP caches.
    f.senderIp = 0;
    f.targetIp = target;
    return f;
}

}  // namespace Wire
}  // namespace Vl

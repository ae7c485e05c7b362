/*
 * Encodes and decodes the fixed-size packets used to find devices on a network, ask their status,
 * and set their remote server and local address. Each encoder gets a zeroed buffer with a protocol
 * header from Start and writes its body from byte 15 on. The decoders demand the exact length but
 * do not check the command, so the caller must settle which packet it holds. Several answers are
 * built on the header of the request they reply to.
 */
#include "vl/wire/search.h"

#include "vl/wire/bytes.h"

namespace Vl {
namespace Wire {

// Fields not set here keep the defaults of VProtocolHeader.
VProtocolHeader SearchHeader(uint16_t length) {
    VProtocolHeader h;
    h.ph_length = length;
    h.ph_types = kPacketCommand;
    return h;
}

// Works on a copy of the header and replaces its length with that of the new packet, so an answer
// can take over a request's header without carrying the wrong size. The length must fit in 16
// bits.
static std::vector<uint8_t> Start(const VProtocolHeader& header, size_t length) {
    std::vector<uint8_t> out(length, 0);
    VProtocolHeader h = header;
    h.ph_length = uint16_t(length);
    h.Encode(out.data());
    return out;
}

std::vector<uint8_t> VAskIpAddress::Encode() const {
    std::vector<uint8_t> out = Start(SearchHeader(kSearchRequestLength), kSearchRequestLength);
    // The command of the two search packets is one byte at 15 with the fields from 16 on. Most
    // packets below put a 4-byte cmd there and start their fields at 19.
    out[15] = kSearchCommand;
    PutU32(&out[16], ip);
    PutU32(&out[20], mask);
    std::memcpy(&out[24], mac, 6);
    return out;
}

bool VAskIpAddress::Decode(const uint8_t* data, size_t len, VAskIpAddress* out) {
    if (len != kSearchRequestLength)
        return false;
    out->ip = GetU32(data + 16);
    out->mask = GetU32(data + 20);
    std::memcpy(out->mac, data + 24, 6);
    return true;
}

// Sends the struct's own header member, which Decode fills, with just the length renewed.
std::vector<uint8_t> VAnswerIpAddress::Encode() const {
    std::vector<uint8_t> out = Start(header, kSearchAnswerLength);
    out[15] = kSearchAnswerCommand;
    PutU32(&out[16], address);
    PutU32(&out[20], recv_thread_status);
    PutU32(&out[24], serial_thread_status);
    device.Encode(&out[28]);
    return out;
}

bool VAnswerIpAddress::Decode(const uint8_t* data, size_t len, VAnswerIpAddress* out) {
    // The length is tested first, so the fixed offsets below stay within the packet. If the device
    // part fails afterwards, *out is already partly filled.
    if (len != kSearchAnswerLength || !VProtocolHeader::Decode(data, len, &out->header))
        return false;
    out->address = GetU32(data + 16);
    out->recv_thread_status = GetU32(data + 20);
    out->serial_thread_status = GetU32(data + 24);
    return VDevice::Decode(data + 28, len - 28, &out->device);
}

std::vector<uint8_t> VGetDeviceStatus::Encode() const {
    std::vector<uint8_t> out = Start(SearchHeader(kDeviceStatusRequestLength), kDeviceStatusRequestLength);
    PutU32(&out[15], cmd);
    std::memcpy(&out[19], id, kDeviceIdLength);
    return out;
}

bool VGetDeviceStatus::Decode(const uint8_t* data, size_t len, VGetDeviceStatus* out) {
    if (len != kDeviceStatusRequestLength)
        return false;
    out->cmd = GetU32(data + 15);
    // The id is copied at full width with no terminator added, so it must not be treated as a C
    // string.
    std::memcpy(out->id, data + 19, kDeviceIdLength);
    return true;
}

// The id comes last here, at 27, behind status and port, while the other packets with a cmd have
// it at 19.
std::vector<uint8_t> VDeviceStatus::Encode(const VProtocolHeader& request_header) const {
    std::vector<uint8_t> out = Start(request_header, kDeviceStatusAnswerLength);
    PutU32(&out[15], cmd);
    PutU32(&out[19], status);
    PutU32(&out[23], port);
    std::memcpy(&out[27], id, kDeviceIdLength);
    return out;
}

bool VDeviceStatus::Decode(const uint8_t* data, size_t len, VDeviceStatus* out) {
    if (len != kDeviceStatusAnswerLength)
        return false;
    out->cmd = GetU32(data + 15);
    out->status = GetU32(data + 19);
    out->port = GetU32(data + 23);
    std::memcpy(out->id, data + 27, kDeviceIdLength);
    return true;
}

std::vector<uint8_t> VConnectServerStatus::Encode(const VProtocolHeader& request_header) const {
    std::vector<uint8_t> out = Start(request_header, kConnectServerStatusLength);
    PutU32(&out[15], cmd);
    std::memcpy(&out[19], id, kDeviceIdLength);
    // A single byte, where VDeviceStatus gives its status four.
    out[33] = status;
    return out;
}

bool VConnectServerStatus::Decode(const uint8_t* data, size_t len, VConnectServerStatus* out) {
    if (len != kConnectServerStatusLength)
        return false;
    out->cmd = GetU32(data + 15);
    std::memcpy(out->id, data + 19, kDeviceIdLength);
    out->status = data[33];
    return true;
}

std::vector<uint8_t> VSetRemoteAddr::Encode(const VProtocolHeader& request_header) const {
    std::vector<uint8_t> out = Start(request_header, kSetRemoteAddrLength);
    PutU32(&out[15], cmd);
    std::memcpy(&out[19], id, kDeviceIdLength);
    // The flag is a signed 16-bit value and the cast keeps its bits: -1 travels as 0xFFFF, and
    // GetS16 in Decode makes it -1 again. Its two bytes put the address at 35.
    PutU16(&out[33], uint16_t(domainFlag));
    std::memcpy(&out[35], addr, kRemoteAddrField);
    PutU32(&out[291], uint32_t(port));
    std::memcpy(&out[295], username, kRemoteUserField);
    return out;
}

bool VSetRemoteAddr::Decode(const uint8_t* data, size_t len, VSetRemoteAddr* out) {
    if (len != kSetRemoteAddrLength)
        return false;
    out->cmd = GetU32(data + 15);
    std::memcpy(out->id, data + 19, kDeviceIdLength);
    out->domainFlag = GetS16(data + 33);
    std::memcpy(out->addr, data + 35, kRemoteAddrField);
    out->port = GetS32(data + 291);
    std::memcpy(out->username, data + 295, kRemoteUserField);
    return true;
}

// The address may fill its field with no terminator, so the read is bounded by the field's size.
std::string VSetRemoteAddr::AddrText() const {
    return GetText(reinterpret_cast<const uint8_t*>(addr), sizeof addr);
}

std::string VSetRemoteAddr::UserText() const {
    return GetText(reinterpret_cast<const uint8_t*>(username), sizeof username);
}

std::vector<uint8_t> VUpdateLocalIP::Encode() const {
    std::vector<uint8_t> out = Start(SearchHeader(kUpdateLocalIPLength), kUpdateLocalIPLength);
    // The three addresses are copied just as they lie in memory, with no byte order applied, and
    // Decode copies them back the same way. VAskIpAddress sends its ip and mask through PutU32
    // instead.
    std::memcpy(&out[15], &ip, 4);
    std::memcpy(&out[19], &mask, 4);
    std::memcpy(&out[23], &gateway, 4);
    PutU32(&out[27], uint32_t(dhcpFlag));
    PutU32(&out[31], uint32_t(port));
    std::memcpy(&out[35], id, kDeviceIdLength);
    return out;
}

bool VUpdateLocalIP::Decode(const uint8_t* data, size_t len, VUpdateLocalIP* out) {
    if (len != kUpdateLocalIPLength)
        return false;
    std::memcpy(&out->ip, data + 15, 4);
    std::memcpy(&out->mask, data + 19, 4);
    std::memcpy(&out->gateway, data + 23, 4);
    out->dhcpFlag = GetS32(data + 27);
    out->port = GetS32(data + 31);
    std::memcpy(out->id, data + 35, kDeviceIdLength);
    return true;
}

// The answer repeats the refused request's body and adds a 4-byte fault code at the end.
std::vector<uint8_t> VUpdateLocalIPFailed::Encode(const VProtocolHeader& request_header) const {
    std::vector<uint8_t> out = Start(request_header, kUpdateLocalIPFailedLength);
    const std::vector<uint8_t> body = request.Encode();
    // The first 15 bytes are skipped because they hold the request's header with its shorter
    // length; the answer's own header is already in place.
    std::copy(body.begin() + 15, body.end(), out.begin() + 15);
    PutU32(&out[kUpdateLocalIPLength], fault);
    return out;
}

bool VUpdateLocalIPFailed::Decode(const uint8_t* data, size_t len, VUpdateLocalIPFailed* out) {
    if (len != kUpdateLocalIPFailedLength)
        return false;
    // The request's length is passed instead of len, as VUpdateLocalIP::Decode accepts no other.
    // That check is met by construction, so its result needs no test.
    VUpdateLocalIP::Decode(data, kUpdateLocalIPLength, &out->request);
    out->fault = GetU32(data + kUpdateLocalIPLength);
    return true;
}

}  // namespace Wire
}  // namespace Vl

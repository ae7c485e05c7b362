/*
 * Builds and parses the packets of the transfer protocol, which share a packed header holding
 * magic, version, length, type and two CRC words. Command packets have a command byte at 15 and a
 * payload from 16; data packets have a longer header and no command. The Encode functions mostly
 * prepare a payload and pass it to EncodeCommandPacket, which adds the header last. On the way in,
 * DecodeDataPacket checks the packet and yields a view that the more specific decoders read.
 */
#include "vl/wire/transfer.h"

#include "vl/wire/bytes.h"

namespace Vl {
namespace Wire {

void VProtocolHeader::Encode(uint8_t out[kProtocolHeaderLength]) const {
    PutU16(out, ph_descrite);
    PutU16(out + 2, ph_version);
    PutU16(out + 4, ph_length);
    // The type takes one byte, which puts the CRC words at the odd offsets 7 and 11 and ends the
    // header at 15.
    out[6] = ph_types;
    PutU32(out + 7, ph_data_crc);
    PutU32(out + 11, ph_head_crc);
}

bool VProtocolHeader::Decode(const uint8_t* data, size_t len, VProtocolHeader* out) {
    if (len < kProtocolHeaderLength)
        return false;
    out->ph_descrite = GetU16(data);
    out->ph_version = GetU16(data + 2);
    out->ph_length = GetU16(data + 4);
    out->ph_types = data[6];
    out->ph_data_crc = GetU32(data + 7);
    out->ph_head_crc = GetU32(data + 11);
    return true;
}

static void PutHeader(std::vector<uint8_t>& packet, uint8_t type) {
    VProtocolHeader h;
    // The length is taken from the vector, so the packet must have its final size before this
    // call. It counts the header too and has 16 bits, so a packet must stay below 65536 bytes.
    h.ph_length = uint16_t(packet.size());
    h.ph_types = type;
    h.Encode(packet.data());
}

std::vector<uint8_t> EncodeCommandPacket(uint8_t command, const uint8_t* payload, size_t n) {
    std::vector<uint8_t> p(kProtocolHeaderLength + 1 + n);
    p[kProtocolHeaderLength] = command;
    // Payload follows the command byte, and may be null when n is 0.
    if (n)
        std::memcpy(p.data() + 16, payload, n);
    PutHeader(p, kPacketCommand);
    return p;
}

std::vector<uint8_t> EncodeDataPacket(const uint8_t* data, size_t n) {
    std::vector<uint8_t> p(kDataPacketHeaderLength + n);
    if (n)
        std::memcpy(p.data() + kDataPacketHeaderLength, data, n);
    PutHeader(p, kPacketData);
    return p;
}

std::vector<uint8_t> EncodeStatusAnswer(uint8_t code, uint8_t status) {
    return EncodeCommandPacket(code, &status, 1);
}

bool DecodeStatusAnswer(const uint8_t* data, size_t len, uint8_t* code, uint8_t* status) {
    VDataPacketView view;
    // The payload test guards the read of its first byte, since a command packet may have no
    // payload at all.
    if (!DecodeDataPacket(data, len, &view) || view.header.ph_types != kPacketCommand ||
        view.payload_length < 1)
        return false;
    *code = view.command;
    *status = view.payload[0];
    return true;
}

std::vector<uint8_t> EncodeRetransmitAnswer(const uint8_t tag[kSessionTagLength]) {
    // The tag is followed by five zero bytes.
    uint8_t payload[kSessionTagLength + 5] = {};
    std::memcpy(payload, tag, kSessionTagLength);
    return EncodeCommandPacket(kCmdRetransmitBack, payload, sizeof payload);
}

// Names one after another, each with its NUL, as long as the whole packet
// stays within limit bytes.
static std::vector<uint8_t> JoinNames(const std::vector<std::string>& names, size_t room, size_t* used) {
    std::vector<uint8_t> out;
    size_t taken = 0;
    for (const std::string& name : names) {
        // The 1 is for the NUL. Joining stops at the first name that does not fit, even if a later
        // one would, so the count describes an unbroken run from the front. With room for 10, the
        // names abc, defghi and x give a count of 1, because 4 + 7 exceeds 10.
        if (out.size() + name.size() + 1 > room)
            break;
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
        ++taken;
    }
    if (used)
        *used = taken;
    return out;
}

std::vector<uint8_t> EncodeVideoCheckAnswer(const std::vector<std::string>& names) {
    // The 16 bytes kept free are for the header and the command byte. No count is asked for, so
    // the caller does not learn of names left out.
    std::vector<uint8_t> body = JoinNames(names, kMaxAnswerLength - 16, nullptr);
    return EncodeCommandPacket(kCmdVideoCheckBack, body.data(), body.size());
}

bool DecodeVideoCheckAnswer(const uint8_t* data, size_t len, std::vector<std::string>* names) {
    VDataPacketView view;
    if (!DecodeDataPacket(data, len, &view) || view.header.ph_types != kPacketCommand ||
        view.command != kCmdVideoCheckBack)
        return false;
    *names = ParseNameList(view.payload, view.payload_length);
    return true;
}

std::vector<uint8_t> EncodeHandshake(const uint8_t tag[kSessionTagLength], uint32_t total_size,
                                     const std::string& local_folder, const std::string& remote_path,
                                     const std::vector<std::string>& file_names) {
    // The fixed part is written as packet offset 43 less the 16 bytes in front of the payload,
    // which leaves 27. The size word sits at 16 within it, and the bytes from 20 to 26 stay zero.
    std::vector<uint8_t> payload(43 - 16, 0);
    std::memcpy(payload.data(), tag, kSessionTagLength);
    PutU32(payload.data() + 16, total_size);
    auto add = [&payload](const std::string& s) {
        payload.insert(payload.end(), s.begin(), s.end());
        payload.push_back(0);
    };
    add(local_folder);
    // The strings are told apart by position alone, so this empty one must stay: it puts a lone
    // NUL between the two paths.
    add(std::string());
    add(remote_path);
    // Empty names are skipped because they would add a bare NUL to the list.
    for (const std::string& name : file_names)
        if (!name.empty())
            add(name);
    return EncodeCommandPacket(kCmdHandshake, payload.data(), payload.size());
}

std::vector<uint8_t> EncodeFileBegin(const std::string& name) {
    uint8_t field[kFileNameField];
    PutText(field, kFileNameField - 1, name);  // always NUL-terminated
    field[kFileNameField - 1] = 0;
    // The field goes out at its full width, however short the name is.
    return EncodeCommandPacket(kCmdFileBegin, field, sizeof field);
}

std::vector<uint8_t> EncodeVideoCheckQuery(const std::vector<std::string>& names, size_t* used) {
    // The count lets the caller put the remaining names into another query.
    std::vector<uint8_t> body = JoinNames(names, kMaxAnswerLength - 16, used);
    return EncodeCommandPacket(kCmdVideoCheckQuery, body.data(), body.size());
}

std::vector<std::string> ParseNameList(const uint8_t* data, size_t n) {
    std::vector<std::string> names;
    size_t pos = 0;
    while (pos < n) {
        size_t end = pos;
        // A last name without a NUL is still accepted, and empty names are dropped: the bytes a,
        // NUL, NUL, b, c give a and bc.
        while (end < n && data[end] != 0)
            ++end;
        if (end > pos)
            names.emplace_back(reinterpret_cast<const char*>(data + pos), end - pos);
        pos = end + 1;
    }
    return names;
}

bool DecodeDataPacket(const uint8_t* data, size_t len, VDataPacketView* view) {
    // The view points into data and is valid only as long as that buffer. Its header is written
    // before the checks, so it may have changed even when the call fails.
    if (!VProtocolHeader::Decode(data, len, &view->header))
        return false;
    const VProtocolHeader& h = view->header;
    // The packet may be shorter than the buffer, and the payload size is worked out from
    // ph_length, not from len.
    if (!h.HasMagic() || h.ph_length > len)
        return false;
    if (h.ph_types == kPacketCommand) {
        // Keeps the subtraction below from going negative when the packet claims to be shorter
        // than its fixed part.
        if (h.ph_length < 16)
            return false;
        view->command = data[15];
        view->payload = data + 16;
        view->payload_length = h.ph_length - 16;
        return true;
    }
    if (h.ph_types == kPacketData) {
        if (h.ph_length < kDataPacketHeaderLength)
            return false;
        // Data packets have no command byte, so a fixed 0 replaces whatever the view held before.
        view->command = 0;
        view->payload = data + kDataPacketHeaderLength;
        view->payload_length = h.ph_length - kDataPacketHeaderLength;
        return true;
    }
    return false;
}

}  // namespace Wire
}  // namespace Vl

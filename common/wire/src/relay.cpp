/*
 * Encodes and decodes the messages exchanged through a relay: log-ins, heartbeats, device
 * parameters, log-offs, and tunnel messages that wrap a device packet. Each begins with its total
 * length and type; a tunnel message adds a device id and then an inner packet with a length,
 * command and id of its own. A receiver frames its input with PeekRelayMessage, picks a decoder by
 * type, and for a tunnel lets DecodeTunnel fill the VTunnelView that the per-command decoders
 * read. The view points into the message buffer, which must outlive it. Two CRC routines give the
 * same checksum, one by table and one bit by bit.
 */
#include "vl/wire/relay.h"

#include <algorithm>
#include <array>

#include "vl/wire/bytes.h"
#include "vl/wire/reader.h"

namespace Vl {
namespace Wire {

namespace {

// The buffer starts as zeros, so padding and fields that an encoder leaves alone go out as zero.
// The length must cover at least the eight bytes written here.
std::vector<uint8_t> NewMessage(uint32_t type, size_t length) {
    std::vector<uint8_t> out(length, 0);
    PutU32(out.data(), uint32_t(length));
    PutU32(out.data() + 4, type);
    return out;
}

// The header length is tested as well as the caller's minimum, because the type is read at offset
// 4. A null message is simply not of the type.
bool IsType(const uint8_t* msg, size_t len, uint32_t type, size_t minimum) {
    return msg && len >= minimum && len >= kRelayHeaderLength && GetU32(msg + 4) == type;
}

// Holds, for each value of the top byte, the effect of shifting it out, high bit first. For i = 1
// seven shifts bring the bit to the top and the eighth drops it, so the entry is 0x04C11DB7.
std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
    return table;
}

// Names from the front of names, each with its terminator, while a name is
// shorter than the room left; taken names leave the list.
void PackNames(std::vector<uint8_t>* out, std::vector<std::string>* names, size_t room) {
    size_t taken = 0;
    // The strict comparison keeps a byte for the terminator: room 10 takes a name of 9 and is then
    // used up. Packing stops at the first name that does not fit instead of skipping it, so the
    // order holds across messages.
    while (taken < names->size() && (*names)[taken].size() < room) {
        const std::string& n = (*names)[taken];
        out->insert(out->end(), n.begin(), n.end());
        out->push_back(0);
        room -= n.size() + 1;
        ++taken;
    }
    names->erase(names->begin(), names->begin() + long(taken));
}

// Rewrites both length fields after the body grew.
void FixLengths(std::vector<uint8_t>* msg) {
    // The outer length covers the whole message and the inner one just the packet, so they differ
    // by kTunnelHeaderLength.
    PutU32(msg->data(), uint32_t(msg->size()));
    PutU32(msg->data() + kTunnelHeaderLength, uint32_t(msg->size() - kTunnelHeaderLength));
}

}  // namespace

// Tells a stream reader whether to wait, take a message or give up. *length is set for kComplete
// alone.
RelayFrame PeekRelayMessage(const uint8_t* data, size_t len, uint32_t* length) {
    if (len < 4)
        return RelayFrame::kIncomplete;
    const uint32_t n = GetU32(data);
    // Tested before the comparison with len, so that an impossible length is reported at once and
    // the reader does not wait for bytes that would never make it valid.
    if (n < kRelayHeaderLength || n > kRelayMaxMessage)
        return RelayFrame::kBad;
    if (n > len)
        return RelayFrame::kIncomplete;
    *length = n;
    return RelayFrame::kComplete;
}

// Hands out the length field as sent, with no range check, as soon as its four bytes are there.
bool PeekRelayLength(const uint8_t* data, size_t len, uint32_t* length) {
    if (len < 4)
        return false;
    *length = GetU32(data);
    return true;
}

// Reads without a length check, so the caller must already hold eight bytes of the message.
uint32_t RelayType(const uint8_t* message) { return GetU32(message + 4); }

std::vector<uint8_t> EncodeUserLogIn(const std::string& user, const uint8_t digest[kRelayDigestLength]) {
    std::vector<uint8_t> out = NewMessage(kRelayUserLogIn, kUserLogInLength);
    PutText(out.data() + 8, kRelayUserField - 1, user);  // the last byte stays a terminator
    // The digest is raw bytes without a terminator; the pointer must offer kRelayDigestLength of
    // them.
    std::memcpy(out.data() + 28, digest, kRelayDigestLength);
    return out;
}

bool DecodeUserLogIn(const uint8_t* msg, size_t len, std::string* user, std::string* digest) {
    if (!IsType(msg, len, kRelayUserLogIn, kUserLogInLength))
        return false;
    *user = GetText(msg + 8, kRelayUserField);
    // The explicit length keeps zero bytes that occur inside the digest.
    digest->assign(reinterpret_cast<const char*>(msg + 28), kRelayDigestLength);
    return true;
}

// PutText gets the whole user field here, while EncodeUserLogIn holds its last byte back.
std::vector<uint8_t> EncodeDeviceLogIn(const std::string& user, const std::string& id) {
    std::vector<uint8_t> out = NewMessage(kRelayDeviceLogIn, kDeviceLogInLength);
    PutText(out.data() + 8, kRelayUserField, user);
    PutText(out.data() + 28, kDeviceIdLength, id);
    return out;
}

bool DecodeDeviceLogIn(const uint8_t* msg, size_t len, std::string* user, std::string* id) {
    if (!IsType(msg, len, kRelayDeviceLogIn, kDeviceLogInLength))
        return false;
    *user = GetText(msg + 8, kRelayUserField);
    *id = GetText(msg + 28, kDeviceIdLength);
    return true;
}

std::vector<uint8_t> EncodeLogInBack(uint32_t type, uint32_t status) {
    std::vector<uint8_t> out = NewMessage(type, kLogInBackLength);
    PutU32(out.data() + 8, status);
    return out;
}

// The type is not checked, since EncodeLogInBack writes the same layout for whatever type it is
// given. The caller tells answers apart with RelayType.
bool DecodeLogInBack(const uint8_t* msg, size_t len, uint32_t* status) {
    if (!msg || len < kLogInBackLength)
        return false;
    *status = GetU32(msg + 8);
    return true;
}

std::vector<uint8_t> EncodeRelayHeartbeat(uint32_t type) { return NewMessage(type, kRelayHeartbeatLength); }

std::vector<uint8_t> EncodeDeviceParam(const std::string& id, const std::vector<uint8_t>& searchAnswer) {
    std::vector<uint8_t> out = NewMessage(kRelayDeviceParam, kDeviceParamLength);
    PutText(out.data() + 8, kDeviceIdLength, id);
    // A longer search answer is cut at kDeviceParamMinLength, and a shorter one leaves zeros
    // behind it. DecodeDeviceParam asks for that minimum, not for the full kDeviceParamLength.
    std::memcpy(out.data() + kDeviceParamAnswerOffset, searchAnswer.data(),
                std::min<size_t>(searchAnswer.size(), kDeviceParamMinLength - kDeviceParamAnswerOffset));
    return out;
}

// *searchAnswer borrows from msg and is valid only as long as that buffer.
bool DecodeDeviceParam(const uint8_t* msg, size_t len, std::string* id, const uint8_t** searchAnswer) {
    if (!IsType(msg, len, kRelayDeviceParam, kDeviceParamMinLength))
        return false;
    *id = GetText(msg + 8, kDeviceIdLength);
    *searchAnswer = msg + kDeviceParamAnswerOffset;
    return true;
}

std::vector<uint8_t> EncodeDeviceLogOff(const std::string& id) {
    std::vector<uint8_t> out = NewMessage(kRelayDeviceLogOff, kDeviceLogOffLength);
    PutText(out.data() + 8, kDeviceIdLength, id);
    return out;
}

bool DecodeDeviceLogOff(const uint8_t* msg, size_t len, std::string* id) {
    if (!IsType(msg, len, kRelayDeviceLogOff, kDeviceLogOffLength))
        return false;
    *id = GetText(msg + 8, kDeviceIdLength);
    return true;
}

// ---- the tunnel ----

std::string TunnelId(const uint8_t* message) { return GetText(message + 8, kDeviceIdLength); }

bool DecodeTunnel(const uint8_t* msg, size_t len, VTunnelView* out) {
    // Asking for both headers up front keeps the reads of the inner length and command within the
    // message.
    if (!IsType(msg, len, kRelayTunnel, kTunnelHeaderLength + kPacketHeaderLength))
        return false;
    out->id = TunnelId(msg);
    out->length = GetU32(msg);
    out->packet = msg + kTunnelHeaderLength;
    // packetBytes is what really arrived, while length and packetLength are what the sender
    // claims. They are not compared here; the decoders below bound their reads by packetBytes.
    out->packetBytes = len - kTunnelHeaderLength;
    out->packetLength = GetU32(out->packet);
    out->command = GetU32(out->packet + 4);
    return true;
}

bool TunnelCommandOf(const uint8_t* msg, size_t len, uint32_t* command) {
    ByteReader r(msg, len);
    *command = r.U32(InTunnel(4));
    return r.ok();
}

// Starts every tunnel message. packetLength includes the packet header, so it must be at least
// kPacketHeaderLength, and the id is written into both the outer and the inner header.
std::vector<uint8_t> NewTunnel(const std::string& id, uint32_t command, size_t packetLength) {
    std::vector<uint8_t> out = NewMessage(kRelayTunnel, kTunnelHeaderLength + packetLength);
    PutText(out.data() + 8, kDeviceIdLength, id);
    uint8_t* p = out.data() + kTunnelHeaderLength;
    PutU32(p, uint32_t(packetLength));
    PutU32(p + 4, command);
    PutText(p + 8, kDeviceIdLength, id);
    return out;
}

// Maps a request to the command its answer carries, with 0 for a command that has no entry.
// Creating a file and opening one at an offset share a single answer.
uint32_t TunnelAnswerTo(uint32_t request) {
    switch (request) {
    case kTunAskLock:
        return kTunAskLockBack;
    case kTunFileMd5:
        return kTunFileMd5Back;
    case kTunCleanProgram:
        return kTunCleanProgramBack;
    case kTunFileList:
        return kTunFileListBack;
    case kTunFillTable:
        return kTunFillTableBack;
    case kTunCreateFile:
    case kTunOpenAndSeek:
        return kTunOpenFileBack;
    case kTunCloseFile:
        return kTunCloseFileBack;
    case kTunRemoveFiles:
        return kTunRemoveFilesBack;
    case kTunFileData:
        return kTunFileDataBack;
    case kTunSendFinish:
        // This answer reuses the request's command, and its status word tells a refusal, as
        // EncodeTunnelSendFinishBack shows.
        return kTunSendFinish;
    case kTunVideoNames:
        return kTunVideoNamesBack;
    case kTunRemoveNotVideo:
        return kTunRemoveNotVideoBack;
    default:
        return 0;
    }
}

std::vector<uint8_t> EncodeTunnelRequest(const std::string& id, uint32_t command) {
    return NewTunnel(id, command, kPacketHeaderLength);
}

std::vector<uint8_t> EncodeTunnelName(const std::string& id, uint32_t command, const std::string& name) {
    std::vector<uint8_t> out = NewTunnel(id, command, kTunNamedLength);
    PutText(out.data() + InTunnel(kTunName), kTunNameField, name);
    return out;
}

std::vector<uint8_t> EncodeTunnelNameU32(const std::string& id, uint32_t command, const std::string& name,
                                         uint32_t value) {
    std::vector<uint8_t> out = NewTunnel(id, command, kTunNamedLength + 4);
    PutText(out.data() + InTunnel(kTunName), kTunNameField, name);
    // The value has a fixed place behind the name field, whatever the name's length, and
    // DecodeTunnelNamedU32 reads it there.
    PutU32(out.data() + InTunnel(kTunAfterName), value);
    return out;
}

std::vector<uint8_t> EncodeTunnelData(const std::string& id, uint32_t index, const uint8_t* data, size_t n) {
    std::vector<uint8_t> out = NewTunnel(id, kTunFileData, kTunData + n);
    PutU32(out.data() + InTunnel(kTunDataLength), uint32_t(n));
    PutU32(out.data() + InTunnel(kTunBlockIndex), index);
    // An empty block is allowed and data may then be null, which memcpy must not be given.
    if (n)
        std::memcpy(out.data() + InTunnel(kTunData), data, n);
    return out;
}

// Packs as many names as fit and reports the count in *used, so the caller can send the remainder
// in a further message. It works on a copy, and names itself stays as it was.
std::vector<uint8_t> EncodeTunnelRemoveFiles(const std::string& id, const std::vector<std::string>& names,
                                             size_t* used) {
    std::vector<uint8_t> out = NewTunnel(id, kTunRemoveFiles, kPacketHeaderLength);
    std::vector<std::string> rest = names;
    PackNames(&out, &rest, kTunRemoveNamesRoom);
    if (used)
        *used = names.size() - rest.size();
    // NewTunnel wrote lengths for a packet without names, so both must be rewritten once the names
    // are in.
    FixLengths(&out);
    return out;
}

std::vector<uint8_t> EncodeTunnelStatus(const std::string& id, uint32_t command, uint32_t status) {
    std::vector<uint8_t> out = NewTunnel(id, command, kTunStatus + 4);
    PutU32(out.data() + InTunnel(kTunStatus), status);
    return out;
}

// Answers by sending the start of the request's packet back, with the status word overwritten if
// the file was refused.
std::vector<uint8_t> EncodeTunnelSendFinishBack(const std::string& id, const VTunnelView& request,
                                                bool placed) {
    std::vector<uint8_t> out = NewTunnel(id, kTunSendFinish, kTunNamedLength);
    // The copy covers the inner header too, so its length, command and id become those of the
    // request. Bytes beyond a short request stay zero.
    if (request.packet)
        std::memcpy(out.data() + kTunnelHeaderLength, request.packet,
                    std::min(kTunNamedLength, request.packetBytes));
    // Success writes nothing: the word keeps the echoed value, and DecodeTunnelSendFinishPlaced
    // takes every value but kTunFinishRefused as placed.
    if (!placed)
        PutU32(out.data() + InTunnel(kTunStatus), kTunFinishRefused);
    return out;
}

// The name field is copied whole, bytes after its terminator included, so the peer gets back
// exactly what it sent. nameField must offer kTunNameField bytes; tail may be null when tailLength
// is 0.
std::vector<uint8_t> EncodeTunnelNamed(const std::string& id, uint32_t command,
                                       const uint8_t nameField[kTunNameField], const uint8_t* tail,
                                       size_t tailLength) {
    std::vector<uint8_t> out = NewTunnel(id, command, kTunAfterName + tailLength);
    std::memcpy(out.data() + InTunnel(kTunName), nameField, kTunNameField);
    if (tailLength)
        std::memcpy(out.data() + InTunnel(kTunAfterName), tail, tailLength);
    return out;
}

std::vector<uint8_t> EncodeTunnelNamedU32(const std::string& id, uint32_t command,
                                          const uint8_t nameField[kTunNameField], uint32_t value) {
    uint8_t tail[4];
    PutU32(tail, value);
    return EncodeTunnelNamed(id, command, nameField, tail, sizeof tail);
}

std::vector<uint8_t> EncodeTunnelDataBack(const std::string& id, uint32_t status) {
    std::vector<uint8_t> out = NewTunnel(id, kTunFileDataBack, kTunDataStatus + 4);
    PutU32(out.data() + InTunnel(kTunDataStatus), status);
    return out;
}

// Takes the packed names out of *names. A long list needs repeated calls until it is empty, and
// EncodeTunnelListEnd makes the message that marks the end.
std::vector<uint8_t> EncodeTunnelFileList(const std::string& id, std::vector<std::string>* names) {
    std::vector<uint8_t> out = NewTunnel(id, kTunFileListBack, kTunListNames);
    out[InTunnel(kTunListKind)] = kFileListNames;
    PackNames(&out, names, kTunFileListRoom);
    FixLengths(&out);
    return out;
}

std::vector<uint8_t> EncodeTunnelPartFile(const std::string& id, const std::string& name) {
    // The extra byte is never written and stays zero, which terminates the name.
    std::vector<uint8_t> out = NewTunnel(id, kTunFileListBack, kTunListNames + name.size() + 1);
    out[InTunnel(kTunListKind)] = kFileListPartFile;
    std::memcpy(out.data() + InTunnel(kTunListNames), name.data(), name.size());
    return out;
}

std::vector<uint8_t> EncodeTunnelListEnd(const std::string& id) {
    std::vector<uint8_t> out = NewTunnel(id, kTunFileListBack, kTunListNames + 1);
    out[InTunnel(kTunListKind)] = kFileListEnd;
    return out;
}

// Consumes *names as EncodeTunnelFileList does, but has no kind byte. The end of the list is
// marked by a packet with one zero byte as its body, made when the list is already empty. A
// non-empty name takes at least two bytes with its terminator, so the two cannot be confused.
std::vector<uint8_t> EncodeTunnelVideoNames(const std::string& id, std::vector<std::string>* names) {
    std::vector<uint8_t> out = NewTunnel(id, kTunVideoNamesBack, kPacketHeaderLength);
    if (names->empty())
        out.push_back(0);
    else
        PackNames(&out, names, kTunVideoNamesRoom);
    FixLengths(&out);
    return out;
}

std::vector<uint8_t> EncodeTunnelFillTable(const std::string& id, const uint8_t nameField[kTunNameField],
                                           const uint8_t* table, size_t n) {
    // One zero byte follows the table, and DecodeTunnelFillTable takes it off again: a table of 16
    // bytes travels as 17 and is reported as 16.
    std::vector<uint8_t> out = NewTunnel(id, kTunFillTableBack, kTunAfterName + n + 1);
    std::memcpy(out.data() + InTunnel(kTunName), nameField, kTunNameField);
    if (n)
        std::memcpy(out.data() + InTunnel(kTunAfterName), table, n);
    return out;
}

// A name without a terminator inside its field is refused, not cut, and *name is then left alone.
// An empty name is accepted.
bool TunnelNameField(const VTunnelView& view, size_t offset, std::string* name) {
    if (offset >= view.packetBytes)
        return false;
    // Bounded by the field width and by the bytes that arrived, whichever is smaller.
    const size_t room = std::min(kTunNameField, view.packetBytes - offset);
    const uint8_t* p = view.packet + offset;
    const void* end = std::memchr(p, 0, room);
    if (!end)
        return false;
    name->assign(reinterpret_cast<const char*>(p), size_t(static_cast<const uint8_t*>(end) - p));
    return true;
}

// The strict reader of a name run: each name needs its terminator. Names are added to what the
// list already holds, and those found before a failure remain in it. From "a", zero, zero, "b",
// zero it adds "a" and "b", skipping the empty one.
bool TunnelNames(const VTunnelView& view, size_t offset, std::vector<std::string>* names) {
    size_t pos = offset;
    while (pos < view.packetBytes) {
        const uint8_t* p = view.packet + pos;
        const void* end = std::memchr(p, 0, view.packetBytes - pos);
        if (!end)
            return false;
        const size_t n = size_t(static_cast<const uint8_t*>(end) - p);
        if (n)
            names->emplace_back(reinterpret_cast<const char*>(p), n);
        pos += n + 1;
    }
    return true;
}

namespace {

ByteReader PacketReader(const VTunnelView& view) { return ByteReader(view.packet, view.packetBytes); }

// *value keeps its old content when the packet is too short.
bool PacketU32(const VTunnelView& view, size_t offset, uint32_t* value) {
    ByteReader r = PacketReader(view);
    const uint32_t v = r.U32(offset);
    if (r.ok())
        *value = v;
    return r.ok();
}

// NUL-separated names to the packet's end, the last one with or without its
// terminator; empty ones skipped.
std::vector<std::string> NameRun(const VTunnelView& view, size_t offset) {
    std::vector<std::string> names;
    ByteReader r = PacketReader(view);
    size_t pos = offset;
    while (pos < view.packetBytes) {
        std::string name = r.Text(pos, view.packetBytes - pos);
        // Steps over the terminator; after an unterminated last name it lands past the end, which
        // stops the loop.
        pos += name.size() + 1;
        if (!name.empty())
            names.push_back(std::move(name));
    }
    return names;
}

}  // namespace

// The outputs are assigned before the reader is asked whether all reads succeeded, so use them
// only on true. *data points into the packet and is not a copy.
bool DecodeTunnelData(const VTunnelView& view, uint32_t* index, const uint8_t** data, uint32_t* n) {
    ByteReader r = PacketReader(view);
    const uint32_t length = r.U32(kTunDataLength);
    *index = r.U32(kTunBlockIndex);
    *data = r.Bytes(kTunData, length);
    *n = length;
    return r.ok();
}

bool DecodeTunnelStatus(const VTunnelView& view, uint32_t* status) {
    return PacketU32(view, kTunStatus, status);
}

// Only an explicit refusal counts as not placed; an answer too short to hold a status counts as
// placed.
bool DecodeTunnelSendFinishPlaced(const VTunnelView& view) {
    uint32_t status = 0;
    return !PacketU32(view, kTunStatus, &status) || status != kTunFinishRefused;
}

bool DecodeTunnelMd5Back(const VTunnelView& view, std::string* name, std::string* md5) {
    ByteReader r = PacketReader(view);
    // The MD5 text has a fixed width and no terminator. It lies behind the name field, so once
    // this read succeeds the name field is known to be there, and on failure neither output is
    // touched.
    const uint8_t* text = r.Bytes(kTunAfterName, kTunMd5Text);
    if (!r.ok())
        return false;
    *name = r.Text(kTunName, kTunNameField);
    md5->assign(reinterpret_cast<const char*>(text), kTunMd5Text);
    return true;
}

bool DecodeTunnelNamedU32(const VTunnelView& view, uint32_t* value) {
    return PacketU32(view, kTunAfterName, value);
}

bool DecodeTunnelDataBack(const VTunnelView& view, uint32_t* status) {
    return PacketU32(view, kTunDataStatus, status);
}

// A kind other than the two handled below, such as kFileListEnd, returns true with no names, so
// the caller must look at *kind to notice the end.
bool DecodeTunnelFileList(const VTunnelView& view, uint8_t* kind, std::vector<std::string>* names) {
    ByteReader r = PacketReader(view);
    *kind = r.U8(kTunListKind);
    if (!r.ok())
        return false;
    names->clear();
    if (*kind == kFileListNames)
        *names = NameRun(view, kTunListNames);
    else if (*kind == kFileListPartFile)
        names->push_back(r.Text(kTunListNames, view.packetBytes - kTunListNames));
    return true;
}

// Unlike the decoders around it, this returns true for the end of the list and not for success.
// *names is then left unchanged; on false it is replaced with the names of this message.
bool DecodeTunnelVideoNames(const VTunnelView& view, std::vector<std::string>* names) {
    if (view.packetBytes == kPacketHeaderLength + 1)
        return true;
    *names = NameRun(view, kPacketHeaderLength);
    return false;
}

bool DecodeTunnelFillTable(const VTunnelView& view, std::string* name, size_t* tableBytes) {
    if (view.packetBytes < kTunAfterName + 1)
        return false;
    *name = PacketReader(view).Text(kTunName, kTunNameField);
    *tableBytes = view.packetBytes - (kTunAfterName + 1);
    return true;
}

// Continues from the crc passed in, so data may be fed in pieces by handing each result to the
// next call. The table is built once, on the first call.
uint32_t Crc32Mpeg2(uint32_t crc, const uint8_t* data, size_t len) {
    static const std::array<uint32_t, 256> table = MakeCrcTable();
    for (size_t i = 0; i < len; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

// Does per bit what Crc32Mpeg2 does per byte. From crc 0 and byte 0x01, seven zero bits change
// nothing and the last gives 0x04C11DB7, the table's entry for 1.
uint32_t Crc32Mpeg2Bitwise(uint32_t crc, const uint8_t* data, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = (crc & 0x80000000u) != 0;
            const bool in = ((data[i] >> bit) & 1) != 0;
            crc <<= 1;
            if (top != in)
                crc ^= 0x04C11DB7u;
        }
    }
    return crc;
}

}  // namespace Wire
}  // namespace Vl

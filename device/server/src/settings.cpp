// The settings session (sub-type 1): display-hardware parameters, name and
// ID, clock, luminance, the brightness table, the boot logo and the reboot
// plan. Every message is checked against its own count byte and the least
// payload its command needs before anything is touched; files are replaced
// whole (written beside their target and renamed), and a file that did not
// arrive complete is thrown away when its session ends.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "player_link.h"
#include "reboot_plan.h"
#include "serial_link.h"
#include "session.h"
#include "vl/card/cardclock.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/log.h"
#include "vl/card/serialport.h"
#include "vl/wire/bytes.h"
#include "vl/wire/dravo.h"
#include "vl/wire/session.h"
#include "vl/wire/setting.h"
#include "vl/wire/settings.h"

using namespace Vl::Wire;
using Vl::Card::VCardRoot;

namespace {

// Card paths as they stand in the card's own tree. Each use goes through Path() or a helper that
// calls it (Exists, CopyFile), so a new use must do the same and not hand one of these straight to
// the file system.
const char kDataDir[] = "/home/root/dravo_data";
const char kWorkingSetting[] = "/home/root/dravo_data/setting.ss";
// The upload buffer sits beside the working file, so that saving it is one
// rename on the same file system.
const char kUploadSetting[] = "/home/root/dravo_data/setting.ss.bak";
const char kStickSetting[] = "/home/root/setting.ss";
const char kFlashLuminance[] = "/home/root/dravo_data/luminance_file";
const char kStickLuminance[] = "/home/root/usb_dev/vorel/luminance_file";
const char kStickProject[] = "/home/root/usb_dev/vorel/config.qvx";
const char kBootLogo[] = "/boot/disp.bin";
const char kDeviceName[] = "/usr/share/id/name";
const char kDeviceId[] = "/usr/share/id/config";
const char kRebootPlan[] = "/home/root/dravo_data/reboot_ploy";

// Bounds of what a PC may make the card store.
constexpr size_t kMaxSettingFile = kSettingHeaderLength + 65535 * kSettingRecordLength;
// Both upload bounds count file bytes without the flag byte in front of each block. 1 << 20 is
// 1048576 bytes and 16 << 20 is 16777216; a block that lands exactly on the bound is still taken.
constexpr size_t kMaxLuminanceFile = 1 << 20;
constexpr size_t kMaxBootLogo = 16 << 20;
constexpr size_t kMaxNameLength = 249;
constexpr size_t kMaxIdLength = 13;

// Least payload (bytes after the command) each command needs.
size_t MinimumPayload(uint32_t command) {
    // HandleCommand reads the payload without checking its length, so a command that reads fixed
    // bytes must be listed here. kSetClock reads payload[0] to payload[7], hence 8. Commands that
    // fall to the default may come with no payload at all.
    switch (command) {
    case kSetDeviceName:
    case kSetLuminancePercent:
    case kSetLuminanceFile:
    case kSetBootLogo:
    case kSetDeviceId:
        return 1;
    case kSetSlantLine:
        return 4;
    case kSetClock:
        return 8;
    case kSetWriteRebootPlan:
        return kRebootSessionLength;
    default:
        return 0;
    }
}

std::string Path(const char* card_path) { return VCardRoot::Path(card_path); }

bool Exists(const char* card_path) {
    // Any failure of stat counts as absent, and a folder of that name counts as present.
    struct stat st;
    return stat(Path(card_path).c_str(), &st) == 0;
}

void Sync() { Vl::Card::VCommandRunner::instance().Run({"sync"}); }

// A copy that a reader of to never sees half-written.
bool CopyFile(const char* from, const char* to) {
    // The source is read completely before the target is touched, so a source that cannot be read
    // leaves the target as it was.
    std::string data;
    return Vl::Card::ReadWholeFile(Path(from), &data) && Vl::Card::WriteFileAtomic(Path(to), data);
}

// The result of QueueSend can be dropped: when it is false the session is already marked for
// closing or has no descriptor, and TcpServices looks at both once the handler returns.
void Send(SocketSession& s, const std::vector<uint8_t>& bytes) { QueueSend(s, bytes.data(), bytes.size()); }
void Send(SocketSession& s, const SettingsMessage& m) { Send(s, m.Encode()); }

// A name the identity files may hold: no control characters, within length.
bool UsableText(const std::string& text, size_t maxLength, bool asciiOnly) {
    if (text.empty() || text.size() > maxLength)
        return false;
    // The unsigned type matters: with a signed char the bytes from 0x80 up would be negative, fall
    // below 0x20 and be refused, and with them every UTF-8 name outside ASCII. With asciiOnly the
    // range is 0x20 to 0x7E.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || (asciiOnly && c > 0x7E))
            return false;
    }
    return true;
}

// The payload up to its first NUL.
std::string PayloadText(const uint8_t* p, size_t len) {
    // The payload need not end in a NUL, so the scan is bounded by len. The bytes "ab", NUL, "cd"
    // give "ab"; a payload that starts with NUL gives an empty text, which UsableText refuses.
    size_t n = 0;
    while (n < len && p[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Magic, a count that is not 0, and a length that both fits the count and
// is what follows the header.
bool UsableSettingFile(const std::string& data) {
    // This has to come first: the header words below are read without another check, and the
    // subtraction in the last condition would wrap around for a shorter file.
    if (data.size() < kSettingHeaderLength)
        return false;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data());
    const uint16_t count = GetU16(p + 2);
    const uint32_t length = GetU32(p + 4);
    // Both length tests are needed. An upload that lost its last byte still has a length word that
    // fits its count, but no longer matches the bytes that follow the header; surplus bytes at the
    // end fail in the same way.
    return GetU16(p) == kSettingMagic && count != 0 && length == kSettingRecordLength * count &&
           length == data.size() - kSettingHeaderLength;
}

// Walks the working file once and returns the matches in file order, not in the order of keys. A
// key that occurs twice takes two slots, and nothing is looked at once the slots are full. opened
// only tells that the file could be read: a file shorter than its header gives true and an empty
// list.
std::vector<SettingRecord> RecordsWithKeys(const std::initializer_list<uint32_t>& keys, size_t slots,
                                           bool* opened) {
    std::vector<SettingRecord> found;
    std::string data;
    *opened = Vl::Card::ReadWholeFile(Path(kWorkingSetting), &data);
    if (!*opened || data.size() < kSettingHeaderLength)
        return found;
    const auto records = SettingUnits(reinterpret_cast<const uint8_t*>(data.data()) + kSettingHeaderLength,
                                      data.size() - kSettingHeaderLength);
    for (const SettingRecord& r : records) {
        if (found.size() == slots)
            break;
        if (std::find(keys.begin(), keys.end(), r.key) != keys.end())
            found.push_back(r);
    }
    return found;
}

}  // namespace

// Drops an unfinished brightness or logo upload. Blocks go to the temp file only, so the target
// keeps its old content. With no file open this just resets owner and size, so calling it twice
// does no harm.
void VSerialThread::Discard(Upload& u) {
    if (u.file) {
        fclose(u.file);
        u.file = nullptr;
        unlink(u.temp.c_str());
    }
    u.owner = nullptr;
    u.size = 0;
}

// Unlike Discard, this leaves the upload file on disk, because SaveUpload closes the upload first
// and then reads the file back. The fclose also writes out what stdio still buffers, which that
// reading depends on.
void VSerialThread::CloseSettingUpload() {
    if (setting_.file) {
        fclose(setting_.file);
        setting_.file = nullptr;
    }
    setting_.owner = nullptr;
    setting_.size = 0;
}

// Opens the upload buffer: empty (command 1), or for update from its start
// (after a save or a revert), when it is there.
void VSerialThread::OpenSettingUpload(const SocketSession* owner, bool empty) {
    // There is one setting upload for all sessions. Opening it takes it away from whoever had it,
    // and that session's further data blocks are dropped because the owner no longer matches.
    CloseSettingUpload();
    Vl::Card::MakePath(Path(kDataDir));
    setting_.temp = Path(kUploadSetting);
    // "wb" empties the file. "r+b" keeps its content and writes from byte 0, but fails when the
    // file is missing; then no upload is open and the data blocks that follow are ignored.
    setting_.file = fopen(setting_.temp.c_str(), empty ? "wb" : "r+b");
    if (setting_.file)
        setting_.owner = owner;
}

// Log-in sets up no state. The real-time save switch and the luminance percentage belong to this
// object and not to a session, so a new session finds them as the last one left them.
void VSerialThread::LogIn() { VL_LOG("%s", ""); }

// Owners are compared by address. FreeSession calls this before it deletes the session, and the
// owner must be cleared here, or a later session allocated at the same address would pass for the
// owner of the old upload.
void VSerialThread::LogOut(const SocketSession& session) {
    VL_LOG("%s", "");
    // What this session left half-sent is thrown away, not finished by the
    // next one.
    if (setting_.owner == &session) {
        CloseSettingUpload();
        unlink(Path(kUploadSetting).c_str());
    }
    if (luminance_.owner == &session)
        Discard(luminance_);
    if (logo_.owner == &session)
        Discard(logo_);
    WriteSettingToSerial();
}

// Takes the one message at the front of the session buffer, strips the outer prefix and acts on
// the selector: raw frames go to the serial port, file data to the open setting upload, commands
// to HandleCommand. TcpServices steps over the message by its length word, so kKeep on a malformed
// one drops that message and keeps the session; only kSetEnd asks for the close.
SessionResult VSerialThread::DisposePacket(VServerContext& ctx, SocketSession& session) {
    const uint8_t* frame = reinterpret_cast<const uint8_t*>(session.data());
    const uint32_t total = GetU32(frame);
    // TcpServices lets length words from 4 up through. Without this check a length below the
    // prefix would make the subtraction for innerLength wrap to a huge size.
    if (total < kSessionPrefixLength || total > size_t(session.remain))
        return SessionResult::kKeep;
    const uint8_t* inner = frame + kSessionPrefixLength;
    const size_t innerLength = total - kSessionPrefixLength;
    SettingsMessage m;
    // The count byte must describe exactly the bytes that came.
    if (innerLength > kSettingsMaxMessage || !SettingsMessage::Decode(inner, innerLength, &m) ||
        SettingsMessage::Length(inner, innerLength) != innerLength) {
        VL_LOG("settings message of %zu bytes dropped.\n", innerLength);
        return SessionResult::kKeep;
    }
    switch (m.selector) {
    case kSettingsFrame: {
        uint8_t command;
        uint32_t value;
        if (m.payload.size() != kSerialFrameLength) {
            VL_LOG("cmd: serial cmd, lengths error: %d.\n", int(inner[0]));
            break;
        }
        // The bytes go out as they came, before they are decoded. The decoding below only serves
        // the card's own records, so a frame the decoder rejects has still reached the port.
        port_.Write(m.payload.data(), m.payload.size());
        std::string text;
        char part[8];
        for (uint8_t b : m.payload) {
            snprintf(part, sizeof part, "%x ", b);
            text += part;
        }
        VL_LOG("serial writed: %s\n", text.c_str());
        // When the decoder rejects the frame, command and value are taken by position, from byte 1
        // and from bytes 2 to 5, so that the model type and the real-time save still follow what
        // was sent.
        if (!DecodeSerialFrame(m.payload.data(), m.payload.size(), &command, &value)) {
            command = m.payload[1];
            value = GetU32(&m.payload[2]);
        }
        // The device gets the inverse of the frame's value: 0 is stored as 1, 1 as 0, and anything
        // larger as 0.
        if (command == kKeyModelType)
            device_.setModelType(value <= 1 ? int32_t(1 - value) : 0);
        if (realTimeSave_)
            RTSaveSerialPara(command, value);
        break;
    }
    case kSettingsFileData:
        if (!setting_.open() || setting_.owner != &session)
            break;
        // Only the block that would pass the bound is dropped; the upload stays open with what it
        // has. Whether the file is complete is decided at the save, by UsableSettingFile.
        if (setting_.size + m.payload.size() > kMaxSettingFile) {
            VL_LOG("setting.ss upload beyond %zu bytes dropped.\n", kMaxSettingFile);
            break;
        }
        fwrite(m.payload.data(), 1, m.payload.size(), setting_.file);
        setting_.size += m.payload.size();
        break;
    case kSettingsCommand:
        VL_LOG("serial type cmd. data: %d.\n", int(m.command));
        if (m.payload.size() < MinimumPayload(m.command)) {
            VL_LOG("cmd %u: %zu payload bytes are too few.\n", m.command, m.payload.size());
            break;
        }
        // kClose makes TcpServices free the session, and LogOut still runs on that way. The
        // setting upload has no owner by then, so LogOut does not remove its file.
        if (m.command == kSetEnd) {
            VL_LOG("cmd: end.\n");
            CloseSettingUpload();
            return SessionResult::kClose;
        }
        HandleCommand(ctx, session, m.command, m.payload.data(), m.payload.size());
        break;
    default:
        break;
    }
    return SessionResult::kKeep;
}

void VSerialThread::HandleCommand(VServerContext& ctx, SocketSession& s, uint32_t command,
                                  const uint8_t* payload, size_t len) {
    switch (command) {
    case kSetUploadStart:
        VL_LOG("cmd: start.\n");
        OpenSettingUpload(&s, true);
        break;
    case kSetRealTimeSaveOn:
        VL_LOG("cmd: rts open.\n");
        realTimeSave_ = true;
        break;
    case kSetRealTimeSaveOff:
        VL_LOG("cmd: rts close.\n");
        realTimeSave_ = false;
        RefreshScreenSize();
        break;
    case kSetReadParameters: {
        VL_LOG("cmd: read rr.\n");
        bool opened;
        auto records = RecordsWithKeys({3, 4, 12, 14, 18}, kSettingsParameterSlots, &opened);
        if (!opened)
            VL_LOG("open setting.ss fail: %s.\n", strerror(errno));
        // The answer goes out even when the file could not be opened, then built from an empty
        // record list, so the PC is not left waiting.
        Send(s, EncodeSettingsParameterBlock(records));
        VL_LOG("read rr send finish.\n");
        break;
    }
    case kSetSaveUpload:
        VL_LOG("cmd: ss save.\n");
        SaveUpload(false);
        break;
    case kSetSaveUploadInPlace:
        VL_LOG("cmd: hs save.\n");
        SaveUpload(true);
        break;
    case kSetDiscardUpload:
        VL_LOG("cmd: not save.\n");
        // Only closes the upload. The working file is untouched, and data blocks are ignored until
        // an upload is opened again.
        CloseSettingUpload();
        break;
    case kSetReadLuminance: {
        VL_LOG("cmd: ss rb.\n");
        bool opened;
        auto records =
            RecordsWithKeys({3, 9, 11, 12, 18, 26, 27, 254, 255}, kSettingsLuminanceSlots, &opened);
        // A percentage outside 1 to 100 is reported as 100, and the correction is kept for later
        // reads as well.
        if (percent_ <= 0 || percent_ > 100)
            percent_ = 100;
        Send(s, EncodeSettingsLuminanceBlock(records, uint32_t(percent_)));
        break;
    }
    case kSetDumpSettingFile: {
        VL_LOG("cmd: hs rb.\n");
        std::string data;
        if (!Vl::Card::ReadWholeFile(Path(kWorkingSetting), &data)) {
            Send(s, EncodeSettingsDumpMissing());
            VL_LOG("sends size: %d\n", 8);
            break;
        }
        VL_LOG("luminance per: %d.\n", percent_);
        Send(s, EncodeSettingsDump(uint32_t(percent_), data));
        VL_LOG("sends size: %d\n", int(data.size() + 8));
        break;
    }
    case kSetRevertHardware:
        VL_LOG("cmd: deacidize.\n");
        OpenSettingUpload(&s, false);
        WriteSettingToSerial();
        break;
    case kSetDeviceName: {
        const std::string name = PayloadText(payload, len);
        if (!UsableText(name, kMaxNameLength, false)) {
            VL_LOG("device name refused.\n");
            break;
        }
        // The device object takes the new name only after the file is stored, so that a failed
        // write does not leave the two with different names. The device ID below follows the same
        // rule.
        if (Vl::Card::WriteFileAtomic(Path(kDeviceName), name))
            device_.setDeviceName(name.c_str());
        break;
    }
    case kSetClock: {
        int64_t ms = 0;
        // The time comes with its lowest byte first, so the loop starts at byte 7 and shifts
        // downwards: E8 03 followed by six zero bytes gives 0x03E8, which is 1000. The shift is
        // done unsigned because shifting a negative signed value is not portable.
        for (int i = 7; i >= 0; --i)
            ms = int64_t(uint64_t(ms) << 8 | payload[i]);
        const std::string text = Vl::Card::VCardClock::LocalText(ms);
        VL_LOG("system(date -s \"%s\"; hwclock -w;).\n", text.c_str());
        // A clock that could not be set gets no answer, and the reboot plan is not loaded again.
        if (!Vl::Card::VCardClock::Set(ms)) {
            VL_LOG("clock not set to %lld.\n", static_cast<long long>(ms));
            break;
        }
        Send(s, SettingsShortAnswer(kSetClock));
        ReloadRebootPloy(ctx);
        break;
    }
    case kSetLuminancePercent: {
        int percent = payload[0];
        // Zero means full luminance here, not dark: 0 and everything above 100 become 100.
        if (percent == 0 || percent > 100)
            percent = 100;
        percent_ = percent;
        // All three commands carry the same value, scaled from 1..100 to 2..255. The
        // multiplication must come first, as integer division would turn each percentage below 100
        // into 0: 50 gives 12750 / 100 = 127.
        for (uint32_t c : {28u, 29u, 30u})
            SendFrame(c, uint32_t(percent * 255 / 100));
        RefreshScreenSize();
        break;
    }
    case kSetLuminanceFile:
    case kSetBootLogo:
        HandleFileBlock(ctx, s, command, payload, len);
        break;
    case kSetReadClock: {
        VL_LOG("get time start.\n");
        Send(s, SettingsTimeMessage(kSetReadClock, Vl::Card::VCardClock::NowMs()));
        VL_LOG("send size: %d.\n", int(kSettingsTimeAnswerLength));
        break;
    }
    case kSetScreenTest:
        VL_LOG("execl(\"/home/root/dravo/start_debug.sh\", 0, 0, environ)\n");
        Send(s, SettingsShortAnswer(kSetScreenTest));
        break;
    case kSetRemoveBootLogo:
        VL_LOG("rm /boot/disp.bin");
        // A logo that is already gone is the wanted result, so ENOENT is not logged.
        if (unlink(Path(kBootLogo).c_str()) != 0 && errno != ENOENT)
            VL_LOG("rm /boot/disp.bin: %s.\n", strerror(errno));
        device_.setBootScreenFlag(0);
        Send(s, SettingsShortAnswer(kSetRemoveBootLogo));
        break;
    case kSetDeviceId: {
        // The ID decides which screens the card plays: only a short
        // printable one replaces it.
        std::string id(reinterpret_cast<const char*>(payload), len);
        // Only NULs at the end are taken as padding. "A16" with two NULs behind it becomes "A16",
        // while a NUL between characters stays in the text and UsableText refuses the whole ID.
        // The device name, by contrast, is cut at its first NUL.
        while (!id.empty() && id.back() == '\0')
            id.pop_back();
        if (!UsableText(id, kMaxIdLength, true)) {
            VL_LOG("device id refused.\n");
            break;
        }
        if (Vl::Card::WriteFileAtomic(Path(kDeviceId), id))
            device_.setID(id.c_str());
        break;
    }
    case kSetSlantLine: {
        const uint32_t flag = GetU32(payload);
        if (flag == 0 || flag == 1)
            PaintSlantLine(ctx, flag);
        break;
    }
    case kSetAdoptStickSetting:
        if (!CopyFile(kStickSetting, kWorkingSetting))
            VL_LOG("cp /home/root/setting.ss /home/root/dravo_data/setting.ss: %s.\n", strerror(errno));
        CopySettingToBoot(this, true);
        RefreshScreenSize();
        WriteSettingToSerial();
        break;
    case kSetReadLuminanceFile: {
        VL_LOG("\n\n----------------------------------------");
        VL_LOG("get light file.");
        // The copy on the stick wins over the one in flash. An upload that goes to the stick is
        // copied to flash afterwards, so flash can still answer when the stick is gone.
        const char* file = Exists(kStickLuminance) ? kStickLuminance : kFlashLuminance;
        std::string data;
        if (!Vl::Card::ReadWholeFile(Path(file), &data)) {
            Send(s, EncodeSettingsFileReadMissing());
            VL_LOG("sends: %d.\n", int(kSettingsFileReadMissingLength));
            VL_LOG("open luminance file fail.\n");
            break;
        }
        Send(s, EncodeSettingsFileRead(data));
        VL_LOG("sends: %d.\n", int(data.size() + 4));
        VL_LOG("\n\n----------------------------------------");
        break;
    }
    case kSetSmartSettingOff:
        SmartSettingFlag(ctx, 0);
        break;
    case kSetSmartSettingOn:
        SmartSettingFlag(ctx, 1);
        break;
    case kSetReadRebootPlan: {
        VL_LOG("%s::%d get reboot ploy.\n", "DisposePacket", 1745);
        // The answer has a fixed size, so the plan starts as zeros. A missing file is answered
        // with zeros only, a short one is padded with them, and a longer one is cut.
        std::array<uint8_t, kRebootSessionLength> plan{};
        std::string data;
        if (Vl::Card::ReadWholeFile(Path(kRebootPlan), &data))
            std::copy_n(data.begin(), std::min(data.size(), plan.size()), plan.begin());
        Send(s, SettingsRebootPlanAnswer(plan));
        break;
    }
    case kSetWriteRebootPlan: {
        Vl::Card::MakePath(Path(kDataDir));
        // MinimumPayload has made sure that this many bytes are there; anything behind them is
        // ignored.
        const std::string plan(reinterpret_cast<const char*>(payload), kRebootSessionLength);
        // The answer is sent only once the plan is stored and loaded again, so no answer means the
        // plan was not written.
        if (!Vl::Card::WriteFileAtomic(Path(kRebootPlan), plan)) {
            VL_LOG("write reboot_ploy fail.\n");
            break;
        }
        ReloadRebootPloy(ctx);
        Send(s, SettingsShortAnswer(kSetWriteRebootPlan));
        break;
    }
    default:
        break;  // 16's player check (22) and unknown commands
    }
}

// Commands 5 and 6: the uploaded file becomes the working one, moved (5) or
// copied over its start (6), but only when it is a whole settings file.
void VSerialThread::SaveUpload(bool inPlace) {
    // The owner has to be noted before CloseSettingUpload clears it, since the upload is handed
    // back to the same session at the end. The close must in turn precede the reading, or the last
    // buffered bytes would be missing from the file.
    const SocketSession* owner = setting_.owner;
    CloseSettingUpload();
    Vl::Card::MakePath(Path(kDataDir));
    chmod(Path(kDataDir).c_str(), 0700);
    std::string upload;
    const bool present = Vl::Card::ReadWholeFile(Path(kUploadSetting), &upload);
    if (!present || !UsableSettingFile(upload)) {
        VL_LOG("setting.ss.bak is no settings file, the working one is kept.\n");
    } else if (!inPlace) {
        // Moved as a synced copy: a rename of the upload itself could put
        // unwritten data under the working name.
        if (Vl::Card::WriteFileAtomic(Path(kWorkingSetting), upload) &&
            unlink(Path(kUploadSetting).c_str()) == 0) {
            CopySettingToBoot(this, true);
            RefreshScreenSize();
        } else {
            VL_LOG("mv setting.ss.bak: %s.\n", strerror(errno));
        }
    } else {
        // A working file that is missing counts as empty and grows to the size of the upload. A
        // longer one keeps its tail: with 100 bytes working and 60 uploaded, the first 60 are
        // replaced and the last 40 stay.
        std::string working;
        Vl::Card::ReadWholeFile(Path(kWorkingSetting), &working);
        if (working.size() < upload.size())
            working.resize(upload.size());
        working.replace(0, upload.size(), upload);
        if (Vl::Card::WriteFileAtomic(Path(kWorkingSetting), working)) {
            VL_LOG("copy /home/root/dravo_data/setting.ss to /boot");
            CopySettingToBoot(this, true);
            RefreshScreenSize();
        }
    }
    // After a successful move the file is gone and no upload is open. After a copy in place or a
    // refusal it is still there and is opened again for update, so the next data blocks write over
    // it from the start.
    if (Exists(kUploadSetting))
        OpenSettingUpload(owner, false);
    LoadLuminance(true);
    Sync();
}

// Commands 14 and 17: blocks of a file, each with a flag byte first.
void VSerialThread::HandleFileBlock(VServerContext& ctx, SocketSession& s, uint32_t command,
                                    const uint8_t* payload, size_t len) {
    const bool brightness = command == kSetLuminanceFile;
    // Brightness table and logo have an upload each, so both can be under way at once, while each
    // has one sender at a time. The first data block opens the upload and the end block stores it;
    // only the end block is answered.
    Upload& u = brightness ? luminance_ : logo_;
    const uint8_t flag = payload[0];
    if (flag == kSettingsFileBlockData) {
        // The first sender holds the file until its end block, its log-out or a block beyond the
        // bound. Without this, blocks of two sessions would be mixed in one file.
        if (u.open() && u.owner != &s) {
            VL_LOG("another session sends this file.\n");
            return;
        }
        if (!u.open()) {
            if (brightness) {
                // The target is chosen at the first block and remembered for the end block, so a
                // stick plugged in or pulled out during the transfer does not change where the
                // file goes.
                flashTarget_ = !Exists(kStickProject);
                u.target = Path(flashTarget_ ? kFlashLuminance : kStickLuminance);
            } else {
                u.target = Path(kBootLogo);
            }
            // The temp file sits in the folder of its target, because rename can replace a file in
            // one step only within one file system.
            u.temp = u.target + ".part";
            Vl::Card::MakePath(u.target.substr(0, u.target.rfind('/')));
            u.file = fopen(u.temp.c_str(), "wb");
            if (!u.file) {
                VL_LOG("%d.\n", brightness ? 1458 : 1577);
                return;
            }
            u.owner = &s;
            u.size = 0;
        }
        // MinimumPayload guarantees the flag byte, so this cannot wrap. A block with the flag
        // alone opens the upload and adds nothing to it.
        const size_t n = len - 1;
        if (u.size + n > (brightness ? kMaxLuminanceFile : kMaxBootLogo)) {
            VL_LOG("file beyond its bound, dropped.\n");
            Discard(u);
            return;
        }
        fwrite(payload + 1, 1, n, u.file);
        fflush(u.file);
        u.size += n;
        return;
    }
    if (flag != kSettingsFileBlockEnd) {
        VL_LOG("%d.\n", brightness ? 1541 : 1605);
        return;
    }
    // The status stays 0 when this session has no open upload, for instance because the temp file
    // could not be opened or another session holds it. The PC gets its answer in that case too.
    uint32_t status = 0;
    if (u.open() && u.owner == &s) {
        // The order matters: fsync knows nothing of bytes still in the stdio buffer, so fflush
        // goes first, and both come before the rename, or a power cut could leave the final name
        // on incomplete data.
        const bool written = fflush(u.file) == 0 && fsync(fileno(u.file)) == 0;
        fclose(u.file);
        // With file and owner cleared, neither LogOut nor a later Discard touches the finished
        // file. The size is set back when the next upload opens.
        u.file = nullptr;
        u.owner = nullptr;
        if (written && rename(u.temp.c_str(), u.target.c_str()) == 0 && Vl::Card::SyncFolderOf(u.target)) {
            status = 1;
        } else {
            VL_LOG("%s not stored: %s.\n", u.target.c_str(), strerror(errno));
            unlink(u.temp.c_str());
        }
        if (status == 1 && brightness) {
            VL_LOG("g_luminance_flush_flag: %d\n", flashTarget_ ? 1 : 0);
            if (!flashTarget_) {
                VL_LOG("buff: cp %s %s\n", kStickLuminance, kFlashLuminance);
                CopyFile(kStickLuminance, kFlashLuminance);
            }
            Sync();
            // The player is told last, after the file is in place, copied to flash where needed
            // and synced, so that it does not read an older table.
            SendMessageToDravo(ctx, DravoMessage::Short(EN_RecvBrightFile).Encode());
        } else if (status == 1) {
            VL_LOG("recv boot screen file ok.\n");
            // Counterpart of kSetRemoveBootLogo, which sets the flag back to 0.
            device_.setBootScreenFlag(1);
        }
    }
    // The answer repeats the command, so a PC that sends both files can tell which of them the
    // status belongs to.
    Send(s, SettingsFileEndAnswer(command, status));
}

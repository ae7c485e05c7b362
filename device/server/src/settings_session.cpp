// Every message is checked against its own count byte and the least
// payload its command needs before anything is touched; files are replaced
// whole (written beside their target and renamed), and a file that did not
// arrive complete is thrown away when its session ends.
#include "settings_session.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "disk_worker.h"
#include "player_link.h"
#include "reboot_plan.h"
#include "serial_link.h"
#include "session.h"
#include "vl/card/cardclock.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/log.h"
#include "vl/card/serialport.h"
#include "vl/wire/dravo.h"
#include "vl/wire/session.h"
#include "vl/wire/setting.h"
#include "vl/wire/settings.h"

using namespace Vl::Wire;
using Vl::Card::VCardRoot;

namespace {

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
constexpr size_t kMaxLuminanceFile = 1 << 20;
constexpr size_t kMaxBootLogo = 16 << 20;
constexpr size_t kMaxNameLength = 249;
constexpr size_t kMaxIdLength = 13;

std::string Path(const char* card_path) { return VCardRoot::Path(card_path); }

// True when the peer has closed its side and nothing it sent is left
// unread: a sender that gave up waiting and will never see an answer.
bool PeerHasLeft(int fd) {
    char c;
    return fd >= 0 && recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

bool Exists(const char* card_path) {
    struct stat st;
    return stat(Path(card_path).c_str(), &st) == 0;
}

void Sync(Vl::Card::VCommandRunner& commands) { commands.Run({"sync"}); }

// A copy that a reader of to never sees half-written.
bool CopyFile(const char* from, const char* to) {
    std::string data;
    return Vl::Card::ReadWholeFile(Path(from), &data) && Vl::Card::WriteFileAtomic(Path(to), data);
}

void Send(SocketSession& s, const std::vector<uint8_t>& bytes) { QueueSend(s, bytes.data(), bytes.size()); }
void Send(SocketSession& s, const SettingsMessage& m) { Send(s, m.Encode()); }

// A name the identity files may hold: no control characters, within length.
bool UsableText(const std::string& text, size_t maxLength, bool asciiOnly) {
    if (text.empty() || text.size() > maxLength)
        return false;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || (asciiOnly && c > 0x7E))
            return false;
    }
    return true;
}

// The payload up to its first NUL.
std::string PayloadText(const uint8_t* p, size_t len) {
    size_t n = 0;
    while (n < len && p[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// A whole settings file: magic, a count that is not 0, and a length that
// both fits the count and is what follows the header.
bool UsableSettingFile(const std::string& data) {
    SettingFile file;
    return SettingFile::Decode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &file) &&
           file.count != 0 && file.Consistent(data.size());
}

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

// Commands 5 and 6 on the disk thread: the uploaded file becomes the working
// one, moved (5) or copied over its start (6), but only when it is a whole
// settings file. True when the working file was replaced.
bool StoreUploadedFile(Vl::Card::VCommandRunner& commands, bool inPlace, int driverKind) {
    Vl::Card::MakePath(Path(kDataDir));
    chmod(Path(kDataDir).c_str(), 0700);
    std::string upload;
    bool stored = false;
    const bool present = Vl::Card::ReadWholeFile(Path(kUploadSetting), &upload);
    if (!present || !UsableSettingFile(upload)) {
        VL_LOG("setting.ss.bak is no settings file, the working one is kept.\n");
    } else if (!inPlace) {
        // Moved as a synced copy: a rename of the upload itself could put
        // unwritten data under the working name.
        std::string why;
        stored = Vl::Card::WriteFileAtomic(Path(kWorkingSetting), upload, &why);
        if (stored && unlink(Path(kUploadSetting).c_str()) != 0) {
            why = strerror(errno);
            stored = false;
        }
        if (!stored)
            VL_LOG("mv setting.ss.bak: %s.\n", why.c_str());
    } else {
        std::string working;
        Vl::Card::ReadWholeFile(Path(kWorkingSetting), &working);
        if (working.size() < upload.size())
            working.resize(upload.size());
        working.replace(0, upload.size(), upload);
        std::string why;
        stored = Vl::Card::WriteFileAtomic(Path(kWorkingSetting), working, &why);
        if (stored)
            VL_LOG("copy /home/root/dravo_data/setting.ss to /boot");
        else
            VL_LOG("setting.ss not written: %s.\n", why.c_str());
    }
    if (stored)
        CopySettingToBoot(commands, driverKind);
    Sync(commands);
    return stored;
}

// The end of a file upload on the disk thread: the file replaces its target
// once it reached the disk; a brightness table sent to the stick is copied
// into flash too. True when it was stored.
bool StoreFileBlock(Vl::Card::VCommandRunner& commands, FILE* file, const std::string& temp,
                    const std::string& target, bool brightness, bool flash) {
    // A block that failed to reach the file left the stream's error mark
    // (its reason was logged then).
    const bool blocks = !ferror(file);
    const bool written = blocks && fflush(file) == 0 && fsync(fileno(file)) == 0;
    fclose(file);
    if (!written || rename(temp.c_str(), target.c_str()) != 0 || !Vl::Card::SyncFolderOf(target)) {
        VL_LOG("%s not stored: %s.\n", target.c_str(), blocks ? strerror(errno) : "a block was not written");
        unlink(temp.c_str());
        return false;
    }
    if (brightness) {
        VL_LOG("g_luminance_flush_flag: %d\n", flash ? 1 : 0);
        if (!flash) {
            VL_LOG("buff: cp %s %s\n", kStickLuminance, kFlashLuminance);
            CopyFile(kStickLuminance, kFlashLuminance);
        }
        Sync(commands);
    }
    return true;
}

}  // namespace

const VSettingsSession::Command VSettingsSession::kCommands[] = {
    {kSetEnd, "cmd: end.\n", 0, &VSettingsSession::End},
    {kSetUploadStart, "cmd: start.\n", 0, &VSettingsSession::UploadStart},
    {kSetRealTimeSaveOn, "cmd: rts open.\n", 0, &VSettingsSession::RealTimeSaveOn},
    {kSetRealTimeSaveOff, "cmd: rts close.\n", 0, &VSettingsSession::RealTimeSaveOff},
    {kSetReadParameters, "cmd: read rr.\n", 0, &VSettingsSession::ReadParameters},
    {kSetSaveUpload, "cmd: ss save.\n", 0, &VSettingsSession::SaveUpload},
    {kSetSaveUploadInPlace, "cmd: hs save.\n", 0, &VSettingsSession::SaveUploadInPlace},
    {kSetDiscardUpload, "cmd: not save.\n", 0, &VSettingsSession::DiscardUpload},
    {kSetReadLuminance, "cmd: ss rb.\n", 0, &VSettingsSession::ReadLuminance},
    {kSetDumpSettingFile, "cmd: hs rb.\n", 0, &VSettingsSession::DumpSettingFile},
    {kSetRevertHardware, "cmd: deacidize.\n", 0, &VSettingsSession::RevertHardware},
    {kSetDeviceName, nullptr, 1, &VSettingsSession::DeviceName},
    {kSetClock, nullptr, 8, &VSettingsSession::SetClock},
    {kSetLuminancePercent, nullptr, 1, &VSettingsSession::LuminancePercent},
    {kSetLuminanceFile, nullptr, 1, &VSettingsSession::FileBlock},
    {kSetReadClock, "get time start.\n", 0, &VSettingsSession::ReadClock},
    {kSetScreenTest, "execl(\"/home/root/dravo/start_debug.sh\", 0, 0, environ)\n", 0,
     &VSettingsSession::ScreenTest},
    {kSetBootLogo, nullptr, 1, &VSettingsSession::FileBlock},
    {kSetRemoveBootLogo, "rm /boot/disp.bin", 0, &VSettingsSession::RemoveBootLogo},
    {kSetDeviceId, nullptr, 1, &VSettingsSession::DeviceId},
    {kSetSlantLine, nullptr, 4, &VSettingsSession::SlantLine},
    {kSetAdoptStickSetting, nullptr, 0, &VSettingsSession::AdoptStickSetting},
    {kSetReadLuminanceFile, nullptr, 0, &VSettingsSession::ReadLuminanceFile},
    {kSetSmartSettingOff, nullptr, 0, &VSettingsSession::SmartSettingOff},
    {kSetSmartSettingOn, nullptr, 0, &VSettingsSession::SmartSettingOn},
    {kSetReadRebootPlan, nullptr, 0, &VSettingsSession::ReadRebootPlan},
    {kSetWriteRebootPlan, nullptr, kRebootSessionLength, &VSettingsSession::WriteRebootPlan},
};

VSettingsSession::~VSettingsSession() {
    Discard(setting_);
    Discard(luminance_);
    Discard(logo_);
}

void VSettingsSession::Discard(Upload& u) {
    if (u.file) {
        fclose(u.file);
        u.file = nullptr;
        unlink(u.temp.c_str());
    }
    u.owner = nullptr;
    u.size = 0;
}

void VSettingsSession::CloseSettingUpload() {
    if (setting_.file) {
        fclose(setting_.file);
        setting_.file = nullptr;
    }
    setting_.owner = nullptr;
    setting_.size = 0;
}

// Opens the upload buffer: empty (command 1), or for update from its start
// (after a save or a revert), when it is there.
void VSettingsSession::OpenSettingUpload(const SocketSession* owner, bool empty) {
    CloseSettingUpload();
    Vl::Card::MakePath(Path(kDataDir));
    setting_.temp = Path(kUploadSetting);
    setting_.file = fopen(setting_.temp.c_str(), empty ? "wb" : "r+b");
    if (setting_.file)
        setting_.owner = owner;
}

void VSettingsSession::LogIn() { VL_LOG("%s", ""); }

void VSettingsSession::LogOut(const SocketSession& session) {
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
    held_.erase(&session);
    // After what the session saved, so the hardware gets the file it left.
    link_.AfterDisk([this] { link_.WriteSettingToSerial(); });
}

std::function<SocketSession*()> VSettingsSession::Hold(SocketSession& session) {
    const uint64_t ticket = ++tickets_;
    held_[&session] = ticket;
    session.held = true;
    SocketSession* s = &session;
    return [this, s, ticket]() -> SocketSession* {
        // A session that ended meanwhile is gone; its address may be
        // another's by now, which the ticket tells apart.
        auto it = held_.find(s);
        if (it == held_.end() || it->second != ticket)
            return nullptr;
        held_.erase(it);
        s->held = false;
        return s;
    };
}

void VSettingsSession::Save(SocketSession& session, std::function<bool()> job, AfterSave then) {
    auto release = Hold(session);
    RunOnDisk(link_.disk(), std::move(job), [release, then](bool ok) { then(release(), ok); });
}

void VSettingsSession::AfterSaves(SocketSession& session, std::function<void(SocketSession&)> fn) {
    if (!link_.disk() || !link_.disk()->Pending()) {
        fn(session);
        return;
    }
    Save(
        session, [] { return true; },
        [fn](SocketSession* s, bool) {
            if (s)
                fn(*s);
        });
}

SessionResult VSettingsSession::DisposePacket(VServerContext& ctx, SocketSession& session) {
    const uint8_t* frame = reinterpret_cast<const uint8_t*>(session.data());
    uint32_t total, subType;
    if (!DecodeSessionPrefix(frame, size_t(std::max(session.remain, 0)), &total, &subType) ||
        total < kSessionPrefixLength || total > size_t(session.remain))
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
    case kSettingsFrame:
        if (m.payload.size() != kSerialFrameLength) {
            VL_LOG("cmd: serial cmd, lengths error: %d.\n", int(innerLength - 1));
            break;
        }
        PassFrame(session, m.payload);
        break;
    case kSettingsFileData:
        AppendUpload(session, m.payload);
        break;
    case kSettingsCommand:
        VL_LOG("serial type cmd. data: %d.\n", int(m.command));
        return RunCommand(ctx, session, m);
    default:
        break;
    }
    return SessionResult::kKeep;
}

// A frame from the PC goes to the hardware unchanged; a screen-type frame
// also sets the model type, and with real-time save on it is kept.
void VSettingsSession::PassFrame(SocketSession& session, const std::vector<uint8_t>& frame) {
    link_.PassThrough(frame.data());
    std::string text;
    char part[8];
    for (uint8_t b : frame) {
        snprintf(part, sizeof part, "%x ", b);
        text += part;
    }
    VL_LOG("serial writed: %s\n", text.c_str());
    uint8_t command = 0;
    uint32_t value = 0;
    DecodeSerialFrameFields(frame.data(), frame.size(), &command, &value);
    if (command == kKeyModelType)
        device_.setModelType(value <= 1 ? int32_t(1 - value) : 0);
    if (realTimeSave_) {
        auto release = Hold(session);
        link_.RTSaveSerialPara(command, value, [release] { release(); });
    }
}

void VSettingsSession::AppendUpload(const SocketSession& session, const std::vector<uint8_t>& data) {
    if (!setting_.open() || setting_.owner != &session)
        return;
    if (setting_.size + data.size() > kMaxSettingFile) {
        VL_LOG("setting.ss upload beyond %zu bytes dropped.\n", kMaxSettingFile);
        return;
    }
    fwrite(data.data(), 1, data.size(), setting_.file);
    setting_.size += data.size();
}

SessionResult VSettingsSession::RunCommand(VServerContext& ctx, SocketSession& session,
                                           const SettingsMessage& m) {
    const Command* entry = nullptr;
    for (const Command& c : kCommands) {
        if (c.code == m.command) {
            entry = &c;
            break;
        }
    }
    // 22's player check and unknown commands do nothing.
    if (!entry)
        return SessionResult::kKeep;
    if (m.payload.size() < entry->minPayload) {
        VL_LOG("cmd %u: %zu payload bytes are too few.\n", m.command, m.payload.size());
        return SessionResult::kKeep;
    }
    if (entry->log)
        VL_LOG("%s", entry->log);
    return (this->*entry->handler)({ctx, session, m, m.command, m.payload.data(), m.payload.size()});
}

SessionResult VSettingsSession::End(const Request&) {
    CloseSettingUpload();
    return SessionResult::kClose;
}

SessionResult VSettingsSession::UploadStart(const Request& r) {
    // A save still reading the buffer goes first.
    AfterSaves(r.session, [this](SocketSession& s) { OpenSettingUpload(&s, true); });
    return SessionResult::kKeep;
}

SessionResult VSettingsSession::RealTimeSaveOn(const Request&) {
    realTimeSave_ = true;
    return SessionResult::kKeep;
}

SessionResult VSettingsSession::RealTimeSaveOff(const Request&) {
    realTimeSave_ = false;
    RefreshScreenSize(device_);
    return SessionResult::kKeep;
}

SessionResult VSettingsSession::ReadParameters(const Request& r) {
    bool opened;
    auto records = RecordsWithKeys({3, 4, 12, 14, 18}, kSettingsParameterSlots, &opened);
    if (!opened)
        VL_LOG("open setting.ss fail: %s.\n", strerror(errno));
    Send(r.session, EncodeSettingsParameterBlock(records));
    VL_LOG("read rr send finish.\n");
    return SessionResult::kKeep;
}

SessionResult VSettingsSession::SaveUpload(const Request& r) {
    StoreUpload(r.session, false);
    return SessionResult::kKeep;
}

SessionResult VSettingsSession::SaveUploadInPlace(const Request& r) {
    StoreUpload(r.session, true);
    return SessionResult::kKeep;
}

SessionResult VSettingsSession::DiscardUpload(const Request&) {
    CloseSettingUpload();
    return SessionResult::kKeep;
}

SessionResult VSettingsSession::ReadLuminance(const Request& r) {
    bool opened;
    auto records = RecordsWithKeys({3, 9, 11, 12, 18, 26, 27, 254, 255}, kSettingsLuminanceSlots, &opened);
    Send(r.session, EncodeSettingsLuminanceBlock(records, uint32_t(link_.luminance_percent())));
    return SessionResult::kKeep;
}

SessionResult VSettingsSession::DumpSettingFile(const Request& r) {
    std::string data;
    if (!Vl::Card::ReadWholeFile(Path(kWorkingSetting), &data)) {
        Send(r.session, EncodeSettingsDumpMissing());
        VL_LOG("sends size: %d\n", 8);
        return SessionResult::kKeep;
    }
    const int percent = link_.luminance_percent();
    VL_LOG("luminance per: %d.\n", percent);
    Send(r.session, EncodeSettingsDump(uint32_t(percent), data));
    VL_LOG("sends size: %d\n", int(data.size() + 8));
    return SessionResult::kKeep;
}

SessionResult VSettingsSession::RevertHardware(const Request& r) {
    AfterSaves(r.session, [this](SocketSession& s) {
        OpenSettingUpload(&s, false);
        link_.WriteSettingToSerial();
    });
    return SessionResult::kKeep;
}

SessionResult VSettingsSession::DeviceName(const Request& r) {
    const std::string name = PayloadText(r.payload, r.length);
    if (!UsableText(name, kMaxNameLength, false)) {
        VL_LOG("device name refused.\n");
        return SessionResult::kKeep;
    }
    SaveIdentity(r.session, kDeviceName, name, &VDevice::setDeviceName);
    return SessionResult::kKeep;
}

SessionResult VSettingsSession::SetClock(const Request& r) {
    int64_t ms = 0;
    r.message.S64At(0, &ms);
    if (PeerHasLeft(r.session.fd)) {
        // The sender gave up on a card that did not read in time: the time
        // it asked for is late by that wait, and it was told nothing was set.
        VL_LOG("the sender has gone: clock not set.\n");
        return SessionResult::kKeep;
    }
    const std::string text = Vl::Card::VCardClock::LocalText(ms);
    VL_LOG("system(date -s \"%s\"; hwclock -w;).\n", text.c_str());
    std::string why;
    if (!Vl::Card::VCardClock::Set(ms, &why)) {
        // The answer has no room for a reason: the PC hears nothing.
        VL_LOG("clock not set to %lld: %s.\n", static_cast<long long>(ms), why.c_str());
        return SessionResult::kKeep;
    }
    Send(r.session, SettingsShortAnswer(kSetClock));
    ReloadRebootPloy(r.ctx);
    return SessionResult::kKeep;
}

SessionResult VSettingsSession::LuminancePercent(const Request& r) {
    link_.SetLuminancePercent(r.payload[0]);
    RefreshScreenSize(device_);
    return SessionResult::kKeep;
}

SessionResult VSettingsSession::ReadClock(const Request& r) {
    Send(r.session, SettingsTimeMessage(kSetReadClock, Vl::Card::VCardClock::NowMs()));
    VL_LOG("send size: %d.\n", int(kSettingsTimeAnswerLength));
    return SessionResult::kKeep;
}

SessionResult VSettingsSession::ScreenTest(const Request& r) {
    Send(r.session, SettingsShortAnswer(kSetScreenTest));
    return SessionResult::kKeep;
}

SessionResult VSettingsSession::RemoveBootLogo(const Request& r) {
    if (unlink(Path(kBootLogo).c_str()) != 0 && errno != ENOENT)
        VL_LOG("rm /boot/disp.bin: %s.\n", strerror(errno));
    device_.setBootScreenFlag(0);
    Send(r.session, SettingsShortAnswer(kSetRemoveBootLogo));
    return SessionResult::kKeep;
}

SessionResult VSettingsSession::DeviceId(const Request& r) {
    // The ID decides which screens the card plays: only a short printable
    // one replaces it.
    std::string id(reinterpret_cast<const char*>(r.payload), r.length);
    while (!id.empty() && id.back() == '\0')
        id.pop_back();
    if (!UsableText(id, kMaxIdLength, true)) {
        VL_LOG("device id refused.\n");
        return SessionResult::kKeep;
    }
    SaveIdentity(r.session, kDeviceId, id, &VDevice::setID);
    return SessionResult::kKeep;
}

void VSettingsSession::SaveIdentity(SocketSession& session, const char* cardPath, const std::string& text,
                                    void (VDevice::*set)(const char*)) {
    const std::string path = Path(cardPath);
    Save(
        session, [path, text] { return Vl::Card::WriteFileAtomic(path, text); },
        [this, text, set](SocketSession*, bool ok) {
            if (ok)
                (device_.*set)(text.c_str());
        });
}

SessionResult VSettingsSession::SlantLine(const Request& r) {
    uint32_t flag = 2;
    r.message.U32At(0, &flag);
    if (flag == 0 || flag == 1)
        PaintSlantLine(r.ctx, flag);
    return SessionResult::kKeep;
}

SessionResult VSettingsSession::AdoptStickSetting(const Request& r) {
    const int kind = link_.driver_kind();
    Vl::Card::VCommandRunner& commands = link_.commands();
    Save(
        r.session,
        [kind, &commands] {
            if (!CopyFile(kStickSetting, kWorkingSetting))
                VL_LOG("cp /home/root/setting.ss /home/root/dravo_data/setting.ss: %s.\n", strerror(errno));
            CopySettingToBoot(commands, kind);
            return true;
        },
        [this](SocketSession*, bool) {
            RefreshScreenSize(device_);
            link_.WriteSettingToSerial();
        });
    return SessionResult::kKeep;
}

SessionResult VSettingsSession::ReadLuminanceFile(const Request& r) {
    VL_LOG("\n\n----------------------------------------");
    VL_LOG("get light file.");
    const char* file = Exists(kStickLuminance) ? kStickLuminance : kFlashLuminance;
    std::string data;
    if (!Vl::Card::ReadWholeFile(Path(file), &data)) {
        Send(r.session, EncodeSettingsFileReadMissing());
        VL_LOG("sends: %d.\n", int(kSettingsFileReadMissingLength));
        VL_LOG("open luminance file fail.\n");
        return SessionResult::kKeep;
    }
    Send(r.session, EncodeSettingsFileRead(data));
    VL_LOG("sends: %d.\n", int(data.size() + 4));
    VL_LOG("\n\n----------------------------------------");
    return SessionResult::kKeep;
}

SessionResult VSettingsSession::SmartSettingOff(const Request& r) {
    SmartSettingFlag(r.ctx, 0);
    return SessionResult::kKeep;
}

SessionResult VSettingsSession::SmartSettingOn(const Request& r) {
    SmartSettingFlag(r.ctx, 1);
    return SessionResult::kKeep;
}

SessionResult VSettingsSession::ReadRebootPlan(const Request& r) {
    VL_LOG("%s::%d get reboot ploy.\n", "DisposePacket", 1745);
    std::array<uint8_t, kRebootSessionLength> plan{};
    std::string data;
    if (Vl::Card::ReadWholeFile(Path(kRebootPlan), &data))
        std::copy_n(data.begin(), std::min(data.size(), plan.size()), plan.begin());
    Send(r.session, SettingsRebootPlanAnswer(plan));
    return SessionResult::kKeep;
}

SessionResult VSettingsSession::WriteRebootPlan(const Request& r) {
    const std::string plan(reinterpret_cast<const char*>(r.payload), kRebootSessionLength);
    VServerContext& ctx = r.ctx;
    Save(
        r.session,
        [plan] {
            Vl::Card::MakePath(Path(kDataDir));
            std::string error;
            if (Vl::Card::WriteFileAtomic(Path(kRebootPlan), plan, &error))
                return true;
            // The answer has no room for a reason: the PC hears nothing.
            VL_LOG("write reboot_ploy fail: %s.\n", error.c_str());
            return false;
        },
        [&ctx](SocketSession* s, bool ok) {
            if (!ok)
                return;
            ReloadRebootPloy(ctx);
            if (s)
                Send(*s, SettingsShortAnswer(kSetWriteRebootPlan));
        });
    return SessionResult::kKeep;
}

// Commands 5 and 6. The file is stored off the loop; a failed move leaves
// the upload for the same session to retry.
void VSettingsSession::StoreUpload(SocketSession& session, bool inPlace) {
    CloseSettingUpload();
    const int kind = link_.driver_kind();
    Vl::Card::VCommandRunner& commands = link_.commands();
    Save(
        session, [inPlace, kind, &commands] { return StoreUploadedFile(commands, inPlace, kind); },
        [this](SocketSession* s, bool stored) {
            if (stored)
                RefreshScreenSize(device_);
            if (s && Exists(kUploadSetting))
                OpenSettingUpload(s, false);
            link_.ReloadLuminance();
        });
}

// Commands 14 and 17: blocks of a file, each with a flag byte first.
SessionResult VSettingsSession::FileBlock(const Request& r) {
    const bool brightness = r.command == kSetLuminanceFile;
    Upload& u = brightness ? luminance_ : logo_;
    const uint8_t flag = r.payload[0];
    if (flag == kSettingsFileBlockData) {
        if ((u.open() && u.owner != &r.session) || u.storing) {
            VL_LOG("another session sends this file.\n");
            return SessionResult::kKeep;
        }
        if (!u.open() && !OpenFileBlockTarget(u, brightness, r.session))
            return SessionResult::kKeep;
        const size_t n = r.length - 1;
        if (u.size + n > (brightness ? kMaxLuminanceFile : kMaxBootLogo)) {
            VL_LOG("file beyond its bound, dropped.\n");
            Discard(u);
            return SessionResult::kKeep;
        }
        if (fwrite(r.payload + 1, 1, n, u.file) != n || fflush(u.file) != 0)
            VL_LOG("%s: %s.\n", u.temp.c_str(), strerror(errno));
        u.size += n;
        return SessionResult::kKeep;
    }
    if (flag != kSettingsFileBlockEnd) {
        VL_LOG("%d.\n", brightness ? 1541 : 1605);
        return SessionResult::kKeep;
    }
    if (u.open() && u.owner == &r.session && PeerHasLeft(r.session.fd)) {
        // Its sender has already reported a failure; storing it now would
        // leave the card holding what the user was told did not arrive.
        VL_LOG("the sender has gone: file dropped.\n");
        Discard(u);
    } else if (u.open() && u.owner == &r.session) {
        FinishFileBlock(r, u, brightness);
    } else {
        Send(r.session, SettingsFileEndAnswer(r.command, 0));
    }
    return SessionResult::kKeep;
}

// The first data block opens the target's temporary file: the brightness
// table goes to the stick when one with a screen project is in.
bool VSettingsSession::OpenFileBlockTarget(Upload& u, bool brightness, const SocketSession& session) {
    if (brightness) {
        flashTarget_ = !Exists(kStickProject);
        u.target = Path(flashTarget_ ? kFlashLuminance : kStickLuminance);
    } else {
        u.target = Path(kBootLogo);
    }
    u.temp = u.target + ".part";
    Vl::Card::MakePath(u.target.substr(0, u.target.rfind('/')));
    u.file = fopen(u.temp.c_str(), "wb");
    if (!u.file) {
        VL_LOG("%d.\n", brightness ? 1458 : 1577);
        return false;
    }
    u.owner = &session;
    u.size = 0;
    return true;
}

// The end block: the file is stored on the disk worker; the answer says
// whether it was (1) once that is done.
void VSettingsSession::FinishFileBlock(const Request& r, Upload& u, bool brightness) {
    FILE* file = u.file;
    u.file = nullptr;
    u.owner = nullptr;
    u.storing = true;
    const std::string temp = u.temp, target = u.target;
    const bool flash = flashTarget_;
    const uint32_t command = r.command;
    VServerContext& ctx = r.ctx;
    Vl::Card::VCommandRunner& commands = link_.commands();
    Save(
        r.session, [=, &commands] { return StoreFileBlock(commands, file, temp, target, brightness, flash); },
        [this, &u, &ctx, command, brightness](SocketSession* s, bool ok) {
            u.storing = false;
            if (ok && brightness) {
                SendMessageToDravo(ctx, DravoMessage::Short(EN_RecvBrightFile).Encode());
            } else if (ok) {
                VL_LOG("recv boot screen file ok.\n");
                device_.setBootScreenFlag(1);
            }
            if (s)
                Send(*s, SettingsFileEndAnswer(command, ok ? 1 : 0));
        });
}

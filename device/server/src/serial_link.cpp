/*
 * Sends settings to the display hardware as short serial frames and keeps two files in step with
 * them: a working file whose records are patched in place, and a boot copy derived from it. A
 * saved parameter goes out on the wire first; then a disk job patches the file and remakes the
 * copy, and a callback takes over new luminance numbers and reads the screen size back. Init must
 * run before other sends, because it opens the port. Disk jobs work on copied values, not on the
 * link's members. SIGUSR1 only raises a flag, which the loop later turns into ordinary writes from
 * serial.ini.
 */
#include "serial_link.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "disk_worker.h"
#include "settings_session.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/serialport.h"
#include "vl/card/log.h"
#include "vl/luminance/luminancelimit.h"
#include "vl/wire/setting.h"

using namespace Vl::Wire;
using Vl::Card::VCardRoot;

namespace {

// The source for uploads and limit calculations. The boot copy is made from it and differs on
// purpose in a few values, so the two must not be swapped.
const char kWorkingSetting[] = "/home/root/dravo_data/setting.ss";
const char kBootSetting[] = "/boot/setting.ss";
const char kSerialIni[] = "/home/root/dravo/serial.ini";
// serial.ini lines are short; a longer one is no line of ours.
constexpr size_t kSerialIniMaxLine = 98;
constexpr size_t kSerialIniMaxSize = 64 * 1024;

// The one thing the signal handler touches. A volatile sig_atomic_t can be set from a handler,
// while logging or reading files there could deadlock on a lock the interrupted code holds.
volatile sig_atomic_t s_usr1 = 0;

void sig_handle(int) { s_usr1 = 1; }

// True means only that the file could be read; the records found may still be fewer than the
// caller needs. On false, units keeps what it held.
bool ReadUnits(const char* card_path, std::vector<SettingRecord>* units) {
    std::string data;
    if (!Vl::Card::ReadWholeFile(VCardRoot::Path(card_path), &data))
        return false;
    *units = SettingUnits(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    return true;
}

// The value into command's record of the working file, changed in place,
// then the boot copy again. Disk thread.
void PatchWorkingRecord(Vl::Card::VCommandRunner& commands, uint32_t command, uint32_t value,
                        int driverKind) {
    const std::string path = VCardRoot::Path(kWorkingSetting);
    VL_LOG("serial rts write: (cmd, data), (%u, %u).\n", command, value);
    std::string data;
    if (!Vl::Card::ReadWholeFile(path, &data)) {
        VL_LOG("open setting.ss, %d, %s.\n", 189, strerror(errno));
        return;
    }
    // Records are changed in place, never added. The value word is one
    // aligned 4-byte write, so a reader sees the old value or the new one.
    size_t offset;
    std::array<uint8_t, 4> word;
    // Without a place to patch, nothing is written and the boot copy is not remade either.
    if (!SettingValuePatch(reinterpret_cast<const uint8_t*>(data.data()), data.size(), command, value,
                           &offset, &word))
        return;
    // Opened without O_TRUNC, since just four bytes change and the rest of the file must stay.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        VL_LOG("open setting.ss, %d, %s.\n", 189, strerror(errno));
        return;
    }
    const ssize_t n = pwrite(fd, word.data(), word.size(), off_t(offset));
    close(fd);
    VL_LOG("rts write: %d.\n", int(n));
    CopySettingToBoot(commands, driverKind);
}

// What a real-time save leaves for the link: a new screen size brings a
// new limit, and the value within it.
struct SavedLimit {
    // While this is false the other two fields are mere defaults and must not reach the link.
    bool changed = false;
    int limit = 1;
    int value = 1;
};

// A real-time save on the disk thread; value is the link's luminance value
// when it was asked for.
SavedLimit SaveParameter(Vl::Card::VCommandRunner& commands, uint32_t command, uint32_t value, int driverKind,
                         int luminance) {
    SavedLimit out;
    // A new screen size costs three file patches and a new limit, so an unchanged one ends here.
    // The first size record is the one compared; with no record or no readable file the stored
    // size counts as 0.
    if (command == kKeyScreenSize) {
        uint32_t stored = 0;
        std::vector<SettingRecord> units;
        if (ReadUnits(kWorkingSetting, &units)) {
            for (const SettingRecord& r : units) {
                if (r.key == kKeyScreenSize) {
                    stored = r.value;
                    break;
                }
            }
        }
        if (stored == value) {
            VL_LOG("screen size not changed.\n");
            return out;
        }
    }
    PatchWorkingRecord(commands, command, value, driverKind);
    if (command != kKeyScreenSize)
        return out;
    out.changed = true;
    // The size must already be in the working file, because the limit is calculated from that file
    // and not from the arguments. A result of 0 means no usable inputs and becomes 1, the lowest
    // limit the link accepts.
    out.limit = WorkingFileLimit(driverKind);
    if (out.limit == 0)
        out.limit = 1;
    // The value is only ever lowered: with a limit of 600, a luminance of 700 becomes 600, while
    // 400 stays 400.
    out.value = luminance > out.limit ? out.limit : luminance;
    PatchWorkingRecord(commands, kKeyLuminanceLimit, uint32_t(out.limit), driverKind);
    PatchWorkingRecord(commands, kKeyLuminance, uint32_t(out.value), driverKind);
    return out;
}

// The format is applied to one byte at a time, so it must take exactly one integer and give at
// most seven characters.
std::string FrameText(const uint8_t* f, const char* format) {
    std::string out;
    char part[8];
    for (size_t i = 0; i < kSerialFrameLength; ++i) {
        snprintf(part, sizeof part, format, f[i]);
        out += part;
    }
    return out;
}

}  // namespace

// The session gets this object while it is still being built: the references and the disk pointer
// are set by then, but the port name and luminance members, declared after settings_, are not. The
// session's constructor must not use those.
VSerialThread::VSerialThread(Vl::Card::VSerialPort& port, Vl::Wire::VDevice& device, VDiskWorker* disk,
                             Vl::Card::VCommandRunner& commands)
    : port_(port),
      device_(device),
      disk_(disk),
      commands_(commands),
      settings_(new VSettingsSession(*this, device)) {}

// Defined here and not in the header, because the unique_ptr needs the complete VSettingsSession
// type to delete it.
VSerialThread::~VSerialThread() = default;

void VSerialThread::LogIn() { settings_->LogIn(); }

SessionResult VSerialThread::DisposePacket(VServerContext& ctx, SocketSession& session) {
    return settings_->DisposePacket(ctx, session);
}

void VSerialThread::LogOut(const SocketSession& session) { settings_->LogOut(session); }

// The caller must supply kSerialFrameLength bytes. The frame is not looked into, so a luminance
// command sent this way leaves limit_ and value_ as they were.
void VSerialThread::PassThrough(const uint8_t* frame) { port_.Write(frame, kSerialFrameLength); }

// Scales the percent to a byte, rounding down: 50 gives 50 * 255 / 100 = 127, and 100 gives 255.
// The same level goes out under three commands.
void VSerialThread::SetLuminancePercent(int percent) {
    if (percent <= 0 || percent > 100)
        percent = 100;
    percent_ = percent;
    for (uint32_t c : {28u, 29u, 30u})
        SendFrame(c, uint32_t(percent * 255 / 100));
}

// The frame has one byte for the command, so higher bits are dropped: 0x11C goes out as 0x1C.
void VSerialThread::SendFrame(uint32_t command, uint32_t value) {
    auto frame = EncodeSerialFrame(uint8_t(command), value);
    port_.Write(frame.data(), frame.size());
}

// The handler is installed before the port is opened, because an unhandled SIGUSR1 would end the
// process. The luminance values are loaded before the upload, which then overwrites them with
// those it sends.
bool VSerialThread::Init() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = sig_handle;
    sigaction(SIGUSR1, &sa, nullptr);

    if (!port_.Open(VCardRoot::Path(name_))) {
        VL_LOG("open serial fail.");
        return false;
    }
    if (port_.SetCommConfig(115200, 8, 'n', 1) != 0)
        return false;
    LoadLuminance(false);
    WriteSettingToSerial();
    VL_LOG("serial_thread init success.");
    return true;
}

// Limit and value from the working file (the last record of each wins),
// then brought into range. Without a file the limit is 1; the value stays,
// and the range rule runs only when rangeOnFailure is set.
void VSerialThread::LoadLuminance(bool rangeOnFailure) {
    std::vector<SettingRecord> units;
    if (ReadUnits(kWorkingSetting, &units)) {
        for (const SettingRecord& r : units) {
            if (r.key == kKeyLuminanceLimit)
                limit_ = int(r.value);
            else if (r.key == kKeyLuminance)
                value_ = int(r.value);
        }
    } else {
        limit_ = 1;
        if (!rangeOnFailure)
            return;
    }
    // An out-of-range number falls to 1, not to the nearest bound: a limit of 1500 becomes 1, not
    // 1000. The limit is settled first because the value is then capped by it, so 700 under a
    // limit of 500 becomes 500.
    if (limit_ < 1 || limit_ > 1000)
        limit_ = 1;
    if (value_ < 1 || value_ > 1000)
        value_ = 1;
    else if (value_ > limit_)
        value_ = limit_;
}

// Reads the boot copy, so after a save it has to run once the disk job is done, or it would pick
// up the old size. The defaults set here survive when the file gives no size.
void RefreshScreenSize(Vl::Wire::VDevice& device) {
    int width = int(kDefaultScreenSide), height = int(kDefaultScreenSide), luminance = 1;
    GetScreenPara(width, height, luminance);
    device.setScreenSize(width, height);
}

// Frame (1, 0) goes out even when the file is missing or bad. The records follow only after the
// header passes its check, enclosed by (2, 0) and (2, 1).
void VSerialThread::WriteSettingToSerial() {
    auto first = EncodeSerialFrame(1, 0);
    port_.Write(first.data(), first.size());
    VL_LOG("serial writeted: %s\n", FrameText(first.data(), "%2x ").c_str());

    std::string data;
    if (!Vl::Card::ReadWholeFile(VCardRoot::Path(kWorkingSetting), &data))
        return;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data());
    switch (CheckSettingHeader(p, data.size())) {
    case SettingHeaderCheck::kOk:
        break;
    case SettingHeaderCheck::kNoMagic:
    case SettingHeaderCheck::kNoCount:
        VL_LOG("setting.ss file is empty. %d\n", 0);
        return;
    case SettingHeaderCheck::kWrongMagic:
        VL_LOG("setting.ss head id error.");
        return;
    case SettingHeaderCheck::kZeroCount:
        VL_LOG("command counts error.");
        return;
    case SettingHeaderCheck::kNoLength:
        VL_LOG("setting.ss file is empty.");
        return;
    case SettingHeaderCheck::kWrongLength:
        VL_LOG("setting.ss header error.");
        return;
    }
    SettingFile file;
    SettingFile::Decode(p, data.size(), &file);
    auto begin = EncodeSerialFrame(2, 0);
    port_.Write(begin.data(), begin.size());
    VL_LOG("serial init writed: %s\n", FrameText(begin.data(), "%3x").c_str());
    for (size_t i = 0; i < file.count; ++i) {
        // The header's count can exceed the records the file really holds. The upload then stops
        // early, but the closing frame below still goes out.
        if (i >= file.records.size()) {
            VL_LOG("setting file error");
            break;
        }
        const uint32_t key = file.records[i].key, value = file.records[i].value;
        SendFrame(key & 0xFF, value);
        // The members follow what was just sent, so the last record of each kind wins here too.
        if ((key & 0xFF) == kKeyLuminanceLimit)
            limit_ = int(value);
        else if ((key & 0xFF) == kKeyLuminance)
            value_ = int(value);
    }
    auto end = EncodeSerialFrame(2, 1);
    port_.Write(end.data(), end.size());
    VL_LOG("serial init writed: %s", FrameText(end.data(), "%3x").c_str());
}

// The luminance limit command is a special case: its low byte is taken as a percent and nothing is
// saved. A value of 300 gives 300 & 0xFF = 44 percent, and 256 gives 0, which becomes 100. Other
// commands are sent and then saved, and both paths refresh the screen size after the disk work.
void VSerialThread::WriteSerial(uint32_t command, uint32_t value) {
    VL_LOG("cmd: %u, data: %u.\n", command, value);
    SendFrame(command, value);
    const auto refresh = [this] { RefreshScreenSize(device_); };
    if ((command & 0xFF) == kKeyLuminanceLimit) {
        SendFrame(kKeyLuminance, uint32_t(value_));
        SetLuminancePercent(int(value & 0xFF));
        AfterDisk(refresh);
    } else {
        RTSaveSerialPara(command, value, refresh);
    }
}

// Sends without saving, so the setting files and the luminance members do not learn of the value.
void VSerialThread::WriteFPGAState(uint32_t command, uint32_t value) { SendFrame(command, value); }

// The driver kind and luminance are copied before the job is posted, so the disk thread never
// reads members the loop may be changing. The shared record brings the result back.
void VSerialThread::RTSaveSerialPara(uint32_t command, uint32_t value, std::function<void()> then) {
    auto saved = std::make_shared<SavedLimit>();
    const int kind = driver_kind(), luminance = value_;
    // The disk job may outlive this object (the context goes while it is
    // queued), so it holds the runner, never this.
    Vl::Card::VCommandRunner* runner = &commands_;
    RunOnDisk(
        disk_,
        [=] {
            *saved = SaveParameter(*runner, command, value, kind, luminance);
            return true;
        },
        [this, saved, then](bool) {
            // The new limit may have lowered the value, so the display is sent it again. This
            // comes before the caller's callback, which therefore sees the updated members.
            if (saved->changed) {
                limit_ = saved->limit;
                value_ = saved->value;
                SendFrame(kKeyLuminance, uint32_t(value_));
            }
            if (then)
                then();
        });
}

void VSerialThread::CopyToBoot(bool computeLimit, std::function<void()> then) {
    // A kind of -1 makes the copy use the limit stored in the working file instead of calculating
    // one.
    const int kind = computeLimit ? driver_kind() : -1;
    RunOnDisk(
        disk_,
        [runner = &commands_, kind] {
            CopySettingToBoot(*runner, kind);
            return true;
        },
        [then](bool) {
            if (then)
                then();
        });
}

void VSerialThread::AfterDisk(std::function<void()> fn) { RunAfterDisk(disk_, std::move(fn)); }

// Bits 16 to 23 of the FPGA word: 0x00120000 gives 0x12, or 18. The result is never negative, so
// it cannot be mistaken for the -1 that CopySettingToBoot treats specially.
int VSerialThread::driver_kind() const { return int((device_.fpga >> 16) & 0xFF); }

int VSerialThread::ComputeMaxLuminance() { return WorkingFileLimit(driver_kind()); }

// Reads the file afresh on each call, so a patch made just before is taken into account. It uses
// no link members and can therefore run on the disk thread.
int WorkingFileLimit(int driverKind) {
    std::vector<SettingRecord> units;
    Vl::Luminance::LimitRecords records;
    if (!ReadUnits(kWorkingSetting, &units) || !Vl::Luminance::CardLimitRecords(units, &records))
        return 0;
    const Vl::Luminance::LimitInputs in = Vl::Luminance::CardInputs(records, uint32_t(driverKind));
    if (!in.usable) {
        VL_LOG("luminance inputs out of range: index %u, %u, divisor %u.\n", records.clock,
               records.clockIndex, records.scan);
        return 0;
    }
    VL_LOG("t, w, h, s, n : %d, %d, %d, %d, %d.\n", int(in.t), int(in.w), int(in.h), int(in.s), int(in.n));
    return int(Vl::Luminance::MaxLuminance(in));
}

void VSerialThread::HandlePendingSignal() {
    if (!s_usr1)
        return;
    // Cleared before the file is read, so a signal arriving during the work brings another pass.
    // Several signals before this point count as one.
    s_usr1 = 0;
    VL_LOG("-------------------------%s be call--------------------------\n", "sig_handle");
    std::string text;
    if (!Vl::Card::ReadWholeFile(VCardRoot::Path(kSerialIni), &text))
        return;
    if (text.size() > kSerialIniMaxSize)
        text.resize(kSerialIniMaxSize);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Moved on before any of the checks below can skip the line; otherwise a skipped line
        // would be read again forever.
        start = end == std::string::npos ? text.size() : end + 1;
        // Only the line end goes, so a last line without one keeps its digits.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kSerialIniMaxLine) {
            VL_LOG("serial.ini line of %zu characters skipped.\n", line.size());
            continue;
        }
        VL_LOG("g_serial_thread write serial, %s.\n", line.c_str());
        uint32_t command;
        size_t at;
        // The number is read from a fixed column, the name's length plus one separator, so the
        // name must start the line. "kLuminance=50" is read from column 11, giving 50 percent and
        // a frame level of 127.
        if (line.find("kScreenSize") != std::string::npos) {
            command = kKeyScreenSize;
            at = 12;
        } else if (line.find("kLuminance") != std::string::npos) {
            command = kKeyLuminanceLimit;
            at = 11;
        } else {
            continue;
        }
        if (line.size() <= at)
            continue;
        // Reading stops at the first character that is no digit, and text without a number gives
        // 0. A negative number wraps: -1 is passed on as 4294967295.
        const long long v = std::strtoll(line.c_str() + at, nullptr, 10);
        WriteSerial(command, uint32_t(v));
    }
}

// The boot copy starts at the full limit instead of the current luminance: with a stored limit of
// 600 and a luminance of 400, a negative driverKind writes 600 to the copy and leaves 400 in the
// working file. Records with key 11 are set to 0 in the copy only.
void CopySettingToBoot(Vl::Card::VCommandRunner& commands, int driverKind) {
    int limit = 1;
    std::vector<SettingRecord> units;
    bool haveWorking = ReadUnits(kWorkingSetting, &units);
    if (driverKind >= 0) {
        limit = WorkingFileLimit(driverKind);
    } else if (haveWorking) {
        for (const SettingRecord& r : units) {
            if (r.key == kKeyLuminanceLimit) {
                limit = int(r.value);
                break;
            }
        }
    }
    if (haveWorking) {
        for (SettingRecord& r : units) {
            if (r.key == kKeyLuminance)
                r.value = uint32_t(limit);
            else if (r.key == 11)
                r.value = 0;
        }
        const std::vector<uint8_t> out = EncodeSettingUnits(units);
        // Replaced by a rename, so a reader (the player at boot) sees the
        // old copy or the new one; a failed write leaves the old one.
        std::string why;
        if (!Vl::Card::WriteFileAtomic(VCardRoot::Path(kBootSetting), std::string(out.begin(), out.end()),
                                       &why))
            VL_LOG("boot setting not written: %s.\n", why.c_str());
    }
    // Runs even when no copy was written, which also pushes a preceding patch of the working file
    // to the disk.
    commands.Run({"sync"});
}

// The caller must set the outputs beforehand, since a missing file returns without touching them.
void GetScreenPara(int& width, int& height, int& luminance) {
    std::string data;
    if (!Vl::Card::ReadWholeFile(VCardRoot::Path(kBootSetting), &data)) {
        VL_LOG("not found /boot/setting.ss.\n");
        return;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data());
    SettingScreenSize(p, data.size(), &width, &height);
    SettingBootLuminance(p, data.size(), &luminance);
    VL_LOG("(w, h): (%d, %d), l: %d.\n", width, height, luminance);
}

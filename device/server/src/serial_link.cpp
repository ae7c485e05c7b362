#include "serial_link.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "vl/card/cardroot.h"
#include "vl/card/serialport.h"
#include "vl/card/commandrunner.h"
#include "vl/card/log.h"
#include "vl/wire/bytes.h"
#include "vl/wire/setting.h"

using namespace Vl::Wire;
using Vl::Card::VCardRoot;

namespace {

const char kWorkingSetting[] = "/home/root/dravo_data/setting.ss";
const char kBootSetting[] = "/boot/setting.ss";
const char kSerialIni[] = "/home/root/dravo/serial.ini";
// serial.ini lines are short; a longer one is no line of ours.
constexpr size_t kSerialIniMaxLine = 98;
constexpr size_t kSerialIniMaxSize = 64 * 1024;

// Tables of the luminance limit, indexed by records 12 and 40.
const float kFreq[16] = {31.25f, 25.0f, 20.8f, 17.86f,  15.625f, 13.9f, 12.5f, 11.36f,
                         10.4f,  9.6f,  8.3f,  7.8125f, 6.25f,   5.0f,  4.0f,  3.125f};
const uint32_t kMinPulseWidth[16] = {32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 120, 128, 160, 200, 248, 320};

volatile sig_atomic_t s_usr1 = 0;

void sig_handle(int) { s_usr1 = 1; }

bool ReadUnits(const char* card_path, std::vector<SettingRecord>* units) {
    std::string data;
    if (!Vl::Card::ReadWholeFile(VCardRoot::Path(card_path), &data))
        return false;
    *units = SettingUnits(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    return true;
}

// The boot copy is replaced by a rename, so a reader (the player at boot)
// sees the old copy or the new one. The data is synced before the rename (a
// cut after it could otherwise leave the new name on an empty file); the
// "sync" that follows every boot copy makes the rename last.
bool ReplaceFile(const std::string& path, const std::string& data) {
    const std::string temp = path + ".new";
    FILE* f = fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    const bool written =
        fwrite(data.data(), 1, data.size(), f) == data.size() && fflush(f) == 0 && fsync(fileno(f)) == 0;
    if (fclose(f) != 0 || !written || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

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

void VSerialThread::SendFrame(uint32_t command, uint32_t value) {
    auto frame = EncodeSerialFrame(uint8_t(command), value);
    port_.Write(frame.data(), frame.size());
}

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

VSerialThread::~VSerialThread() {
    Discard(setting_);
    Discard(luminance_);
    Discard(logo_);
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
    if (limit_ < 1 || limit_ > 1000)
        limit_ = 1;
    if (value_ < 1 || value_ > 1000)
        value_ = 1;
    else if (value_ > limit_)
        value_ = limit_;
}

void VSerialThread::RefreshScreenSize() {
    int width = int(kDefaultScreenSide), height = int(kDefaultScreenSide), luminance = 1;
    GetScreenPara(width, height, luminance);
    device_.setScreenSize(width, height);
}

void VSerialThread::WriteSettingToSerial() {
    auto first = EncodeSerialFrame(1, 0);
    port_.Write(first.data(), first.size());
    VL_LOG("serial writeted: %s\n", FrameText(first.data(), "%2x ").c_str());

    std::string data;
    if (!Vl::Card::ReadWholeFile(VCardRoot::Path(kWorkingSetting), &data))
        return;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data());
    if (data.size() < 2) {
        VL_LOG("setting.ss file is empty. %d\n", 0);
        return;
    }
    if (GetU16(p) != kSettingMagic) {
        VL_LOG("setting.ss head id error.");
        return;
    }
    if (data.size() < 4) {
        VL_LOG("setting.ss file is empty. %d\n", 0);
        return;
    }
    const uint16_t count = GetU16(p + 2);
    if (count == 0) {
        VL_LOG("command counts error.");
        return;
    }
    if (data.size() < 8) {
        VL_LOG("setting.ss file is empty.");
        return;
    }
    if (GetU32(p + 4) != 8u * count) {
        VL_LOG("setting.ss header error.");
        return;
    }
    auto begin = EncodeSerialFrame(2, 0);
    port_.Write(begin.data(), begin.size());
    VL_LOG("serial init writed: %s\n", FrameText(begin.data(), "%3x").c_str());
    for (size_t i = 0; i < count; ++i) {
        size_t pos = kSettingHeaderLength + i * kSettingRecordLength;
        if (pos + kSettingRecordLength > data.size()) {
            VL_LOG("setting file error");
            break;
        }
        uint32_t key = GetU32(p + pos), value = GetU32(p + pos + 4);
        SendFrame(key & 0xFF, value);
        if ((key & 0xFF) == kKeyLuminanceLimit)
            limit_ = int(value);
        else if ((key & 0xFF) == kKeyLuminance)
            value_ = int(value);
    }
    auto end = EncodeSerialFrame(2, 1);
    port_.Write(end.data(), end.size());
    VL_LOG("serial init writed: %s", FrameText(end.data(), "%3x").c_str());
}

void VSerialThread::WriteSerial(uint32_t command, uint32_t value) {
    VL_LOG("cmd: %u, data: %u.\n", command, value);
    SendFrame(command, value);
    if ((command & 0xFF) == kKeyLuminanceLimit) {
        int percent = int(value & 0xFF);
        if (percent == 0 || percent > 100)
            percent = 100;
        percent_ = percent;
        SendFrame(kKeyLuminance, uint32_t(value_));
        for (uint32_t c : {28u, 29u, 30u})
            SendFrame(c, uint32_t(percent * 255 / 100));
    } else {
        RTSaveSerialPara(command, value);
    }
    RefreshScreenSize();
}

void VSerialThread::WriteFPGAState(uint32_t command, uint32_t value) { SendFrame(command, value); }

void VSerialThread::RTSaveSerialPara(uint32_t command, uint32_t value) {
    const std::string path = VCardRoot::Path(kWorkingSetting);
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
            return;
        }
    }
    VL_LOG("serial rts write: (cmd, data), (%u, %u).\n", command, value);
    std::string data;
    if (!Vl::Card::ReadWholeFile(path, &data)) {
        VL_LOG("open setting.ss, %d, %s.\n", 189, strerror(errno));
        return;
    }
    // Records are changed in place, never added. The value word is one
    // aligned 4-byte write, so a reader sees the old value or the new one.
    for (size_t pos = 0; pos + kSettingRecordLength <= data.size(); pos += kSettingRecordLength) {
        if (GetU32(reinterpret_cast<const uint8_t*>(&data[pos])) != command)
            continue;
        uint8_t word[4];
        PutU32(word, value);
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            VL_LOG("open setting.ss, %d, %s.\n", 189, strerror(errno));
            return;
        }
        const ssize_t n = pwrite(fd, word, sizeof word, off_t(pos + 4));
        close(fd);
        VL_LOG("rts write: %d.\n", int(n));
        CopySettingToBoot(this, true);
        break;
    }
    if (command != kKeyScreenSize)
        return;
    limit_ = ComputeMaxLuminance();
    if (limit_ == 0)
        limit_ = 1;
    if (value_ > limit_)
        value_ = limit_;
    RTSaveSerialPara(kKeyLuminanceLimit, uint32_t(limit_));
    RTSaveSerialPara(kKeyLuminance, uint32_t(value_));
    SendFrame(kKeyLuminance, uint32_t(value_));
}

namespace {

// A float turned into a 32-bit integer toward zero, held at the integer's
// limits instead of overflowing.
int32_t SaturatingTrunc(float r) {
    if (std::isnan(r))
        return 0;
    if (r >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    if (r <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return int32_t(r);
}

// Kinds whose divisors the inputs can make zero; such inputs give limit 0.
bool DivisorsUsable(uint32_t kind, uint32_t s, uint32_t index) {
    const uint32_t d = s ? s : 1;
    switch (kind) {
    case 2:
        return 20u * d != 0;
    case 8:
        return 2u * d != 0;
    case 9:
        return s != 0 && index < 16;
    default:
        return true;
    }
}

}  // namespace

// All arithmetic is on unsigned 32-bit words that wrap, so that no input
// can overflow into undefined behaviour or a trap.
VSerialThread::Refresh VSerialThread::ComputeRefresh(uint32_t kind, uint32_t t, uint32_t w, uint32_t h,
                                                     uint32_t s, uint32_t n, uint32_t e, uint32_t f,
                                                     uint32_t g, uint32_t index) {
    if (kind == 7)
        return Refresh::kPass;
    float r;
    if (kind == 9) {
        r = kFreq[index] * 1000000.0f / 1024.0f / float(s);
    } else {
        const uint32_t d = s ? s : 1;
        uint32_t u, extra = 1000;
        float factor = 1.0f;
        switch (kind) {
        case 2:
            u = 24u * t * w * h / (20u * d);
            break;
        case 6:
            u = t * w * h * g / d;
            break;
        case 8:
            u = t * w * h / (2u * d);
            factor = 0.25f;
            break;
        default:
            u = t * w * h / d;
            extra = f * 8u + 1000u;
            break;
        }
        // The pulse doubles for every plane and each plane has its extra
        // time; from the 32nd plane on the doubled pulse is 0 modulo 2^32, so
        // each further plane adds u and the extra.
        uint32_t sum = 0;
        const uint32_t shifted = n < 32 ? n : 32;
        for (uint32_t k = 0; k < shifted; ++k) {
            const uint32_t pulse = e << k;
            sum += (u < pulse ? pulse : u) + extra;
        }
        sum += (u + extra) * (n - shifted);
        if (n == 0 || sum == 0)
            r = 1000000000.0f / float(d);
        else
            r = 1000000000.0f / float(sum) / float(d);
        r *= factor;
    }
    return uint32_t(SaturatingTrunc(r)) > 99 ? Refresh::kPass : Refresh::kFail;
}

int VSerialThread::ComputeMaxLuminance() {
    std::vector<SettingRecord> units;
    if (!ReadUnits(kWorkingSetting, &units))
        return 0;
    uint32_t rec3 = 0, rec4 = 0, rec12 = 0, rec14 = 0, rec18 = 0, rec26 = 0, rec37 = 0, rec40 = 0, rec70 = 0,
             rec74 = 0;
    int counted = 0;
    for (const SettingRecord& r : units) {
        uint32_t* slot = nullptr;
        switch (r.key) {
        case 3:
            slot = &rec3;
            break;
        case 4:
            slot = &rec4;
            break;
        case 12:
            slot = &rec12;
            break;
        case 14:
            slot = &rec14;
            break;
        case 18:
            slot = &rec18;
            break;
        case 26:
            slot = &rec26;
            break;
        case 37:
            slot = &rec37;
            break;
        case 40:
            slot = &rec40;
            break;
        case 70:
            slot = &rec70;
            break;
        case 74:
            slot = &rec74;
            break;
        default:
            break;
        }
        if (!slot)
            continue;
        *slot = r.value;
        if (++counted == 10)
            break;
    }
    if (counted < 10)
        return 0;

    // Checked before the shift, so that a huge index cannot wrap into the table.
    const uint32_t pulseIndex = rec12 >= 16 ? rec12 : rec26 == 1 ? rec12 + 6u : rec12;
    const uint32_t kind = (device_.fpga >> 16) & 0xFF;
    if (pulseIndex >= 16 || !DivisorsUsable(kind, rec4, rec40)) {
        VL_LOG("luminance inputs out of range: index %u, %u, divisor %u.\n", pulseIndex, rec40, rec4);
        return 0;
    }
    const uint32_t t = kMinPulseWidth[pulseIndex];
    const uint32_t w = rec70 == 1 ? rec3 >> 16 : rec3 & 0xFFFF;
    const uint32_t h = rec14 & 0xFF;
    const uint32_t s = rec4;
    const uint32_t n = rec18 + 1u;
    VL_LOG("t, w, h, s, n : %d, %d, %d, %d, %d.\n", int(t), int(w), int(h), int(s), int(n));
    auto passes = [&](uint32_t v) {
        return ComputeRefresh(kind, t, w, h, s, n, t * v, rec74, rec37, rec40) == Refresh::kPass;
    };

    // Largest candidate in 1..1000 that passes (0 when none does).
    int lo = 1, hi = 1000, mid = 500;
    for (;;) {
        if (passes(uint32_t(mid))) {
            if (mid == 1000)
                return 1000;
            lo = mid + 1;
            if (lo == hi)
                return passes(uint32_t(hi)) ? hi : mid;
        } else {
            if (mid == 1)
                return 0;
            hi = mid - 1;
            if (hi == lo)
                return passes(uint32_t(hi)) ? hi : hi - 1;
        }
        if (lo > hi)
            return hi;
        mid = (lo + hi) / 2;
    }
}

void VSerialThread::HandlePendingSignal() {
    if (!s_usr1)
        return;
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
        const long long v = std::strtoll(line.c_str() + at, nullptr, 10);
        WriteSerial(command, uint32_t(v));
    }
}

void CopySettingToBoot(VSerialThread* serial, bool computeLimit) {
    int limit = 1;
    std::vector<SettingRecord> units;
    bool haveWorking = ReadUnits(kWorkingSetting, &units);
    if (computeLimit && serial) {
        limit = serial->ComputeMaxLuminance();
    } else if (haveWorking) {
        for (const SettingRecord& r : units) {
            if (r.key == kKeyLuminanceLimit) {
                limit = int(r.value);
                break;
            }
        }
    }
    if (haveWorking) {
        std::string out(units.size() * kSettingRecordLength, '\0');
        uint8_t* p = reinterpret_cast<uint8_t*>(&out[0]);
        for (const SettingRecord& r : units) {
            uint32_t value = r.key == kKeyLuminance ? uint32_t(limit) : r.key == 11 ? 0u : r.value;
            PutU32(p, r.key);
            PutU32(p + 4, value);
            p += kSettingRecordLength;
        }
        ReplaceFile(VCardRoot::Path(kBootSetting), out);
    }
    Vl::Card::VCommandRunner::instance().Run({"sync"});
}

void GetScreenPara(int& width, int& height, int& luminance) {
    std::string data;
    if (!Vl::Card::ReadWholeFile(VCardRoot::Path(kBootSetting), &data)) {
        VL_LOG("not found /boot/setting.ss.\n");
        return;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data());
    if (data.size() >= kSettingHeaderLength && GetU32(p + 4) > 40) {
        if (data.size() >= kSettingScreenSizeOffset + kSettingRecordLength) {
            uint32_t v = GetU32(p + kSettingScreenSizeOffset + 4);
            width = int(v & 0xFFFF);
            height = int(v >> 16);
        }
        if (data.size() >= kSettingLuminanceOffset + kSettingRecordLength)
            luminance = int(GetU32(p + kSettingLuminanceOffset + 4));
    }
    VL_LOG("(w, h): (%d, %d), l: %d.\n", width, height, luminance);
}

#include "serial_link.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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

volatile sig_atomic_t s_usr1 = 0;

void sig_handle(int) { s_usr1 = 1; }

bool ReadUnits(const char* card_path, std::vector<SettingRecord>* units) {
    std::string data;
    if (!Vl::Card::ReadWholeFile(VCardRoot::Path(card_path), &data))
        return false;
    *units = SettingUnits(reinterpret_cast<const uint8_t*>(data.data()), data.size());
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
    std::vector<SettingRecord> units;
    if (ReadUnits(kWorkingSetting, &units)) {
        for (const SettingRecord& r : units) {
            if (r.key == kKeyLuminanceLimit)
                limit_ = int(r.value);
            else if (r.key == kKeyLuminance)
                value_ = int(r.value);
        }
        if (limit_ < 1 || limit_ > 1000)
            limit_ = 1;
        if (value_ < 1 || value_ > 1000)
            value_ = 1;
        else if (value_ > limit_)
            value_ = limit_;
    } else {
        limit_ = 1;
    }
    WriteSettingToSerial();
    VL_LOG("serial_thread init success.");
    return true;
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
    int width = int(kDefaultScreenSide), height = int(kDefaultScreenSide), luminance = 1;
    GetScreenPara(width, height, luminance);
    device_.setScreenSize(width, height);
}

void VSerialThread::WriteFPGAState(uint32_t command, uint32_t value) { SendFrame(command, value); }

// Values reach the hardware only; setting.ss keeps what it had.
void VSerialThread::RTSaveSerialPara(uint32_t command, uint32_t value) {
    VL_LOG("serial rts write: (cmd, data), (%u, %u).\n", command, value);
}

int VSerialThread::ComputeMaxLuminance() { return limit_; }

void VSerialThread::HandlePendingSignal() {
    if (!s_usr1)
        return;
    s_usr1 = 0;
    VL_LOG("-------------------------%s be call--------------------------\n", "sig_handle");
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
        Vl::Card::WriteFileAtomic(VCardRoot::Path(kBootSetting), out);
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

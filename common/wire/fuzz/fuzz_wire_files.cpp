// libFuzzer target: the card's files as the shared records read them. The
// first byte picks the file, the rest is its content: setting.ss, the reboot
// plan, the boot logo and FPGA image headers, a firmware package header, or
// a version file. Whatever is read must write back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vl/wire/bootlogo.h"
#include "vl/wire/bytes.h"
#include "vl/wire/device.h"
#include "vl/wire/fpgaimage.h"
#include "vl/wire/setting.h"
#include "vl/wire/upgrade.h"

using namespace Vl::Wire;

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

void SettingFileBytes(const uint8_t* p, size_t n) {
    SettingFile file;
    if (!SettingFile::Decode(p, n, &file)) {
        Check(n < kSettingHeaderLength);
        return;
    }
    // The records are the whole units behind the header, whatever it says.
    Check(file.records.size() == (n - kSettingHeaderLength) / kSettingRecordLength);
    const auto units = SettingUnits(p, n);
    Check(units.size() == n / kSettingRecordLength);
    for (size_t i = 0; i < file.records.size(); ++i)
        Check(units[i + 1] == file.records[i]);
    // Written back with a header of its own, the records keep their bytes.
    const auto written = file.Encode();
    Check(std::memcmp(written.data() + kSettingHeaderLength, p + kSettingHeaderLength,
                      written.size() - kSettingHeaderLength) == 0);
    int width = -1, height = -1;
    if (SettingScreenSize(p, n, &width, &height))
        Check(width >= 0 && width <= 0xFFFF && height >= 0 && height <= 0xFFFF &&
              SettingScreenSizeValue(width, height) == GetU32(p + kSettingScreenSizeOffset + 4));
    else
        Check(width == -1 && height == -1);
    // A file matches itself, and still does with its live values changed.
    Check(SettingFilesMatch(p, n, p, n));
    std::string changed(reinterpret_cast<const char*>(p), n);
    for (size_t pos = 0; pos + kSettingRecordLength <= n; pos += kSettingRecordLength) {
        const uint32_t key = GetU32(p + pos);
        if (key == kKeyScreenSize || key == kKeyLuminance || key == kKeyLuminanceLimit)
            changed[pos + 4] = char(~changed[pos + 4]);
    }
    Check(SettingFilesMatch(p, n, reinterpret_cast<const uint8_t*>(changed.data()), n));
    Check(n == 0 || !SettingFilesMatch(p, n, p, n - 1));
}

void RebootPlanBytes(const uint8_t* p, size_t n) {
    VRebootSession plan;
    if (!VRebootSession::Decode(p, n, &plan)) {
        Check(n < kRebootSessionLength);
        return;
    }
    const auto back = plan.Encode();
    Check(std::memcmp(back.data(), p, back.size()) == 0);
}

void HeaderBytes(const uint8_t* p, size_t n) {
    BootLogoHeader logo;
    if (DecodeBootLogoHeader(p, n, &logo))
        Check(logo.height == GetU16(p + 4) && logo.width == GetU16(p + 6) && logo.length == GetU32(p + 8));
    else
        Check(n < kBootLogoHeaderLength);

    FpgaImageHeader fpga;
    if (FpgaImageHeader::Decode(p, n, &fpga)) {
        const auto back = fpga.Encode();
        Check(std::memcmp(back.data(), p, back.size()) == 0);
        Check(fpga.VersionWord() == (GetU32(p) >> 8));
    } else {
        Check(n < kFpgaImageHeaderLength);
    }

    // Missing bytes of a firmware header read as zeros.
    uint8_t padded[kFirmwareHeaderLength] = {};
    std::memcpy(padded, p, n < sizeof padded ? n : sizeof padded);
    const FirmwareFileHeader firmware = FirmwareFileHeader::Decode(p, n);
    const auto back = firmware.Encode();
    Check(std::memcmp(back.data(), padded, sizeof padded) == 0);
    Check(VersionFileWord(VersionWordText(firmware.version)) == firmware.version);
}

void VersionBytes(const uint8_t* p, size_t n) {
    const std::string text(reinterpret_cast<const char*>(p), n);
    const uint32_t word = VersionFileWord(text);
    // What the card writes back of the word reads as the same word.
    Check(VersionFileWord(VersionWordText(word)) == word);
    const uint32_t packed = VersionFromText(text.substr(0, text.find('\n')));
    if (packed != 0 && packed != 0xFFFFFFFFu)
        Check(VersionFromText(VersionWordText(packed)) == packed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t* p = data + 1;
    const size_t n = size - 1;
    switch (data[0] % 4) {
    case 0:
        SettingFileBytes(p, n);
        break;
    case 1:
        RebootPlanBytes(p, n);
        break;
    case 2:
        HeaderBytes(p, n);
        break;
    default:
        VersionBytes(p, n);
        break;
    }
    return 0;
}

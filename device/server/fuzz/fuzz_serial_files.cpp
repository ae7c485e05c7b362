// libFuzzer target: the files the serial link reads. The first input byte
// picks the file and the FPGA's driver kind; the rest is the file.
//   even: setting.ss as the working copy, then the luminance limit (which
//         must stay in 0..1000), the boot copy, an upload to the hardware and
//         a real-time save of the screen size;
//   odd:  serial.ini, read as after a SIGUSR1.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "serial_link.h"
#include "fuzzcontext.h"
#include "server.h"
#include "vl/card/backends.h"
#include "vl/card/simplatform.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/serialport.h"

namespace {

class NullPort : public Vl::Card::VSerialPort {
public:
    bool Open(const std::string&) override { return true; }
    int SetCommConfig(int, int, char, int) override { return 0; }
    int Write(const uint8_t*, size_t length) override { return int(length); }
    int fd() const override { return -1; }
};

VServerContext* s_ctx = nullptr;
NullPort s_port;
VSerialThread* s_serial = nullptr;
std::string s_root;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/vl-fuzz-serial-XXXXXX";
    if (!mkdtemp(dir))
        abort();
    s_root = dir;
    Vl::Card::VCardRoot::SetRoot(s_root);
    Vl::Card::MakePath(s_root + "/home/root/dravo_data");
    Vl::Card::MakePath(s_root + "/home/root/dravo");
    Vl::Card::MakePath(s_root + "/boot");
    Vl::Card::MakePath(s_root + "/var/log");
    freopen("/dev/null", "w", stdout);
    static std::unique_ptr<Vl::Card::VCardBackends> backends = Vl::Card::NewSimulatedCardPlatform();
    s_ctx = StartFuzzContext(*backends, false);
    s_serial =
        KeepUntilExit(std::make_unique<VSerialThread>(s_port, s_ctx->device, nullptr, s_ctx->commands));
    s_serial->Init();
    return 0;
}

// A plain write: the target's own fsync would only slow the fuzzing down.
static void Put(const std::string& path, const std::string& data) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The runner keeps what it records; a long run must not grow with it.
    Vl::Card::VCommandRunner::instance().ClearRecorded();
    const uint8_t pick = data[0];
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    if (pick % 2 == 0) {
        Put(s_root + "/home/root/dravo_data/setting.ss", body);
        s_ctx->device.fpga = uint32_t(pick / 2 % 12) << 16;
        const int limit = s_serial->ComputeMaxLuminance();
        if (limit < 0 || limit > 1000)
            abort();
        CopySettingToBoot(Vl::Card::VCommandRunner::instance(), s_serial->driver_kind());
        s_serial->WriteSettingToSerial();
        s_serial->RTSaveSerialPara(3, uint32_t(size * 2654435761u));
    } else {
        Put(s_root + "/home/root/dravo/serial.ini", body);
        raise(SIGUSR1);
        s_serial->HandlePendingSignal();
    }
    return 0;
}

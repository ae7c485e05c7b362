// libFuzzer target: the files the server builds its device record from at
// start (identity, name, FPGA image, player version, boot copy of
// setting.ss). The input is up to five pieces, each a 16-bit length and the
// file's bytes; a piece missing leaves its file out. The record must hold
// what its fields can carry and survive its own encoding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "discovery.h"
#include "vl/card/cardroot.h"
#include "vl/wire/device.h"

using Vl::Card::VCardRoot;

namespace {

const char* const kFiles[] = {"/usr/share/id/config", "/usr/share/id/name", "/boot/fpga.img",
                              "/home/root/dravo/version", "/boot/setting.ss"};

void Check(bool ok) {
    if (!ok)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/vl-fuzz-devicefiles-XXXXXX";
    if (!mkdtemp(dir))
        abort();
    VCardRoot::SetRoot(dir);
    for (const char* folder : {"/usr/share/id", "/boot", "/home/root/dravo"})
        Vl::Card::MakePath(VCardRoot::Path(folder));
    freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const char* file : kFiles) {
        const std::string path = VCardRoot::Path(file);
        unlink(path.c_str());
        if (size < 2)
            continue;
        size_t n = size_t(data[0]) | size_t(data[1]) << 8;
        data += 2;
        size -= 2;
        n = n < size ? n : size;
        FILE* f = fopen(path.c_str(), "wb");
        if (!f || fwrite(data, 1, n, f) != n)
            abort();
        fclose(f);
        data += n;
        size -= n;
    }
    Vl::Wire::VDevice device;
    InitDeviceInfo(device);
    Check(device.IdText().size() <= 13 && device.NameText().size() <= 249);
    Check(device.width >= 0 && device.width <= 0xFFFF && device.height >= 0 && device.height <= 0xFFFF);
    Check(device.model_type == 0 || device.model_type == 1);
    uint8_t record[Vl::Wire::kDeviceRecordLength];
    device.Encode(record);
    Vl::Wire::VDevice back;
    Check(Vl::Wire::VDevice::Decode(record, sizeof record, &back));
    Check(back.IdText() == device.IdText() && back.NameText() == device.NameText() &&
          back.dravo == device.dravo && back.fpga == device.fpga && back.width == device.width &&
          back.height == device.height && back.model_type == device.model_type &&
          back.device_type == device.device_type);
    return 0;
}

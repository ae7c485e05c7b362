// libFuzzer target: the texts a stick monitor reads that the card does not
// make itself, the kernel's device events and "/proc/partitions".
#include <cstddef>
#include <cstdint>
#include <string>

#include "vl/card/usbstick.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    Vl::Card::ParseUsbEvent(text, size);
    for (const Vl::Card::UsbPartition& p : Vl::Card::ParsePartitions(std::string(text, size)))
        if (p.name.empty() || p.name.compare(0, 2, "sd") != 0)
            __builtin_trap();  // every entry names an sd node
    return 0;
}

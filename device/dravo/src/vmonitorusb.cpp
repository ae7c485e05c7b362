#include "vmonitorusb.h"

#include "vl/card/usbstick.h"

namespace Vl {

VMonitorUsb* VMonitorUsb::instance() {
    static VMonitorUsb* monitor = new VMonitorUsb;
    return monitor;
}

VMonitorUsb::VMonitorUsb() = default;

VMonitorUsb::~VMonitorUsb() = default;

void VMonitorUsb::UseStick(std::unique_ptr<Card::VUsbStick> stick) { stick_ = std::move(stick); }

void VMonitorUsb::AnalyzePartitions() {
    if (!stick_)
        return;
    // Mounting what is found belongs to the stick handling still to come.
    stick_->Partitions();
}

}  // namespace Vl

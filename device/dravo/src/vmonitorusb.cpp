#include "vmonitorusb.h"

namespace Vl {

VMonitorUsb* VMonitorUsb::instance() {
    static VMonitorUsb* monitor = new VMonitorUsb;
    return monitor;
}

}  // namespace Vl

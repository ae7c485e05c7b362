#include "dravoplatform.h"

#include "vl/card/fpgaloader.h"
#include "vl/card/framesink.h"
#include "vl/card/usbstick.h"
#include "vl/time/vclock.h"

namespace Vl {

VDravoPlatform::VDravoPlatform() : clock(VClock::System()) {}
VDravoPlatform::VDravoPlatform(VDravoPlatform&&) = default;
VDravoPlatform& VDravoPlatform::operator=(VDravoPlatform&&) = default;
VDravoPlatform::~VDravoPlatform() = default;

VDravoPlatform VDravoPlatform::Real() {
    VDravoPlatform p;
    p.fpga_loader.reset(new Card::VRealFpgaLoader);
    p.frame_sink.reset(new Card::VWindowSystemFrameSink);
    // No stick is looked for on a real card yet either: the stick handling
    // brings its backend.
    p.usb_stick.reset(new Card::VSimUsbStick);
    return p;
}

VDravoPlatform VDravoPlatform::Simulated(VClock* clock) {
    VDravoPlatform p;
    if (clock)
        p.clock = clock;
    p.fpga_loader.reset(new Card::VSimFpgaLoader);
    p.frame_sink.reset(new Card::VFbFileFrameSink);
    p.usb_stick.reset(new Card::VSimUsbStick);
    return p;
}

}  // namespace Vl

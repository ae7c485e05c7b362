#include "dravoplatform.h"

#include "vl/card/cardclock.h"
#include "vl/card/fpgaloader.h"
#include "vl/card/framesink.h"
#include "vl/card/mutedevice.h"
#include "vl/card/usbstick.h"
#include "vl/time/vclock.h"

namespace Vl {

namespace {

// The card's wall clock (set through the server, an offset on a simulated
// card) with the process's own timers: a clock set forward or back moves
// the instants the player reads, never the intervals it waits.
class CardClock : public VClock {
public:
    QDateTime Now() const override { return QDateTime::fromMSecsSinceEpoch(Card::VCardClock::NowMs()); }
    qint64 ElapsedMs() const override { return VClock::System()->ElapsedMs(); }
    VClockTimer* NewTimer(QObject* parent) override { return VClock::System()->NewTimer(parent); }
};

VClock* TheCardClock() {
    static CardClock clock;
    return &clock;
}

}  // namespace

VDravoPlatform::VDravoPlatform() : clock(TheCardClock()) {}
VDravoPlatform::VDravoPlatform(VDravoPlatform&&) = default;
VDravoPlatform& VDravoPlatform::operator=(VDravoPlatform&&) = default;
VDravoPlatform::~VDravoPlatform() = default;

VDravoPlatform VDravoPlatform::Real() {
    VDravoPlatform p;
    p.fpga_loader.reset(new Card::VRealFpgaLoader);
    p.frame_sink.reset(new Card::VWindowSystemFrameSink);
    p.usb_stick.reset(new Card::VRealUsbStick);
    p.mute.reset(new Card::VRealMuteDevice);
    return p;
}

VDravoPlatform VDravoPlatform::Simulated(VClock* clock) {
    VDravoPlatform p;
    if (clock)
        p.clock = clock;
    p.fpga_loader.reset(new Card::VSimFpgaLoader);
    p.frame_sink.reset(new Card::VFbFileFrameSink);
    p.usb_stick.reset(new Card::VSimUsbStick);
    p.mute.reset(new Card::VSimMuteDevice);
    return p;
}

}  // namespace Vl

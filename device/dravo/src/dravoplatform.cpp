#include "dravoplatform.h"

#include "vl/card/cardclock.h"
#include "vl/card/commandrunner.h"
#include "vl/card/fpgaloader.h"
#include "vl/card/framesink.h"
#include "vl/card/mutedevice.h"
#include "vl/card/simplatform.h"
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

VDravoPlatform VDravoPlatform::On(Card::VCardPlatform& card, VClock* clock) {
    VDravoPlatform p;
    if (clock)
        p.clock = clock;
    p.runner = &card.commandRunner();
    p.fpga_loader = card.NewFpgaLoader();
    p.frame_sink = card.NewFrameSink();
    p.usb_stick = card.NewUsbStick();
    p.mute = card.NewMuteDevice();
    return p;
}

VDravoPlatform VDravoPlatform::Simulated(VClock* clock) {
    static const std::unique_ptr<Card::VCardPlatform> card = Card::NewSimulatedCardPlatform();
    return On(*card, clock);
}

}  // namespace Vl

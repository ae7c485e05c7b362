// What the player needs of the card it runs on: the clock it waits on and
// the backends of the hardware it drives, taken from the card's platform
// object (vl/card/platform.h) that main() built.
#pragma once

#include <memory>

namespace Vl {

class VClock;

namespace Card {
class VCardPlatform;
class VCommandRunner;
class VFpgaLoader;
class VFrameSink;
class VMuteDevice;
class VUsbStick;
}  // namespace Card

struct VDravoPlatform {
    VDravoPlatform();
    VDravoPlatform(VDravoPlatform&&);
    VDravoPlatform& operator=(VDravoPlatform&&);
    ~VDravoPlatform();

    VClock* clock = nullptr;
    // Every command of the player goes through it.
    Card::VCommandRunner* runner = nullptr;
    std::unique_ptr<Card::VFpgaLoader> fpga_loader;
    std::unique_ptr<Card::VFrameSink> frame_sink;
    std::unique_ptr<Card::VUsbStick> usb_stick;
    std::unique_ptr<Card::VMuteDevice> mute;

    // The devices of card on clock (the card's clock when null).
    static VDravoPlatform On(Card::VCardPlatform& card, VClock* clock = nullptr);
    // For tests: a card simulated under the card root in use.
    static VDravoPlatform Simulated(VClock* clock = nullptr);
};

}  // namespace Vl

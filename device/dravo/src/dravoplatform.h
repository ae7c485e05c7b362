// What the player needs of the card it runs on: the clock it waits on and
// the backends of the hardware it drives. main() picks the real or the
// simulated set once; tests build their own.
#pragma once

#include <memory>

namespace Vl {

class VClock;

namespace Card {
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
    std::unique_ptr<Card::VFpgaLoader> fpga_loader;
    std::unique_ptr<Card::VFrameSink> frame_sink;
    std::unique_ptr<Card::VUsbStick> usb_stick;
    std::unique_ptr<Card::VMuteDevice> mute;

    // The card's own drivers on the card's clock.
    static VDravoPlatform Real();
    // A card simulated under the card root, on clock (the card's clock when
    // null).
    static VDravoPlatform Simulated(VClock* clock = nullptr);
};

}  // namespace Vl

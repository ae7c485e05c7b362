// The USB sticks plugged into the card, as the player's stick monitor sees
// them: the partitions of the block devices that may hold a stick.
//
// Only the simulated backend exists so far; it finds no stick, so the player
// plays from flash. The stick handling (mounting, copying, playing from the
// stick) brings the real backend with it.
#pragma once

#include <string>
#include <vector>

namespace Vl {
namespace Card {

struct UsbPartition {
    std::string name;  // the node name, such as "sda1"
    long blocks = 0;
};

class VUsbStick {
public:
    virtual ~VUsbStick() = default;
    // The partitions of the card's disks right now, in the kernel's order.
    virtual std::vector<UsbPartition> Partitions() = 0;
};

class VSimUsbStick : public VUsbStick {
public:
    std::vector<UsbPartition> Partitions() override { return {}; }
};

}  // namespace Card
}  // namespace Vl

// USB sticks as the player's stick monitor sees them: the kernel's device
// events, the SCSI-disk partitions of "/proc/partitions", and mounting.
//
// A real card reads kernel uevents on netlink and runs mount/umount; the
// simulated card's sticks are in cardsimplatform (vl/card/simdevices.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Vl {
namespace Card {

struct UsbPartition {
    std::string name;  // the node name, such as "sda1"
    long blocks = 0;
};

// The SCSI-disk ("sd...") lines of a "/proc/partitions" text, in order.
std::vector<UsbPartition> ParsePartitions(const std::string& text);

enum class UsbEvent {
    None,          // any other event
    Added,         // "add@/devices/..." of any device
    BlockRemoved,  // "remove@/devices/..." of a block device
};
UsbEvent ParseUsbEvent(const char* data, size_t len);

// Mount options of every stick: nothing on it runs or acts as a device.
extern const char kStickMountOptions[];

class VUsbStick {
public:
    virtual ~VUsbStick() = default;
    // The partitions of the card's disks right now, in the kernel's order.
    std::vector<UsbPartition> Partitions();
    // A socket that yields one device event per read; -1 when none.
    virtual int OpenEvents() = 0;
    // Reads one event from the socket (its text into *text when given).
    UsbEvent ReadEvent(int fd, std::string* text = nullptr);
    // Mounts device ("/dev/sda1") on mountPoint (card paths); an NTFS stick
    // is mounted again through ntfs-3g. False when it cannot be mounted.
    virtual bool Mount(const std::string& device, const std::string& mountPoint) = 0;
    virtual void Unmount(const std::string& device, const std::string& mountPoint) = 0;
};

class VRealUsbStick : public VUsbStick {
public:
    int OpenEvents() override;
    bool Mount(const std::string& device, const std::string& mountPoint) override;
    void Unmount(const std::string& device, const std::string& mountPoint) override;
};

}  // namespace Card
}  // namespace Vl

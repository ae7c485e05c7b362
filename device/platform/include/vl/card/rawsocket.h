// Raw frames of a network interface, for address take-over: the PC's search
// broadcast is read before the card has an address, and free addresses are
// found by ARP probes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vl {
namespace Card {

class VRawPacketSocket {
public:
    enum class Kind {
        kSearch,  // IPv4 UDP frames to or from the search port
        kArp,     // ARP frames only
    };
    virtual ~VRawPacketSocket() = default;
    // A descriptor that yields one frame per read, or -1 where raw frames
    // are not to be had.
    virtual int Open(const std::string& interface, Kind kind) = 0;
    // Sends one whole frame out of interface; bytes sent or -1.
    virtual long Send(int fd, const std::string& interface, const uint8_t* frame, size_t len) = 0;
    // Takes the promiscuous flag off the interface.
    virtual void LeavePromiscuous(const std::string& interface) = 0;
};

}  // namespace Card
}  // namespace Vl

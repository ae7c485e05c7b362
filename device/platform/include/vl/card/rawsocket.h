// A socket that sees the raw frames of a network interface (address
// take-over listens to other hosts' traffic with it).
#pragma once

#include <string>

namespace Vl {
namespace Card {

class VRawPacketSocket {
public:
    virtual ~VRawPacketSocket() = default;
    // A descriptor bound to the interface, or -1.
    virtual int Open(const std::string& interface) = 0;
};

}  // namespace Card
}  // namespace Vl

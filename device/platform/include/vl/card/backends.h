// What the server needs of the machine it runs on: the card's hardware, or
// its simulation on a PC. The platform object (platform.h) gives them.
#pragma once

#include <cstdint>
#include <string>

#include "vl/card/kernelevents.h"
#include "vl/card/modemline.h"
#include "vl/card/netinterface.h"
#include "vl/card/rawsocket.h"
#include "vl/card/serialport.h"

namespace Vl {
namespace Card {

class VCardBackends {
public:
    virtual ~VCardBackends() = default;

    virtual VSerialPort& serialPort() = 0;
    virtual VKernelEvents& kernelEvents() = 0;
    virtual VRawPacketSocket& rawSocket() = 0;
    virtual VModemLine& modemLine() = 0;
    virtual VNetInterface& netInterface() = 0;

    // Size and free space in bytes of the file system at mount; false when
    // there is none.
    virtual bool StickSpace(const std::string& mount, long long* total, long long* freeBytes) = 0;
    // The address for answers to senders outside the card's subnet; false
    // when they go back to the sender itself.
    virtual bool BroadcastAddress(std::string* address) = 0;
    // The peer address of a point-to-point interface (ppp0), first octet
    // most significant; false when there is no such interface.
    virtual bool PeerAddress(const std::string& interface, uint32_t* address) = 0;
};

}  // namespace Card
}  // namespace Vl

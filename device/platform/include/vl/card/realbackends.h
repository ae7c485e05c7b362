// The card's own device backends, which the real platform object is made
// of. The simulated platform reuses some of them for what a simulated card
// shares with a real one (a pseudo-terminal is still a terminal, a test's
// network namespace still has a kernel).
#pragma once

#include <string>

#include "vl/card/console.h"
#include "vl/card/kernelevents.h"
#include "vl/card/modemline.h"
#include "vl/card/rawsocket.h"
#include "vl/card/serialport.h"

namespace Vl {
namespace Card {

class VTtyPort : public VSerialPort {
public:
    ~VTtyPort() override;
    bool Open(const std::string& path) override;
    int SetCommConfig(int speed, int bits, char parity, int stop) override;
    int Write(const uint8_t* bytes, size_t length) override;
    int fd() const override { return fd_; }

protected:
    int fd_ = -1;
};

// Route netlink, link notifications.
class VNetlinkEvents : public VKernelEvents {
public:
    int Open() override;
    void Close(int fd) override;
};

class VPacketSocket : public VRawPacketSocket {
public:
    int Open(const std::string& interface, Kind kind) override;
    long Send(int fd, const std::string& interface, const uint8_t* frame, size_t len) override;
    void LeavePromiscuous(const std::string& interface) override;
};

// The modem's port under the card root: the device itself on a card, the
// link vl-fakemodem made on a simulated one.
class VTtyModem : public VModemLine {
public:
    int Open(const std::string& card_path) override;
};

class VTerminalConsole : public VConsole {
public:
    void Take() override;
    void GiveBack() override;
    bool Taken() const override;

private:
    int vt_ = -1;
    int vt_initial_ = -1;
};

}  // namespace Card
}  // namespace Vl

// The player's devices on a simulated card: plain files, a mapped fb0 and
// Unix datagrams under the card root stand in for the drivers. The simulated
// platform object hands them out; tests may build them directly.
#pragma once

#include <memory>
#include <string>

#include "vl/card/fpgaloader.h"
#include "vl/card/framesink.h"
#include "vl/card/mutedevice.h"
#include "vl/card/usbstick.h"

namespace Vl {
namespace Card {

// The image goes into the plain file at the device's path; the status byte
// is the number in "<file>.status" (missing = configured), so a test can
// make the FPGA lose its configuration.
class VSimFpgaLoader : public VFpgaLoader {
public:
    bool ReadStatus(uint8_t* status) override;
    bool Start() override;
};

// Nothing draws into a simulated card's fb0 (the window system is
// offscreen): the copies go into the file under the card root, where the
// screen compositor reads them.
class VFbFileFrameSink : public VFrameSink {
public:
    VFbFileFrameSink();
    ~VFbFileFrameSink() override;

    bool TakesCopies() const override { return true; }
    bool Open(std::string* error = nullptr) override;
    bool IsOpen() const override;
    const FbGeometry& geometry() const override;
    uint8_t* Line(int y) override;

private:
    std::unique_ptr<VFbMapping> fb_;
};

// The sound switch's state is "0" or "1" in the plain file at the device's
// path; without that file every request fails, as without the driver.
class VSimMuteDevice : public VMuteDevice {
public:
    int Ioctl(int request, int* value) override;
};

// Sticks that vl-stick plugs in: events are datagrams in
// "<root>/run/vluevent/", and mounting records the command and moves the
// stick's folder into the mount point (and back out on unmount).
class VSimUsbStick : public VUsbStick {
public:
    int OpenEvents() override;
    bool Mount(const std::string& device, const std::string& mountPoint) override;
    void Unmount(const std::string& device, const std::string& mountPoint) override;
};

// vl-stick's side: the file that names the folder a node's stick holds
// (written at insertion), and an event to every reader; the number reached.
std::string SimStickRegistry(const std::string& node);
int SendSimUsbEvent(const std::string& text);

}  // namespace Card
}  // namespace Vl

// The card's sound switch "/dev/omap_mute", driven by ioctl requests on an
// int: 3 asks for the state (1: sound off), 0 turns sound on, 1 off.
//
// The real backend passes them to the driver; the simulated card's is in
// cardsimplatform (vl/card/simdevices.h).
#pragma once

namespace Vl {
namespace Card {

class VMuteDevice {
public:
    static constexpr const char* kDevicePath = "/dev/omap_mute";
    enum Request { kUnmute = 0, kMute = 1, kReadState = 3 };

    VMuteDevice() = default;
    virtual ~VMuteDevice();
    VMuteDevice(const VMuteDevice&) = delete;
    VMuteDevice& operator=(const VMuteDevice&) = delete;

    // Opens the device read-only; the result of open() (negative on failure).
    int Open();
    bool IsOpen() const { return fd_ >= 0; }
    // What ioctl() returns: negative with errno set on failure.
    virtual int Ioctl(int request, int* value) = 0;

protected:
    int fd_ = -1;
};

class VRealMuteDevice : public VMuteDevice {
public:
    int Ioctl(int request, int* value) override;
};

}  // namespace Card
}  // namespace Vl

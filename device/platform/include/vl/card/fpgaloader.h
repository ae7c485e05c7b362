// How the card gets a configuration into the FPGA that drives the LEDs:
// "/dev/ep4ce60" reports a status byte (bit 0 set while the FPGA is
// configured), takes a request to begin a load, and then receives the
// image through plain writes.
//
// The real backend talks to the driver with its two ioctl requests; the
// simulated card's is in cardsimplatform (vl/card/simdevices.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace Vl {
namespace Card {

class VFpgaLoader {
public:
    static constexpr const char* kDevicePath = "/dev/ep4ce60";

    VFpgaLoader() = default;
    virtual ~VFpgaLoader();
    VFpgaLoader(const VFpgaLoader&) = delete;
    VFpgaLoader& operator=(const VFpgaLoader&) = delete;

    // Opens the device write-only; the result of open() (negative on failure).
    int Open();
    bool IsOpen() const { return fd_ >= 0; }
    ssize_t Write(const void* data, size_t len);

    virtual bool ReadStatus(uint8_t* status) = 0;
    // Asks the driver to take a new image; false when the request fails.
    virtual bool Start() = 0;

protected:
    int fd_ = -1;
};

class VRealFpgaLoader : public VFpgaLoader {
public:
    bool ReadStatus(uint8_t* status) override;
    bool Start() override;
};

// Copies length bytes of the open file image_fd (positioned at the image
// data) into the loader in blocks of 1024 bytes. False when the file ends
// early or a write fails.
bool CopyFpgaImage(int image_fd, uint32_t length, VFpgaLoader* loader);

}  // namespace Card
}  // namespace Vl

// The loader device of the display hardware's FPGA ("/dev/ep4ce60").
//
// On a real card it is a character device with two requests: a status byte
// (bit 0 set = the FPGA is configured) and the start of a new load; the
// image is then written to it. On a simulated card it is a plain file under
// the card root that receives the image, with the status byte as a decimal
// number in "<file>.status" (missing = configured).
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace Vl {

class VFpgaDevice {
public:
    static constexpr const char* kDevicePath = "/dev/ep4ce60";

    VFpgaDevice() = default;
    ~VFpgaDevice();
    VFpgaDevice(const VFpgaDevice&) = delete;
    VFpgaDevice& operator=(const VFpgaDevice&) = delete;

    // Opens the device write-only; the result of open() (negative on failure).
    int Open();
    int fd() const { return fd_; }

    bool ReadStatus(uint8_t* status);
    // Asks the driver to take a new image; false when the request fails.
    bool Start();
    ssize_t Write(const void* data, size_t len);

private:
    int fd_ = -1;
    bool real_ = false;
};

// Header of "/boot/fpga.img": id, major, minor, image length; the image
// follows from byte 8.
struct FpgaImageHeader {
    uint8_t id = 0;
    uint8_t major = 0;
    uint16_t minor = 0;
    uint32_t length = 0;
};

// Copies the image of the open file image_fd (positioned behind the header)
// into the device in blocks of 1024 bytes: exactly length bytes. False when
// the file ends early or a write fails.
bool CopyFpgaImage(int image_fd, uint32_t length, VFpgaDevice* device);

}  // namespace Vl

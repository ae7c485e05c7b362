/*
 * Feeds an FPGA image from an open file to the loader device and wraps the driver's status and
 * start requests. VFpgaLoader owns the descriptor that the requests and writes share, so Open()
 * has to succeed before them. CopyFpgaImage only moves the bytes; starting is a separate call.
 */
#include "vl/card/fpgaloader.h"

#include "vl/card/cardroot.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Vl {
namespace Card {

namespace {
// Requests of the loader driver.
constexpr unsigned long kFpgaStatusRequest = 0x80016501;  // reads one status byte
constexpr unsigned long kFpgaStartRequest = 0x6502;       // EP4CE6_IOC_START
}  // namespace

VFpgaLoader::~VFpgaLoader() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Closes an earlier descriptor first, so reopening doesn't leak one. The result is negative on
// failure, and is kept in fd_ either way.
int VFpgaLoader::Open() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = ::open(VCardRoot::Path(kDevicePath).c_str(), O_WRONLY | O_CLOEXEC);
    return fd_;
}

ssize_t VFpgaLoader::Write(const void* data, size_t len) { return ::write(fd_, data, len); }

bool VRealFpgaLoader::ReadStatus(uint8_t* status) {
    return fd_ >= 0 && ::ioctl(fd_, kFpgaStatusRequest, status) >= 0;
}

bool VRealFpgaLoader::Start() { return fd_ >= 0 && ::ioctl(fd_, kFpgaStartRequest, 0) >= 0; }

// Sends exactly length bytes from the current position of image_fd: 2500 go as 1024, 1024 and 452.
// A length of 0 succeeds without reading. After a failure the device has already received the
// earlier blocks.
bool CopyFpgaImage(int image_fd, uint32_t length, VFpgaLoader* loader) {
    char block[1024];
    uint32_t remaining = length;
    while (remaining > 0) {
        const size_t want = remaining < sizeof block ? remaining : sizeof block;
        const ssize_t got = ::read(image_fd, block, want);
        if (got <= 0) {
            std::printf(">> FPGA image ends %u bytes early\n", remaining);
            return false;
        }
        size_t done = 0;
        // The device may take less than it was offered, so the rest of the block is offered again.
        // A result of 0 counts as failure, or the loop might never end.
        while (done < size_t(got)) {
            const ssize_t w = loader->Write(block + done, size_t(got) - done);
            if (w <= 0) {
                std::perror(">> write fpga");
                return false;
            }
            done += size_t(w);
        }
        remaining -= uint32_t(got);
    }
    return true;
}

}  // namespace Card
}  // namespace Vl

/*
 * Drives the FPGA's loader through one file descriptor that the destructor closes. Open() settles
 * once whether the card is real; ReadStatus() and Start() then either send a request to the driver
 * or work on plain files under the card root. CopyFpgaImage() feeds an open image through Write(),
 * which does not check the descriptor itself, so Open() and Start() must have succeeded first.
 */
#include "fpgadevice.h"

#include "vl/card/cardroot.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Vl {

namespace {
// Requests of the loader driver.
constexpr unsigned long kFpgaStatusRequest = 0x80016501;  // reads one status byte
constexpr unsigned long kFpgaStartRequest = 0x6502;       // EP4CE6_IOC_START
}  // namespace

VFpgaDevice::~VFpgaDevice() {
    if (fd_ >= 0)
        ::close(fd_);
}

int VFpgaDevice::Open() {
    real_ = Card::VCardRoot::IsRealCard();
    fd_ = ::open(Card::VCardRoot::Path(kDevicePath).c_str(), O_WRONLY | O_CLOEXEC);
    return fd_;
}

bool VFpgaDevice::ReadStatus(uint8_t* status) {
    if (fd_ < 0)
        return false;
    if (real_)
        return ::ioctl(fd_, kFpgaStatusRequest, status) >= 0;
    // Base 0 below takes "1" as well as "0x1"; text that is no number gives 0, which reads as not
    // configured.
    std::string text;
    if (!Card::ReadWholeFile(Card::VCardRoot::Path(std::string(kDevicePath) + ".status"), &text)) {
        *status = 1;
        return true;
    }
    *status = uint8_t(std::strtoul(text.c_str(), nullptr, 0));
    return true;
}

bool VFpgaDevice::Start() {
    if (fd_ < 0)
        return false;
    if (real_)
        return ::ioctl(fd_, kFpgaStartRequest, 0) >= 0;
    // A new load replaces what the file held.
    if (::ftruncate(fd_, 0) != 0 && errno != EINVAL)
        return false;
    ::lseek(fd_, 0, SEEK_SET);
    return true;
}

ssize_t VFpgaDevice::Write(const void* data, size_t len) { return ::write(fd_, data, len); }

bool CopyFpgaImage(int image_fd, uint32_t length, VFpgaDevice* device) {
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
        // The device may take fewer bytes than offered, so the rest of the block is offered again.
        while (done < size_t(got)) {
            const ssize_t w = device->Write(block + done, size_t(got) - done);
            if (w <= 0) {
                std::perror(">> write fpga");
                return false;
            }
            done += size_t(w);
        }
        // Counts what was read, not what was asked for, so a short read only costs another round.
        // A length of 2500 goes as 1024, 1024 and 452 bytes when reads are full.
        remaining -= uint32_t(got);
    }
    return true;
}

}  // namespace Vl

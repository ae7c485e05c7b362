/*
 * Holds the descriptor of the mute device and passes control requests to it. Open() comes before
 * Ioctl() and may be repeated, since it closes the old descriptor first.
 */
#include "vl/card/mutedevice.h"

#include "vl/card/cardroot.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Vl {
namespace Card {

VMuteDevice::~VMuteDevice() {
    if (fd_ >= 0)
        ::close(fd_);
}

int VMuteDevice::Open() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = ::open(VCardRoot::Path(kDevicePath).c_str(), O_RDONLY | O_CLOEXEC);
    return fd_;
}

int VRealMuteDevice::Ioctl(int request, int* value) {
    // Fails as the kernel would, so callers can read errno in either case.
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    return ::ioctl(fd_, static_cast<unsigned long>(request), value);
}

}  // namespace Card
}  // namespace Vl

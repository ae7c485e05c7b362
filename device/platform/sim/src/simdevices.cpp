/*
 * Stands in for the drivers with file operations under the card root, so the state lies on disk
 * where another process can set or watch it. A stick starts as a registry file that names its
 * folder, an event datagram announces it, and Mount renames that folder onto the mount point.
 * Unmount renames it back, so the place of the folder is what tells whether the stick is mounted.
 */
#include "vl/card/simdevices.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/staging.h"

namespace Vl {
namespace Card {

namespace {

std::string EventDir() { return VCardRoot::Path("/run/vluevent"); }

// "/dev/sda1" -> "sda1".
std::string NodeName(const std::string& device) { return device.substr(device.find_last_of('/') + 1); }

}  // namespace

// Fails while the device is closed, although the status comes from a separate file and not from
// the descriptor.
bool VSimFpgaLoader::ReadStatus(uint8_t* status) {
    if (fd_ < 0)
        return false;
    // The number may be decimal, hexadecimal or octal: "0x81" reads as 129. Text without a number
    // reads as 0, and only the low eight bits are kept.
    std::string text;
    if (!ReadWholeFile(VCardRoot::Path(std::string(kDevicePath) + ".status"), &text)) {
        *status = 1;
        return true;
    }
    *status = uint8_t(std::strtoul(text.c_str(), nullptr, 0));
    return true;
}

// EINVAL is let pass because a descriptor that cannot be truncated, such as a device node, has no
// old content to drop. The seek is needed because ftruncate() leaves the file offset where it was,
// and a second load would otherwise begin after a gap of zeros.
bool VSimFpgaLoader::Start() {
    if (fd_ < 0)
        return false;
    // A new load replaces what the file held.
    if (::ftruncate(fd_, 0) != 0 && errno != EINVAL)
        return false;
    ::lseek(fd_, 0, SEEK_SET);
    return true;
}

VFbFileFrameSink::VFbFileFrameSink() : fb_(new VFbMapping) {}

VFbFileFrameSink::~VFbFileFrameSink() = default;

bool VFbFileFrameSink::Open(std::string* error) {
    // A second call keeps the existing mapping, so line pointers already handed out stay valid.
    return fb_->IsOpen() || fb_->Open(VCardRoot::Path(FbDevice(0)), error);
}

bool VFbFileFrameSink::IsOpen() const { return fb_->IsOpen(); }

const FbGeometry& VFbFileFrameSink::geometry() const { return fb_->geometry(); }

uint8_t* VFbFileFrameSink::Line(int y) {
    return fb_->data() + size_t(y) * size_t(fb_->geometry().line_length);
}

int VSimMuteDevice::Ioctl(int request, int* value) {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    // Works by path and not through the descriptor, so a request sees the current file even if it
    // was replaced after the device was opened.
    const std::string path = VCardRoot::Path(kDevicePath);
    switch (request) {
    case kReadState: {
        std::string text;
        if (!ReadWholeFile(path, &text)) {
            errno = EIO;
            return -1;
        }
        *value = !text.empty() && text[0] == '1' ? 1 : 0;
        return 0;
    }
    case kUnmute:
    case kMute:
        if (!WriteFileAtomic(path, request == kMute ? "1\n" : "0\n")) {
            errno = EIO;
            return -1;
        }
        return 0;
    default:
        // The errno a Linux driver gives for a request it does not know.
        errno = ENOTTY;
        return -1;
    }
}

std::string SimStickRegistry(const std::string& node) {
    return VCardRoot::Path("/var/lib/vlcard/sticks/" + node);
}

int SendSimUsbEvent(const std::string& text) {
    DIR* d = opendir(EventDir().c_str());
    if (!d)
        return 0;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int reached = 0;
    while (dirent* e = readdir(d)) {
        const std::string path = EventDir() + "/" + e->d_name;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Skips "." and ".." along with other hidden names, and paths that would not fit the
        // address with their terminating zero.
        if (e->d_name[0] == '.' || path.size() >= sizeof addr.sun_path)
            continue;
        std::strcpy(addr.sun_path, path.c_str());
        // The terminating zero travels with the text, so even an empty event is one byte long and
        // a delivered one returns more than 0.
        if (sendto(fd, text.c_str(), text.size() + 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr),
                   sizeof addr) > 0)
            ++reached;
        else
            unlink(path.c_str());  // its reader is gone
    }
    closedir(d);
    if (fd >= 0)
        close(fd);
    return reached;
}

int VSimUsbStick::OpenEvents() {
    MakePath(EventDir());
    // The name holds only the process id, so a process has one event reader: a second call takes
    // the name over from the first socket.
    const std::string path = EventDir() + "/" + std::to_string(getpid()) + ".sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    std::strcpy(addr.sun_path, path.c_str());
    unlink(path.c_str());
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool VSimUsbStick::Mount(const std::string& device, const std::string& mountPoint) {
    std::string folder;
    if (!ReadWholeFile(SimStickRegistry(NodeName(device)), &folder) || folder.empty())
        return false;
    if (access(VCardRoot::Path(device).c_str(), F_OK) != 0)
        return false;
    // Recorded only: the command runner runs no mount off a real card.
    VCommandRunner::instance().Run({"mount", "-o", kStickMountOptions, device, mountPoint});
    const std::string to = VCardRoot::Path(mountPoint);
    // Without its trailing slashes, "/mnt/usb/" gives "/mnt/usb.under" beside the mount point;
    // with them the name would land inside it.
    const std::string target = to.substr(0, to.find_last_not_of('/') + 1);
    struct stat st;
    // A registered folder that is gone has been moved to the mount point by an earlier call, so
    // this one succeeds if the mount point exists.
    if (stat(folder.c_str(), &st) != 0)
        return lstat(target.c_str(), &st) == 0;  // mounted already
    // What the mount point held is hidden while the stick is mounted.
    RemoveTree(target + ".under");
    // The mount point has to make way first, since a folder cannot be renamed onto one that is not
    // empty. The result is ignored because the mount point may not exist yet.
    rename(target.c_str(), (target + ".under").c_str());
    if (rename(folder.c_str(), target.c_str()) == 0)
        return true;
    // Puts the old mount point back, so a failed mount hides nothing.
    rename((target + ".under").c_str(), target.c_str());
    return false;
}

void VSimUsbStick::Unmount(const std::string& device, const std::string& mountPoint) {
    VCommandRunner::instance().Run({"umount", device});
    std::string folder;
    if (!ReadWholeFile(SimStickRegistry(NodeName(device)), &folder) || folder.empty())
        return;
    const std::string from = VCardRoot::Path(mountPoint);
    const std::string source = from.substr(0, from.find_last_not_of('/') + 1);
    struct stat st;
    if (stat(folder.c_str(), &st) == 0)
        return;  // not mounted
    // The stick's folder leaves first, which frees the name for what was hidden under it. If
    // nothing was hidden, an empty mount point is made instead.
    if (rename(source.c_str(), folder.c_str()) == 0 &&
        rename((source + ".under").c_str(), source.c_str()) != 0)
        mkdir(source.c_str(), 0755);
}

}  // namespace Card
}  // namespace Vl

/*
 * Finds partitions of USB sticks, hears of sticks coming and going, and mounts them. Partitions
 * come from the kernel's partition table text, events from a netlink socket that OpenEvents()
 * opens and ReadEvent() then polls without blocking. Mounting goes through the command runner,
 * with one retry and a second route for NTFS.
 */
#include "vl/card/usbstick.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"

namespace Vl {
namespace Card {

const char kStickMountOptions[] = "nosuid,nodev,noexec";

namespace {

constexpr int kUeventProtocol = 15;  // NETLINK_KOBJECT_UEVENT

bool MountOnce(const std::string& device, const std::string& mountPoint) {
    return VCommandRunner::instance().Run({"mount", "-o", kStickMountOptions, device, mountPoint}) == 0;
}

}  // namespace

std::vector<UsbPartition> ParsePartitions(const std::string& text) {
    std::vector<UsbPartition> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find(" sd");
        if (at == std::string::npos)
            continue;
        UsbPartition p;
        size_t end = line.find_last_not_of(" \t\r\n");
        // Takes the name without the blank before it: in "8 1 500 sda1" at is 7 and end is 11, so
        // four characters from index 8 give "sda1".
        p.name = line.substr(at + 1, end - at);
        std::istringstream fields(line);
        std::string major, minor, blocks;
        if (fields >> major >> minor >> blocks)
            p.blocks = std::strtol(blocks.c_str(), nullptr, 10);
        out.push_back(p);
    }
    return out;
}

UsbEvent ParseUsbEvent(const char* data, size_t len) {
    // The first NUL ends the summary line; the key=value lines follow it.
    const std::string head(data, strnlen(data, len));
    // A removal counts only for a block device, while an addition below counts for any device,
    // since its block device may be announced later.
    if (head.compare(0, 15, "remove@/devices") == 0 && head.find("/block/") != std::string::npos)
        return UsbEvent::BlockRemoved;
    if (head.compare(0, 13, "add@/devices/") == 0)
        return UsbEvent::Added;
    return UsbEvent::None;
}

std::vector<UsbPartition> VUsbStick::Partitions() {
    std::string text;
    if (!ReadWholeFile(VCardRoot::Path("/proc/partitions"), &text))
        return {};
    return ParsePartitions(text);
}

UsbEvent VUsbStick::ReadEvent(int fd, std::string* text) {
    // One byte more than recv may fill, so the text ends in a NUL even when a message takes all
    // 4096.
    char buf[4097] = {};
    const ssize_t n = recv(fd, buf, sizeof buf - 1, MSG_DONTWAIT);
    if (n <= 0)
        return UsbEvent::None;
    if (text)
        text->assign(buf, strnlen(buf, size_t(n)));
    return ParseUsbEvent(buf, size_t(n));
}

int VRealUsbStick::OpenEvents() {
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, kUeventProtocol);
    if (fd < 0) {
        perror("socket");
        return -1;
    }
    const int size = 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    // Netlink addresses are unique within a protocol: with the process id as address, a second
    // open while the first socket lives fails in bind.
    addr.nl_pid = uint32_t(getpid());
    addr.nl_groups = 1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        perror("bind");
        close(fd);
        return -1;
    }
    return fd;
}

bool VRealUsbStick::Mount(const std::string& device, const std::string& mountPoint) {
    VCommandRunner& run = VCommandRunner::instance();
    if (!MountOnce(device, mountPoint)) {
        // A mount left over from before can block the new one, so the device is released and tried
        // once more; a second failure is final.
        run.Run({"umount", device});
        if (!MountOnce(device, mountPoint))
            return false;
    }
    // An NTFS stick is taken by the kernel read-only: mount it through
    // ntfs-3g instead, with the same options.
    std::string mounts;
    // Without the list of mounts the file system cannot be told, and the stick stays as it was
    // mounted.
    if (run.RunCapture({"mount"}, &mounts) != 0)
        return true;
    std::istringstream lines(mounts);
    std::string line;
    while (std::getline(lines, line)) {
        // The list shows mount points without a trailing slash, so "/mnt/usb/" is searched as
        // "/mnt/usb".
        if (line.find(mountPoint.substr(0, mountPoint.find_last_not_of('/') + 1)) == std::string::npos)
            continue;
        if (line.find("ntfs") != std::string::npos) {
            // ntfs-3g works through FUSE, so the module goes in before its mount, and the kernel's
            // own mount has to let go of the device first.
            run.Run({"insmod", "/home/root/dravo/fuse.ko"});
            run.Run({"insmod", "/home/root/dravo/cuse.ko"});
            run.Run({"umount", device});
            run.Run({"mount", "-t", "ntfs-3g", "-o", kStickMountOptions, device, mountPoint});
        }
        break;
    }
    return true;
}

void VRealUsbStick::Unmount(const std::string& device, const std::string&) {
    VCommandRunner::instance().Run({"umount", device});
}

}  // namespace Card
}  // namespace Vl

// The two sets of backends: the card's own devices, and their stand-ins on
// a simulated card.
#include "vl/card/backends.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/statfs.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vl/card/cardconfig.h"
#include "vl/card/log.h"

namespace Vl {
namespace Card {

namespace {

const char kEverywhere[] = "255.255.255.255";

class VTtyPort : public VSerialPort {
public:
    ~VTtyPort() override {
        if (fd_ >= 0)
            close(fd_);
    }
    bool Open(const std::string& path) override {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        return fd_ >= 0;
    }
    int SetCommConfig(int speed, int bits, char parity, int stop) override {
        termios tio;
        if (fd_ < 0 || tcgetattr(fd_, &tio) != 0)
            return -1;
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cflag &= ~CSIZE;
        tio.c_cflag |= bits == 7 ? CS7 : CS8;
        if (parity == 'n' || parity == 'N')
            tio.c_cflag &= ~PARENB;
        else
            tio.c_cflag |= PARENB | ((parity == 'o' || parity == 'O') ? PARODD : 0);
        if (stop == 2)
            tio.c_cflag |= CSTOPB;
        else
            tio.c_cflag &= ~CSTOPB;
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        speed_t s = speed == 115200 ? B115200 : B9600;
        cfsetispeed(&tio, s);
        cfsetospeed(&tio, s);
        tcflush(fd_, TCIFLUSH);
        return tcsetattr(fd_, TCSANOW, &tio) == 0 ? 0 : -1;
    }
    int Write(const uint8_t* bytes, size_t length) override {
        return fd_ < 0 ? -1 : int(write(fd_, bytes, length));
    }
    int fd() const override { return fd_; }

protected:
    int fd_ = -1;
};

// A pseudo-terminal has no line speed or framing: it only has to pass the
// bytes through untouched.
class VPtyPort : public VTtyPort {
public:
    int SetCommConfig(int, int, char, int) override {
        termios tio;
        if (fd_ < 0 || tcgetattr(fd_, &tio) != 0)
            return -1;
        cfmakeraw(&tio);
        return tcsetattr(fd_, TCSANOW, &tio) == 0 ? 0 : -1;
    }
};

int DrainDatagram(int fd) {
    char buf[1024];
    recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    return -2;
}

// Route netlink, link notifications.
class VNetlinkEvents : public VKernelEvents {
public:
    int Open() override {
        int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd < 0) {
            VL_LOG("netlink, socket: %s, %d.", strerror(errno), errno);
            return -1;
        }
        sockaddr_nl addr;
        std::memset(&addr, 0, sizeof addr);
        addr.nl_family = AF_NETLINK;
        addr.nl_pid = 0;     // the kernel picks a unique port id
        addr.nl_groups = 1;  // link notifications
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            VL_LOG("netlink, bind: %s, %d.", strerror(errno), errno);
            shutdown(fd, SHUT_RDWR);
            close(fd);
            return -1;
        }
        VL_LOG("netlink init success.");
        return fd;
    }
    // Nothing reacts to link changes yet: the notification is dropped.
    int Read(int fd) override { return DrainDatagram(fd); }
};

// Events come from the other end of a socket pair, which a simulation can
// write to; the host's own link changes are none of the card's business.
class VSimulatedEvents : public VKernelEvents {
public:
    ~VSimulatedEvents() override {
        if (peer_ >= 0)
            close(peer_);
    }
    int Open() override {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0)
            return -1;
        if (peer_ >= 0)
            close(peer_);
        peer_ = pair[1];
        return pair[0];
    }
    int Read(int fd) override { return DrainDatagram(fd); }

private:
    int peer_ = -1;
};

class VPacketSocket : public VRawPacketSocket {
public:
    int Open(const std::string& interface) override {
        int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
        if (fd < 0)
            return -1;
        sockaddr_ll addr;
        std::memset(&addr, 0, sizeof addr);
        addr.sll_family = AF_PACKET;
        addr.sll_protocol = htons(ETH_P_ALL);
        addr.sll_ifindex = int(if_nametoindex(interface.c_str()));
        if (addr.sll_ifindex == 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
};

// A simulated card shares the host's network: it never listens to it raw.
class VNoPacketSocket : public VRawPacketSocket {
public:
    int Open(const std::string&) override { return -1; }
};

class VTtyModem : public VModemLine {
public:
    int Open(const std::string& path) override { return open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); }
};

// No modem on a simulated card.
class VNoModem : public VModemLine {
public:
    int Open(const std::string&) override { return -1; }
};

class VRealBackends : public VCardBackends {
public:
    VSerialPort& serialPort() override { return serial_; }
    VKernelEvents& kernelEvents() override { return events_; }
    VRawPacketSocket& rawSocket() override { return raw_; }
    VModemLine& modemLine() override { return modem_; }
    bool StickSpace(const std::string& mount, long long* total, long long* freeBytes) override {
        struct statfs fs;
        if (statfs(mount.c_str(), &fs) != 0)
            return false;
        *total = (long long)fs.f_bsize * (long long)fs.f_blocks;
        *freeBytes = (long long)fs.f_bavail * (long long)fs.f_bsize;
        return true;
    }
    bool BroadcastAddress(std::string* address) override {
        *address = VCardConfig::BroadcastAddress();
        return true;
    }

private:
    VTtyPort serial_;
    VNetlinkEvents events_;
    VPacketSocket raw_;
    VTtyModem modem_;
};

class VSimulatedBackends : public VCardBackends {
public:
    VSerialPort& serialPort() override { return serial_; }
    VKernelEvents& kernelEvents() override { return events_; }
    VRawPacketSocket& rawSocket() override { return raw_; }
    VModemLine& modemLine() override { return modem_; }
    // The stick is described by the setting "usb_statfs=<total>:<free>".
    bool StickSpace(const std::string&, long long* total, long long* freeBytes) override {
        const std::string fake = VCardConfig::Get("usb_statfs", "");
        return std::sscanf(fake.c_str(), "%lld:%lld", total, freeBytes) == 2;
    }
    // Never beyond loopback unless the settings name another address.
    bool BroadcastAddress(std::string* address) override {
        *address = VCardConfig::BroadcastAddress();
        return *address != kEverywhere;
    }

private:
    VPtyPort serial_;
    VSimulatedEvents events_;
    VNoPacketSocket raw_;
    VNoModem modem_;
};

}  // namespace

std::unique_ptr<VCardBackends> VCardBackends::Real() {
    return std::unique_ptr<VCardBackends>(new VRealBackends);
}

std::unique_ptr<VCardBackends> VCardBackends::Simulated() {
    return std::unique_ptr<VCardBackends>(new VSimulatedBackends);
}

}  // namespace Card
}  // namespace Vl

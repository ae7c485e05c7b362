// The two sets of backends: the card's own devices, and their stand-ins on
// a simulated card.
#include "vl/card/backends.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vl/card/cardconfig.h"
#include "vl/card/cardroot.h"
#include "vl/card/fanout.h"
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
    void Close(int fd) override {
        if (fd >= 0)
            close(fd);
    }
};

VDatagramFanout& LinkChannel() {
    static VDatagramFanout channel("/run/vllink");
    return channel;
}

// The setting "link_events=netlink" lets a simulated card hear the kernel
// after all: only in a network namespace of its own (made by a test).
class VSimulatedEvents : public VKernelEvents {
public:
    int Open() override { return FromKernel() ? netlink_.Open() : LinkChannel().Open(); }
    void Close(int fd) override { LinkChannel().Close(fd); }

private:
    static bool FromKernel() { return VCardConfig::Get("link_events", "") == "netlink"; }
    VNetlinkEvents netlink_;
};

// The search filter: IPv6 or IPv4 UDP frames whose source or destination
// port is the search port, IPv4 fragments after the first dropped.
std::vector<sock_filter> SearchFilter(uint16_t port) {
    return {
        {0x28, 0, 0, 12},      {0x15, 0, 6, 0x86DD}, {0x30, 0, 0, 20},    {0x15, 0, 15, 17},
        {0x28, 0, 0, 54},      {0x15, 12, 0, port},  {0x28, 0, 0, 56},    {0x15, 10, 11, port},
        {0x15, 0, 10, 0x0800}, {0x30, 0, 0, 23},     {0x15, 0, 8, 17},    {0x28, 0, 0, 20},
        {0x45, 6, 0, 0x1FFF},  {0xB1, 0, 0, 14},     {0x48, 0, 0, 14},    {0x15, 2, 0, port},
        {0x48, 0, 0, 16},      {0x15, 0, 1, port},   {0x06, 0, 0, 65535}, {0x06, 0, 0, 0},
    };
}

std::vector<sock_filter> ArpFilter() {
    return {{0x28, 0, 0, 12}, {0x15, 0, 1, 0x0806}, {0x06, 0, 0, 65535}, {0x06, 0, 0, 0}};
}

class VPacketSocket : public VRawPacketSocket {
public:
    int Open(const std::string& interface, Kind kind) override {
        const uint16_t protocol = kind == Kind::kSearch ? ETH_P_IP : ETH_P_ARP;
        int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(protocol));
        if (fd < 0) {
            VL_LOG("socket: %s, %d.", strerror(errno), errno);
            return -1;
        }
        std::vector<sock_filter> code =
            kind == Kind::kSearch ? SearchFilter(uint16_t(VCardConfig::UdpPort())) : ArpFilter();
        sock_fprog prog{uint16_t(code.size()), code.data()};
        if (setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &prog, sizeof prog) != 0) {
            VL_LOG("setsockopt: %s, %d.", strerror(errno), errno);
            close(fd);
            return -1;
        }
        sockaddr_ll addr;
        std::memset(&addr, 0, sizeof addr);
        addr.sll_family = AF_PACKET;
        addr.sll_protocol = htons(protocol);
        addr.sll_ifindex = int(if_nametoindex(interface.c_str()));
        if (addr.sll_ifindex == 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            VL_LOG("bind %s: %s, %d.", interface.c_str(), strerror(errno), errno);
            close(fd);
            return -1;
        }
        return fd;
    }
    long Send(int fd, const std::string& interface, const uint8_t* frame, size_t len) override {
        sockaddr_ll to;
        std::memset(&to, 0, sizeof to);
        to.sll_family = AF_PACKET;
        to.sll_ifindex = int(if_nametoindex(interface.c_str()));
        to.sll_halen = 6;
        std::memcpy(to.sll_addr, frame, 6);
        return long(sendto(fd, frame, len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to));
    }
    void LeavePromiscuous(const std::string& interface) override {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        ifreq req;
        std::memset(&req, 0, sizeof req);
        std::strncpy(req.ifr_name, interface.c_str(), IFNAMSIZ - 1);
        if (ioctl(fd, SIOCGIFFLAGS, &req) == 0 && (req.ifr_flags & IFF_PROMISC)) {
            req.ifr_flags &= short(~IFF_PROMISC);
            ioctl(fd, SIOCSIFFLAGS, &req);
        }
        close(fd);
    }
};

// A simulated card shares the host's network and never listens to it raw,
// unless the setting "raw_takeover=1" says it runs in a network namespace of
// its own (made by a test).
class VSimulatedPacketSocket : public VPacketSocket {
public:
    int Open(const std::string& interface, Kind kind) override {
        return Enabled() ? VPacketSocket::Open(interface, kind) : -1;
    }
    void LeavePromiscuous(const std::string& interface) override {
        if (Enabled())
            VPacketSocket::LeavePromiscuous(interface);
    }

private:
    static bool Enabled() { return VCardConfig::GetInt("raw_takeover", 0) == 1; }
};

// The modem's port under the card root: the device itself on a card, the
// link vl-fakemodem made on a simulated one.
class VTtyModem : public VModemLine {
public:
    int Open(const std::string& card_path) override {
        return open(VCardRoot::Path(card_path).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
};

class VKernelInterface : public VNetInterface {
public:
    int Address(const std::string& name) override { return KernelInterfaceAddress(name); }
    uint32_t Mask(const std::string& name) override { return KernelInterfaceMask(name); }
    uint32_t Gateway(const std::string& name) override { return KernelInterfaceGateway(name); }
    bool Mac(const std::string& name, uint8_t mac[6]) override { return KernelInterfaceMac(name, mac); }
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// True when this process runs in a network namespace of its own, one a test
// or the demo made (ip netns names it under /run/netns), or one other than
// the machine's first process: its interfaces are then the card's own.
bool InOwnNetworkNamespace() {
    struct stat self, other;
    if (stat("/proc/self/ns/net", &self) != 0)
        return false;
    if (stat("/proc/1/ns/net", &other) == 0 && !SameFile(self, other))
        return true;
    for (const char* folder : {"/run/netns", "/var/run/netns"}) {
        DIR* d = opendir(folder);
        if (!d)
            continue;
        bool named = false;
        while (dirent* e = readdir(d)) {
            const std::string path = std::string(folder) + "/" + e->d_name;
            named =
                named || (e->d_name[0] != '.' && stat(path.c_str(), &other) == 0 && SameFile(self, other));
        }
        closedir(d);
        if (named)
            return true;
    }
    return false;
}

uint32_t SettingAddress(const char* key, uint32_t def) {
    in_addr a;
    const std::string text = VCardConfig::Get(key, "");
    return !text.empty() && inet_aton(text.c_str(), &a) != 0 ? ntohl(a.s_addr) : def;
}

// A simulated card's eth0 is what its settings say ("ip_address",
// "netmask", "gateway", "mac_address"), never this machine's. A card
// without an address is one whose DHCP found none: no address, and the
// netmask the loopback fallback gives. Only a card in a network namespace
// of its own reports the kernel's view of its interface.
class VSimulatedInterface : public VNetInterface {
public:
    VSimulatedInterface() : own_(InOwnNetworkNamespace()) {}
    int Address(const std::string& name) override {
        if (own_)
            return KernelInterfaceAddress(name);
        const uint32_t a = SettingAddress("ip_address", 0);
        return a == INADDR_LOOPBACK ? 0 : int(htonl(a));
    }
    uint32_t Mask(const std::string& name) override {
        return own_ ? KernelInterfaceMask(name) : SettingAddress("netmask", 0xFFFFFF00u);
    }
    uint32_t Gateway(const std::string& name) override {
        return own_ ? KernelInterfaceGateway(name) : SettingAddress("gateway", 0);
    }
    bool Mac(const std::string& name, uint8_t mac[6]) override {
        if (own_)
            return KernelInterfaceMac(name, mac);
        std::string text = VCardConfig::Get("mac_address", "");
        if (!ParseMac(text, mac)) {
            std::string id;
            ReadWholeFile(VCardRoot::Path("/usr/share/id/config"), &id);
            ParseMac(SimulatedMac(id), mac);
        }
        return true;
    }

private:
    bool own_;
};

class VRealBackends : public VCardBackends {
public:
    VSerialPort& serialPort() override { return serial_; }
    VKernelEvents& kernelEvents() override { return events_; }
    VRawPacketSocket& rawSocket() override { return raw_; }
    VModemLine& modemLine() override { return modem_; }
    VNetInterface& netInterface() override { return interface_; }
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
    bool PeerAddress(const std::string& interface, uint32_t* address) override {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            VL_LOG("create socket error: %s", strerror(errno));
            return false;
        }
        ifreq req;
        std::memset(&req, 0, sizeof req);
        std::strncpy(req.ifr_name, interface.c_str(), IFNAMSIZ - 1);
        const bool ok = ioctl(fd, SIOCGIFDSTADDR, &req) == 0;
        if (ok)
            *address = ntohl(reinterpret_cast<sockaddr_in*>(&req.ifr_dstaddr)->sin_addr.s_addr);
        else
            VL_LOG("SIOCGIFDSTADDR: %s", strerror(errno));
        close(fd);
        return ok;
    }

private:
    VTtyPort serial_;
    VNetlinkEvents events_;
    VPacketSocket raw_;
    VTtyModem modem_;
    VKernelInterface interface_;
};

class VSimulatedBackends : public VCardBackends {
public:
    VSerialPort& serialPort() override { return serial_; }
    VKernelEvents& kernelEvents() override { return events_; }
    VRawPacketSocket& rawSocket() override { return raw_; }
    VModemLine& modemLine() override { return modem_; }
    VNetInterface& netInterface() override { return interface_; }
    // A stick plugged in by vl-stick ("<total>:<free>" in a file), else the
    // setting "usb_statfs=<total>:<free>".
    bool StickSpace(const std::string&, long long* total, long long* freeBytes) override {
        std::string fake;
        if (!ReadWholeFile(VCardRoot::Path("/var/lib/vlcard/stick.size"), &fake))
            fake = VCardConfig::Get("usb_statfs", "");
        return std::sscanf(fake.c_str(), "%lld:%lld", total, freeBytes) == 2;
    }
    // Never beyond loopback unless the settings name another address.
    bool BroadcastAddress(std::string* address) override {
        *address = VCardConfig::BroadcastAddress();
        return *address != kEverywhere;
    }
    // The setting "<interface>_peer" (e.g. ppp0_peer=10.64.64.64); no
    // setting, no interface.
    bool PeerAddress(const std::string& interface, uint32_t* address) override {
        in_addr a;
        const std::string text = VCardConfig::Get(interface + "_peer", "");
        if (text.empty() || inet_aton(text.c_str(), &a) == 0) {
            VL_LOG("SIOCGIFDSTADDR: no %s", interface.c_str());
            return false;
        }
        *address = ntohl(a.s_addr);
        return true;
    }

private:
    VPtyPort serial_;
    VSimulatedEvents events_;
    VSimulatedPacketSocket raw_;
    VTtyModem modem_;
    VSimulatedInterface interface_;
};

}  // namespace

int SendLinkNotification(const void* data, size_t len) { return LinkChannel().Send(data, len); }

std::unique_ptr<VCardBackends> VCardBackends::Real() {
    return std::unique_ptr<VCardBackends>(new VRealBackends);
}

std::unique_ptr<VCardBackends> VCardBackends::Simulated() {
    return std::unique_ptr<VCardBackends>(new VSimulatedBackends);
}

}  // namespace Card
}  // namespace Vl

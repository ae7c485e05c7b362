// The card's own backends and the platform object made of them.
#include "vl/card/platform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "vl/card/cardclock.h"
#include "vl/card/cardconfig.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/fpgaloader.h"
#include "vl/card/framesink.h"
#include "vl/card/log.h"
#include "vl/card/mutedevice.h"
#include "vl/card/netinterface.h"
#include "vl/card/realbackends.h"
#include "vl/card/tickchannel.h"
#include "vl/card/usbstick.h"

namespace Vl {
namespace Card {

// The object owns the descriptor that Open stored and closes it here; a failed Open leaves a
// negative value in fd_, which is skipped.
VTtyPort::~VTtyPort() {
    if (fd_ >= 0)
        close(fd_);
}

// The path is taken as given, without the card root that VTtyModem::Open puts in front. O_NOCTTY
// keeps the line from becoming the process's controlling terminal.
bool VTtyPort::Open(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return fd_ >= 0;
}

// Edits a copy of the current settings and hands it over in one tcsetattr, so a port that cannot
// be read keeps its setup. Values outside the known choices fall back: 8 data bits unless 7 is
// asked, one stop bit unless 2, 9600 baud unless 115200. A speed of 19200 therefore sets 9600 and
// still returns 0.
int VTtyPort::SetCommConfig(int speed, int bits, char parity, int stop) {
    termios tio;
    if (fd_ < 0 || tcgetattr(fd_, &tio) != 0)
        return -1;
    // Must come before the flags below, since cfmakeraw itself selects 8 bits without parity. It
    // also ends echo, line editing and newline translation, so binary bytes pass unchanged.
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
    // A read waits without a timeout until at least one byte is there.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    speed_t s = speed == 115200 ? B115200 : B9600;
    cfsetispeed(&tio, s);
    cfsetospeed(&tio, s);
    // Drops input that arrived under the old settings and was not read yet.
    tcflush(fd_, TCIFLUSH);
    return tcsetattr(fd_, TCSANOW, &tio) == 0 ? 0 : -1;
}

// A single write call, which may take fewer bytes than length; the caller has to compare the
// result.
int VTtyPort::Write(const uint8_t* bytes, size_t length) {
    return fd_ < 0 ? -1 : int(write(fd_, bytes, length));
}

// Returns a descriptor that the caller owns and gives back through Close, or -1. Nothing is stored
// in the object.
int VNetlinkEvents::Open() {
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

void VNetlinkEvents::Close(int fd) {
    if (fd >= 0)
        close(fd);
}

namespace {

// The search filter: IPv6 or IPv4 UDP frames whose source or destination
// port is the search port, IPv4 fragments after the first dropped.
std::vector<sock_filter> SearchFilter(uint16_t port) {
    // Jump counts start at the following instruction, so adding or removing one means recounting
    // the jumps across it. The last two instructions accept and drop. For IPv4, 0xB1 loads the
    // header length into the index register: with a 20 byte header the ports are read at 14 + 20 =
    // 34 and 16 + 20 = 36. Fragments after the first carry no UDP header, so their bytes there
    // would be no ports.
    return {
        {0x28, 0, 0, 12},      {0x15, 0, 6, 0x86DD}, {0x30, 0, 0, 20},    {0x15, 0, 15, 17},
        {0x28, 0, 0, 54},      {0x15, 12, 0, port},  {0x28, 0, 0, 56},    {0x15, 10, 11, port},
        {0x15, 0, 10, 0x0800}, {0x30, 0, 0, 23},     {0x15, 0, 8, 17},    {0x28, 0, 0, 20},
        {0x45, 6, 0, 0x1FFF},  {0xB1, 0, 0, 14},     {0x48, 0, 0, 14},    {0x15, 2, 0, port},
        {0x48, 0, 0, 16},      {0x15, 0, 1, port},   {0x06, 0, 0, 65535}, {0x06, 0, 0, 0},
    };
}

// Loads the EtherType at offset 12 and accepts the frame whole if it is ARP, otherwise drops it.
std::vector<sock_filter> ArpFilter() {
    return {{0x28, 0, 0, 12}, {0x15, 0, 1, 0x0806}, {0x06, 0, 0, 65535}, {0x06, 0, 0, 0}};
}

}  // namespace

// Attaches the filter first and then binds to the one interface. Each failure after the socket
// exists closes it, so the caller gets either a ready descriptor to own or -1.
int VPacketSocket::Open(const std::string& interface, Kind kind) {
    const uint16_t protocol = kind == Kind::kSearch ? ETH_P_IP : ETH_P_ARP;
    int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(protocol));
    if (fd < 0) {
        VL_LOG("socket: %s, %d.", strerror(errno), errno);
        return -1;
    }
    std::vector<sock_filter> code =
        kind == Kind::kSearch ? SearchFilter(uint16_t(VCardConfig::UdpPort())) : ArpFilter();
    // prog only points into code, so the vector has to live until setsockopt has returned.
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
    // Index 0 means the name is unknown. It must not reach bind, where 0 stands for all
    // interfaces.
    if (addr.sll_ifindex == 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        VL_LOG("bind %s: %s, %d.", interface.c_str(), strerror(errno), errno);
        close(fd);
        return -1;
    }
    return fd;
}
// The frame starts with its Ethernet header, so its first 6 bytes are the destination address
// copied below; len must be at least 6. The interface index is looked up anew at each call.
long VPacketSocket::Send(int fd, const std::string& interface, const uint8_t* frame, size_t len) {
    sockaddr_ll to;
    std::memset(&to, 0, sizeof to);
    to.sll_family = AF_PACKET;
    to.sll_ifindex = int(if_nametoindex(interface.c_str()));
    to.sll_halen = 6;
    std::memcpy(to.sll_addr, frame, 6);
    return long(sendto(fd, frame, len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to));
}
void VPacketSocket::LeavePromiscuous(const std::string& interface) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    ifreq req;
    std::memset(&req, 0, sizeof req);
    std::strncpy(req.ifr_name, interface.c_str(), IFNAMSIZ - 1);
    // SIOCSIFFLAGS replaces the whole flag word, so the current flags are read first and only the
    // one bit is cleared. An interface that is not promiscuous is left alone.
    if (ioctl(fd, SIOCGIFFLAGS, &req) == 0 && (req.ifr_flags & IFF_PROMISC)) {
        req.ifr_flags &= short(~IFF_PROMISC);
        ioctl(fd, SIOCSIFFLAGS, &req);
    }
    close(fd);
}

// O_NONBLOCK lets the open return without waiting for the modem's carrier, and it stays set for
// later reads and writes.
int VTtyModem::Open(const std::string& card_path) {
    return open(VCardRoot::Path(card_path).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

namespace {

class VKernelInterface : public VNetInterface {
public:
    int Address(const std::string& name) override { return KernelInterfaceAddress(name); }
    uint32_t Mask(const std::string& name) override { return KernelInterfaceMask(name); }
    uint32_t Gateway(const std::string& name) override { return KernelInterfaceGateway(name); }
    bool Mac(const std::string& name, uint8_t mac[6]) override { return KernelInterfaceMac(name, mac); }
};

// Owns one of each fixed backend and lends them by reference, so those references end with the
// platform. The New... methods hand over a fresh object that the caller owns.
class VRealPlatform : public VCardPlatform {
public:
    VRealPlatform() {
        // These three calls change state of the whole process, not of this object: commands may
        // run for real, card time is the plain system time, and ticks come from the kernel.
        VCommandRunner::instance().SetReach(VCommandRunner::Reach::kEverything);
        VCardClock::SetKeeper(nullptr);
        VTickSource::Use(&KernelTickSource());
    }
    VSerialPort& serialPort() override { return serial_; }
    VKernelEvents& kernelEvents() override { return events_; }
    VRawPacketSocket& rawSocket() override { return raw_; }
    VModemLine& modemLine() override { return modem_; }
    VNetInterface& netInterface() override { return interface_; }
    bool StickSpace(const std::string& mount, long long* total, long long* freeBytes) override {
        struct statfs fs;
        // On failure total and freeBytes stay untouched.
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

    std::unique_ptr<VFpgaLoader> NewFpgaLoader() override {
        return std::unique_ptr<VFpgaLoader>(new VRealFpgaLoader);
    }
    std::unique_ptr<VFrameSink> NewFrameSink() override {
        return std::unique_ptr<VFrameSink>(new VWindowSystemFrameSink);
    }
    std::unique_ptr<VUsbStick> NewUsbStick() override {
        return std::unique_ptr<VUsbStick>(new VRealUsbStick);
    }
    std::unique_ptr<VMuteDevice> NewMuteDevice() override {
        return std::unique_ptr<VMuteDevice>(new VRealMuteDevice);
    }
    // The same source the constructor installs through VTickSource::Use.
    VTickSource& tickSource() override { return KernelTickSource(); }
    VConsole& console() override { return console_; }

private:
    VTtyPort serial_;
    VNetlinkEvents events_;
    VPacketSocket raw_;
    VTtyModem modem_;
    VKernelInterface interface_;
    VTerminalConsole console_;
};

}  // namespace

VCommandRunner& VCardPlatform::commandRunner() { return VCommandRunner::instance(); }

std::unique_ptr<VCardPlatform> NewRealCardPlatform() {
    return std::unique_ptr<VCardPlatform>(new VRealPlatform);
}

}  // namespace Card
}  // namespace Vl

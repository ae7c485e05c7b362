// A card simulated on this machine: the platform object and its backends.
#include "vl/card/simplatform.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/stat.h>
#include <termios.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "vl/card/cardclock.h"
#include "vl/card/cardconfig.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/fanout.h"
#include "vl/card/log.h"
#include "vl/card/netinterface.h"
#include "vl/card/realbackends.h"
#include "vl/card/simcardroot.h"
#include "vl/card/simdevices.h"
#include "vl/card/tickchannel.h"

namespace Vl {
namespace Card {

namespace {

const char kEverywhere[] = "255.255.255.255";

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

// Ticks and the test key: Unix datagrams to every reader in the card's
// "/run/vltick/".
class VUnixTickSource : public VTickSource {
public:
    int Open() override { return fanout_.Open(); }
    void Close(int fd) override { fanout_.Close(fd); }
    int Send(const void* data, size_t len) override { return fanout_.Send(data, len); }

private:
    VDatagramFanout fanout_{"/run/vltick"};
};

// The card's clock as an offset to this machine's, in a file every card
// process reads. The file is read again only when it changed, so callers
// that ask for the time many times a second cost one stat() each.
class VOffsetKeeper : public VClockKeeper {
public:
    int64_t OffsetMs() override {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string path = VCardRoot::Path(VCardClock::kOffsetFile);
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            present_ = false;
            offset_ = 0;
            return 0;
        }
        if (present_ && path_ == path && st.st_mtim.tv_sec == mtime_.tv_sec &&
            st.st_mtim.tv_nsec == mtime_.tv_nsec && st.st_size == size_ && st.st_ino == inode_)
            return offset_;
        std::string text;
        if (!ReadWholeFile(path, &text))
            return 0;
        path_ = path;
        present_ = true;
        mtime_ = st.st_mtim;
        size_ = st.st_size;
        inode_ = st.st_ino;
        offset_ = ParseOffset(text);
        return offset_;
    }
    bool Follow(int64_t ms) override {
        const std::string path = VCardRoot::Path(VCardClock::kOffsetFile);
        MakePath(path.substr(0, path.rfind('/')));
        return WriteFileAtomic(path, std::to_string(ms - VCardClock::SystemMs()) + "\n");
    }

private:
    static int64_t ParseOffset(const std::string& text) {
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(text.c_str(), &end, 10);
        if (end == text.c_str() || errno != 0)
            return 0;
        return int64_t(v);
    }

    std::mutex mutex_;
    std::string path_;
    bool present_ = false;
    struct timespec mtime_ {};
    off_t size_ = 0;
    ino_t inode_ = 0;
    int64_t offset_ = 0;
};

VClockKeeper& OffsetKeeper() {
    static VOffsetKeeper keeper;
    return keeper;
}

// This machine's own terminals are not the card's.
class VSimulatedConsole : public VConsole {
public:
    void Take() override { VL_LOG("console switch skipped off a real card"); }
    void GiveBack() override {}
    bool Taken() const override { return false; }
};

class VSimulatedPlatform : public VCardPlatform {
public:
    VSimulatedPlatform() {
        VCommandRunner::instance().SetReach(VCommandRunner::Reach::kInsideRoot);
        VCardClock::SetKeeper(&OffsetKeeper());
        VTickSource::Use(&SimulatedTickSource());
    }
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

    std::unique_ptr<VFpgaLoader> NewFpgaLoader() override {
        return std::unique_ptr<VFpgaLoader>(new VSimFpgaLoader);
    }
    std::unique_ptr<VFrameSink> NewFrameSink() override {
        return std::unique_ptr<VFrameSink>(new VFbFileFrameSink);
    }
    std::unique_ptr<VUsbStick> NewUsbStick() override { return std::unique_ptr<VUsbStick>(new VSimUsbStick); }
    std::unique_ptr<VMuteDevice> NewMuteDevice() override {
        return std::unique_ptr<VMuteDevice>(new VSimMuteDevice);
    }
    VTickSource& tickSource() override { return SimulatedTickSource(); }
    VConsole& console() override { return console_; }

private:
    VPtyPort serial_;
    VSimulatedEvents events_;
    VSimulatedPacketSocket raw_;
    VTtyModem modem_;
    VSimulatedInterface interface_;
    VSimulatedConsole console_;
};

}  // namespace

std::unique_ptr<VCardPlatform> NewSimulatedCardPlatform() {
    return std::unique_ptr<VCardPlatform>(new VSimulatedPlatform);
}

std::unique_ptr<VCardPlatform> NewPlatformForCardRoot() {
    return VCardRoot::IsRealCard() ? NewRealCardPlatform() : NewSimulatedCardPlatform();
}

int SendLinkNotification(const void* data, size_t len) { return LinkChannel().Send(data, len); }

VTickSource& SimulatedTickSource() {
    static VUnixTickSource source;
    return source;
}

}  // namespace Card
}  // namespace Vl

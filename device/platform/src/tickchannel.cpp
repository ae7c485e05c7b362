/*
 * Sends the tick calls of the whole process to one exchangeable source. The free functions ask for
 * the current source on every call, so a descriptor should be closed under the source that opened
 * it. Until Use() installs another, the source in place opens nothing and OpenTickSocket() returns
 * -1.
 */
#include "vl/card/tickchannel.h"

#include <atomic>
#include <cstring>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Vl {
namespace Card {

namespace {

constexpr int kTickNetlinkProtocol = 28;

class VNetlinkTickSource : public VTickSource {
public:
    int Open() override {
        int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, kTickNetlinkProtocol);
        if (fd < 0)
            return -1;
        sockaddr_nl addr;
        std::memset(&addr, 0, sizeof addr);
        addr.nl_family = AF_NETLINK;
        // Port id 0 lets the kernel choose a unique one, so several sockets of one process can be
        // bound together.
        addr.nl_pid = 0;
        // A bit mask: 1 joins multicast group 1.
        addr.nl_groups = 1;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    void Close(int fd) override {
        if (fd >= 0)
            ::close(fd);
    }
    int Send(const void*, size_t) override { return 0; }
};

class VNoTickSource : public VTickSource {
public:
    int Open() override { return -1; }
    void Close(int) override {}
    int Send(const void*, size_t) override { return 0; }
};

VNoTickSource g_none;
// Only the pointer is kept, not ownership: an installed source must outlive its use here.
std::atomic<VTickSource*> g_source{&g_none};

}  // namespace

VTickSource& VTickSource::Get() { return *g_source.load(); }

// Null goes back to g_none, so Get() has an object to return in either case.
void VTickSource::Use(VTickSource* source) { g_source.store(source ? source : &g_none); }

VTickSource& KernelTickSource() {
    static VNetlinkTickSource source;
    return source;
}

void BuildTickMessage(int32_t code, int32_t value, uint8_t out[kTickMessageSize]) {
    const auto bytes = Wire::TickMessage{code, value}.Encode();
    std::memcpy(out, bytes.data(), bytes.size());
}

int OpenTickSocket() { return VTickSource::Get().Open(); }
void CloseTickSocket(int fd) { VTickSource::Get().Close(fd); }
int SendTickDatagram(const void* data, size_t len) { return VTickSource::Get().Send(data, len); }

int SendTickMessage(int32_t code, int32_t value) {
    const auto bytes = Wire::TickMessage{code, value}.Encode();
    return SendTickDatagram(bytes.data(), bytes.size());
}

}  // namespace Card
}  // namespace Vl

#include "vl/card/tickchannel.h"

#include "vl/card/cardroot.h"
#include "vl/card/fanout.h"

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
        addr.nl_pid = 0;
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

class VUnixTickSource : public VTickSource {
public:
    int Open() override { return fanout_.Open(); }
    void Close(int fd) override { fanout_.Close(fd); }
    int Send(const void* data, size_t len) override { return fanout_.Send(data, len); }

private:
    VDatagramFanout fanout_{"/run/vltick"};
};

}  // namespace

VTickSource& VTickSource::Get() {
    static VTickSource* source =
        VCardRoot::IsRealCard() ? static_cast<VTickSource*>(new VNetlinkTickSource) : new VUnixTickSource;
    return *source;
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

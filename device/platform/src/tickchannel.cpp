#include "vl/card/tickchannel.h"

#include "vl/card/cardroot.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <linux/netlink.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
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
    int Open() override {
        MakePath(Dir());
        const std::string path =
            Dir() + "/" + std::to_string(::getpid()) + "." + std::to_string(counter_++) + ".sock";
        sockaddr_un addr;
        if (!FillAddress(path, &addr))
            return -1;
        int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        ::unlink(path.c_str());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    void Close(int fd) override {
        if (fd < 0)
            return;
        sockaddr_un addr;
        socklen_t len = sizeof addr;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sun_family == AF_UNIX &&
            addr.sun_path[0] != '\0')
            ::unlink(addr.sun_path);
        ::close(fd);
    }

    int Send(const void* data, size_t len) override {
        DIR* dir = ::opendir(Dir().c_str());
        if (!dir)
            return 0;
        int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            ::closedir(dir);
            return 0;
        }
        int reached = 0;
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() < 6 || name.compare(name.size() - 5, 5, ".sock") != 0)
                continue;
            const std::string path = Dir() + "/" + name;
            sockaddr_un addr;
            if (!FillAddress(path, &addr))
                continue;
            ssize_t n =
                ::sendto(fd, data, len, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            if (n >= 0)
                ++reached;
            else if (errno == ECONNREFUSED)
                ::unlink(path.c_str());  // its reader is gone
        }
        ::close(fd);
        ::closedir(dir);
        return reached;
    }

private:
    // Looked up on every call: tests move the card root between cases.
    static std::string Dir() { return VCardRoot::Path("/run/vltick"); }

    static bool FillAddress(const std::string& path, sockaddr_un* addr) {
        std::memset(addr, 0, sizeof *addr);
        addr->sun_family = AF_UNIX;
        if (path.size() >= sizeof addr->sun_path)
            return false;
        std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
        return true;
    }

    std::atomic<int> counter_{0};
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

/*
 * Uses the channel's folder itself as the list of subscribers. Open binds a socket file there,
 * Send writes to each ".sock" entry it finds, and Close takes the entry away. Readers and senders
 * can be separate processes that share nothing but the card root.
 */
#include "vl/card/fanout.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "vl/card/cardroot.h"

namespace Vl {
namespace Card {

namespace {

bool FillAddress(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    // The terminating zero needs room too: where sun_path has 108 bytes, as on Linux, a path of
    // 107 characters fits and one of 108 is refused.
    if (path.size() >= sizeof addr->sun_path)
        return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Shared by all channels of the process, so two readers opened in one folder get different names,
// such as "4711.0.sock" and "4711.1.sock".
std::atomic<int> g_counter{0};

}  // namespace

std::string VDatagramFanout::Dir() const { return VCardRoot::Path(cardDir_); }

int VDatagramFanout::Open() {
    MakePath(Dir());
    const std::string path =
        Dir() + "/" + std::to_string(::getpid()) + "." + std::to_string(g_counter++) + ".sock";
    sockaddr_un addr;
    if (!FillAddress(path, &addr))
        return -1;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    ::unlink(path.c_str());
    // bind() creates the socket file and fails if the name exists, hence the unlink() before it.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void VDatagramFanout::Close(int fd) {
    if (fd < 0)
        return;
    sockaddr_un addr;
    socklen_t len = sizeof addr;
    // The file's path comes from the socket itself. A socket of another family, such as netlink,
    // is only closed.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sun_family == AF_UNIX &&
        addr.sun_path[0] != '\0')
        ::unlink(addr.sun_path);
    ::close(fd);
}

int VDatagramFanout::Send(const void* data, size_t len) {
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
        // Never waits: a reader whose queue is full misses this message but keeps its socket file.
        ssize_t n = ::sendto(fd, data, len, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        if (n >= 0)
            ++reached;
        else if (errno == ECONNREFUSED)
            ::unlink(path.c_str());  // its reader is gone
    }
    ::close(fd);
    ::closedir(dir);
    return reached;
}

}  // namespace Card
}  // namespace Vl

#include "kernel_monitor.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vl/card/log.h"
#include "vl/card/tickchannel.h"
#include "vl/wire/bytes.h"

namespace {
int s_tickAccumulator = 0;  // milliseconds towards the next second
}

int BuildNetlinkSocket() {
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

// Link changes are followed by the kernel-event monitor, which is not part
// of this server yet: the notification is read and dropped.
int ParseNetlinkEvent(int fd) {
    char buf[1024];
    recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    return -2;
}

void ReactToNetlinkEvent(int result) {}

int InitTick() { return Vl::Card::OpenTickSocket(); }

int ReadTick(int fd) {
    uint8_t buf[128];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0)
        return -1;
    if (n < 24)
        return 0;
    int32_t code = Vl::Wire::GetS32(buf + 16), value = Vl::Wire::GetS32(buf + 20);
    if (code != Vl::Card::kTickCodeDisplay || value != 1)
        return 0;
    s_tickAccumulator += 33;
    if (s_tickAccumulator > 1000) {
        s_tickAccumulator -= 1000;
        return 1;
    }
    return 0;
}

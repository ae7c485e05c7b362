/*
 * Asks the kernel for an interface's IPv4 address, hardware address, netmask and gateway, and
 * parses a written MAC address. Each query opens its own socket or list and releases it before
 * returning, so no state is shared. Byte order differs: the address comes in network order, the
 * mask and numeric gateway in host order.
 */
#include "vl/card/netinterface.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vl/card/log.h"

namespace Vl {
namespace Card {

int KernelInterfaceAddress(const std::string& name) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return -1;
    int result = 0;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface without an address has a null ifa_addr, so this test comes first.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || name != i->ifa_name)
            continue;
        uint32_t addr = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
        result = addr == htonl(INADDR_LOOPBACK) ? 0 : int(addr);
        break;
    }
    freeifaddrs(list);
    return result;
}

bool KernelInterfaceMac(const std::string& name, uint8_t mac[6]) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        VL_LOG("get mac address %s, %d.", strerror(errno), errno);
        return false;
    }
    ifreq req;
    std::memset(&req, 0, sizeof req);
    // One byte less than the field: the zeroed request keeps its terminator even for an overlong
    // name.
    std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
    const bool ok = ioctl(fd, SIOCGIFHWADDR, &req) == 0;
    if (ok)
        std::memcpy(mac, req.ifr_hwaddr.sa_data, 6);
    else
        VL_LOG("ioctl SIOCGIFHWADDR %s, %d.", strerror(errno), errno);
    close(fd);
    return ok;
}

uint32_t KernelInterfaceMask(const std::string& name) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    ifreq req;
    std::memset(&req, 0, sizeof req);
    std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
    uint32_t mask = 0;
    if (ioctl(fd, SIOCGIFNETMASK, &req) == 0)
        mask = ntohl(reinterpret_cast<sockaddr_in*>(&req.ifr_netmask)->sin_addr.s_addr);
    close(fd);
    return mask;
}

// Asks for a dump of the IPv4 routes over netlink and walks the answer. Returns 0 with the dotted
// gateway in text, or -1 with text untouched.
int KernelDefaultGateway(const std::string& name, std::string* text) {
    int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    struct {
        nlmsghdr hdr;
        rtmsg msg;
    } req;
    std::memset(&req, 0, sizeof req);
    req.hdr.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    req.hdr.nlmsg_type = RTM_GETROUTE;
    req.hdr.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;  // 0x301
    req.hdr.nlmsg_seq = 0;
    req.msg.rtm_family = AF_INET;
    if (send(fd, &req, req.hdr.nlmsg_len, 0) < 0) {
        close(fd);
        return -1;
    }
    std::vector<char> buf(8192);
    ssize_t n = recv(fd, buf.data(), buf.size(), 0);
    close(fd);
    if (n <= 0)
        return -1;
    const unsigned ifindex = if_nametoindex(name.c_str());
    int found = -1;
    int left = int(n);
    for (nlmsghdr* h = reinterpret_cast<nlmsghdr*>(buf.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_type != RTM_NEWROUTE)
            continue;
        rtmsg* rt = static_cast<rtmsg*>(NLMSG_DATA(h));
        if (rt->rtm_family != AF_INET || rt->rtm_table != RT_TABLE_MAIN)
            continue;
        // A default route carries no RTA_DST and a directly connected one no RTA_GATEWAY, so the
        // zeros set here stay and print as 0.0.0.0. They must be reset for each route.
        uint32_t dst = 0, gw = 0;
        unsigned oif = 0;
        int attrLen = int(RTM_PAYLOAD(h));
        for (rtattr* a = RTM_RTA(rt); RTA_OK(a, attrLen); a = RTA_NEXT(a, attrLen)) {
            if (a->rta_type == RTA_DST)
                std::memcpy(&dst, RTA_DATA(a), 4);
            else if (a->rta_type == RTA_GATEWAY)
                std::memcpy(&gw, RTA_DATA(a), 4);
            else if (a->rta_type == RTA_OIF)
                std::memcpy(&oif, RTA_DATA(a), 4);
        }
        char dstText[INET_ADDRSTRLEN], gwText[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &dst, dstText, sizeof dstText);
        inet_ntop(AF_INET, &gw, gwText, sizeof gwText);
        // A route without a gateway doesn't count. The loop goes on after a match, so the last
        // match wins.
        if (std::strstr(dstText, "0.0.0.0") && oif == ifindex && std::strcmp(gwText, "0.0.0.0") != 0) {
            *text = gwText;
            found = 0;
        }
    }
    return found;
}

// Gives the result of KernelDefaultGateway as a number, with 0 for no gateway.
uint32_t KernelInterfaceGateway(const std::string& name) {
    std::string text;
    if (KernelDefaultGateway(name, &text) != 0)
        return 0;
    in_addr a;
    if (inet_aton(text.c_str(), &a) == 0)
        return 0;
    return ntohl(a.s_addr);
}

bool ParseMac(const std::string& text, uint8_t mac[6]) {
    unsigned b[6];
    char end = 0;
    // The extra %c must find nothing, hence 6 conversions and not 7. The length test refuses short
    // forms such as 0:1a:2b:3c:4d:5e, which has 16 characters. mac is written only after both
    // tests.
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
                    &end) != 6 ||
        text.size() != 17)
        return false;
    for (int i = 0; i < 6; ++i)
        mac[i] = uint8_t(b[i]);
    return true;
}

}  // namespace Card
}  // namespace Vl

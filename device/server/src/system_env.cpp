#include "system_env.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "vl/card/backends.h"
#include "vl/card/cardroot.h"
#include "vl/card/log.h"

using Vl::Card::VCardRoot;

int GetLocalIPAddress(const char* name) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return -1;
    int result = 0;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || std::strcmp(i->ifa_name, name) != 0)
            continue;
        uint32_t addr = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
        result = addr == htonl(INADDR_LOOPBACK) ? 0 : int(addr);
        break;
    }
    freeifaddrs(list);
    return result;
}

int GetLocalMac(const char* name, unsigned char buff[6]) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        VL_LOG("get mac address %s, %d.", strerror(errno), errno);
        return 0;
    }
    ifreq req;
    std::memset(&req, 0, sizeof req);
    std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    int ok = ioctl(fd, SIOCGIFHWADDR, &req) == 0;
    if (ok)
        std::memcpy(buff, req.ifr_hwaddr.sa_data, 6);
    else
        VL_LOG("ioctl SIOCGIFHWADDR %s, %d.", strerror(errno), errno);
    close(fd);
    return ok;
}

uint32_t GetLocalMask(const char* name) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    ifreq req;
    std::memset(&req, 0, sizeof req);
    std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    uint32_t mask = 0;
    if (ioctl(fd, SIOCGIFNETMASK, &req) == 0)
        mask = ntohl(reinterpret_cast<sockaddr_in*>(&req.ifr_netmask)->sin_addr.s_addr);
    close(fd);
    return mask;
}

int GetDefaultGateway(const char* name, std::string* text) {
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
    const unsigned ifindex = if_nametoindex(name);
    int found = -1;
    int left = int(n);
    for (nlmsghdr* h = reinterpret_cast<nlmsghdr*>(buf.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_type != RTM_NEWROUTE)
            continue;
        rtmsg* rt = static_cast<rtmsg*>(NLMSG_DATA(h));
        if (rt->rtm_family != AF_INET || rt->rtm_table != RT_TABLE_MAIN)
            continue;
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
        if (std::strstr(dstText, "0.0.0.0") && oif == ifindex && std::strcmp(gwText, "0.0.0.0") != 0) {
            *text = gwText;
            found = 0;
        }
    }
    return found;
}

uint32_t GetGateway(const char* name) {
    std::string text;
    if (GetDefaultGateway(name, &text) != 0)
        return 0;
    in_addr a;
    if (inet_aton(text.c_str(), &a) == 0)
        return 0;
    return ntohl(a.s_addr);
}

int CheckIsFixedIPAddress() {
    std::ifstream in(VCardRoot::Path("/etc/network/interfaces"));
    if (!in)
        return 0;
    static const char prefix[] = "iface eth0 inet ";
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, sizeof prefix - 1, prefix) == 0 &&
            line.compare(sizeof prefix - 1, 6, "static") == 0)
            return 1;
    }
    return 0;
}

long long GetFolderSize(const char* dirPath) {
    if (!dirPath)
        return 0;
    long long sum = 0;
    std::vector<std::string> pending{dirPath};
    VL_LOG("%s", dirPath);
    while (!pending.empty()) {
        std::string dir = pending.back();
        pending.pop_back();
        DIR* d = opendir(dir.c_str());
        if (!d)
            break;
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            std::string path = dir + "/" + e->d_name;
            struct stat st;
            if (lstat(path.c_str(), &st) != 0) {
                VL_LOG("%s %s, %d.", path.c_str(), strerror(errno), errno);
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                VL_LOG("%s", path.c_str());
                pending.push_back(path);
            } else {
                sum += st.st_size;
            }
        }
        closedir(d);
    }
    return sum;
}

int CheckIsUDiskCard(Vl::Card::VCardBackends& backends) {
    VL_LOG("%s", "");
    long long total = 0, freeBytes = 0;
    if (!backends.StickSpace(VCardRoot::Path("/home/root/usb_dev"), &total, &freeBytes))
        return 0;
    VL_LOG("total size: %lld\n", total);
    if (total < 734003200LL)
        return 0;
    VL_LOG("free size: %lld\n", freeBytes);
    const std::string program = VCardRoot::Path("/home/root/usb_dev/vorel");
    struct stat st;
    if (stat(program.c_str(), &st) == 0) {
        long long size = GetFolderSize(program.c_str());
        VL_LOG("program size: %lld\n", size);
        freeBytes += size;
    }
    return freeBytes > 314572800LL ? int(freeBytes / 1024) : 0;
}

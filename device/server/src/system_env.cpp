#include "system_env.h"

#include <dirent.h>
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

int GetLocalIPAddress(Vl::Card::VCardBackends& backends, const char* name) {
    return backends.netInterface().Address(name);
}

int GetLocalMac(Vl::Card::VCardBackends& backends, const char* name, unsigned char buff[6]) {
    return backends.netInterface().Mac(name, buff) ? 1 : 0;
}

uint32_t GetLocalMask(Vl::Card::VCardBackends& backends, const char* name) {
    return backends.netInterface().Mask(name);
}

uint32_t GetGateway(Vl::Card::VCardBackends& backends, const char* name) {
    return backends.netInterface().Gateway(name);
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

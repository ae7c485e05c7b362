#include "program_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vl/card/log.h"
#include "vl/card/staging.h"

const char kFactoryFolder[] = "/home/root/dravo_data/factory";
const char kStickFolder[] = "/home/root/usb_dev/vorel";
const char kStagingSuffix[] = ".recv";

namespace {
const char kRetiredSuffix[] = ".old";
}

// The tree helpers are the platform's, under the names the relay uses.
int OpenDir(int dirfd, const char* name) { return Vl::Card::OpenDirAt(dirfd, name); }

bool RemoveEntry(int parent, const char* name) { return Vl::Card::RemoveEntryAt(parent, name); }

void RemoveTreeAt(const std::string& path) { Vl::Card::RemoveTree(path); }

bool CopyFileAt(int srcdir, const char* name, int dstdir) {
    return Vl::Card::CopyFileAt(srcdir, name, dstdir);
}

void CloneTree(int src, int dst) { Vl::Card::CloneTree(src, dst); }

bool SplitName(const std::string& name, std::vector<std::string>* parts) {
    if (name.empty())
        return false;
    size_t pos = 0;
    while (pos <= name.size()) {
        size_t end = name.find('/', pos);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(pos, end - pos);
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts->push_back(part);
        pos = end + 1;
    }
    return !parts->empty();
}

int OpenParentBeneath(int root, const std::vector<std::string>& parts, bool create) {
    int dir = fcntl(root, F_DUPFD_CLOEXEC, 0);
    for (size_t i = 0; dir >= 0 && i + 1 < parts.size(); ++i) {
        if (create)
            mkdirat(dir, parts[i].c_str(), 0700);
        int sub = OpenDir(dir, parts[i].c_str());
        close(dir);
        dir = sub;
    }
    return dir;
}

bool SwapInStaging(const std::string& live, const std::string& staging) {
    const std::string retired = live + kRetiredSuffix;
    RemoveTreeAt(retired);
    bool ok = rename(live.c_str(), retired.c_str()) == 0 && rename(staging.c_str(), live.c_str()) == 0;
    if (!ok)
        VL_LOG("swap in %s: %s, errno: %d.\n", live.c_str(), strerror(errno), errno);
    RemoveTreeAt(retired);
    return ok;
}

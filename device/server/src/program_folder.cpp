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

// The tree helpers are the platform's, under the names the relay uses.
int OpenDir(int dirfd, const char* name) { return Vl::Card::OpenDirAt(dirfd, name); }

bool RemoveEntry(int parent, const char* name) { return Vl::Card::RemoveEntryAt(parent, name); }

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

#include "program_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vl/card/log.h"

const char kFactoryFolder[] = "/home/root/dravo_data/factory";
const char kStickFolder[] = "/home/root/usb_dev/vorel";
const char kStagingSuffix[] = ".recv";

namespace {
const char kRetiredSuffix[] = ".old";
}

int OpenDir(int dirfd, const char* name) {
    return openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Links are removed, never followed.
bool RemoveEntry(int parent, const char* name) {
    if (unlinkat(parent, name, 0) == 0)
        return true;
    int sub = OpenDir(parent, name);
    if (sub < 0)
        return false;
    DIR* d = fdopendir(sub);
    if (!d) {
        close(sub);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    for (const std::string& n : names)
        RemoveEntry(dirfd(d), n.c_str());
    closedir(d);
    return unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

void RemoveTreeAt(const std::string& path) {
    std::string parent = path.substr(0, path.find_last_of('/'));
    std::string name = path.substr(path.find_last_of('/') + 1);
    int pfd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pfd < 0)
        return;
    RemoveEntry(pfd, name.c_str());
    close(pfd);
}

bool CopyFileAt(int srcdir, const char* name, int dstdir) {
    int in = openat(srcdir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    int out = openat(dstdir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    bool ok = out >= 0;
    char buf[65536];
    ssize_t n;
    while (ok && (n = read(in, buf, sizeof buf)) > 0)
        ok = write(out, buf, size_t(n)) == n;
    close(in);
    if (out >= 0)
        close(out);
    return ok;
}

void CloneTree(int src, int dst) {
    int dup = fcntl(src, F_DUPFD_CLOEXEC, 0);
    DIR* d = fdopendir(dup);
    if (!d) {
        close(dup);
        return;
    }
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st;
        if (fstatat(src, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (mkdirat(dst, e->d_name, 0700) != 0 && errno != EEXIST)
                continue;
            int s = OpenDir(src, e->d_name), t = OpenDir(dst, e->d_name);
            if (s >= 0 && t >= 0)
                CloneTree(s, t);
            if (s >= 0)
                close(s);
            if (t >= 0)
                close(t);
        } else if (S_ISREG(st.st_mode)) {
            if (linkat(src, e->d_name, dst, e->d_name, 0) != 0)
                CopyFileAt(src, e->d_name, dst);
        }
    }
    closedir(d);
}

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

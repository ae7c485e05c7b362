/*
 * Builds a new version of a folder beside the live one and then puts it in place in one step.
 * VStagedFolder takes a lock, fills or resumes the staging folder, and ends with Swap() to
 * publish, Drop() to discard or Release() to leave it for a later Resume(). The free functions
 * below it remove, copy and sync trees through folder descriptors without following links found
 * inside them. Data is synced before a rename publishes it, and the parent folder after.
 */
#include "vl/card/staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vl/card/cardroot.h"

namespace Vl {
namespace Card {

namespace {

bool IsDots(const char* n) { return std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0; }

// Collects all names before the caller acts on them, so deleting entries can't disturb the
// reading. closedir closes the descriptor it was given, hence the duplicate; the caller's stays
// open.
std::vector<std::string> Names(int dirfd) {
    std::vector<std::string> names;
    int dup = fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    DIR* d = dup >= 0 ? fdopendir(dup) : nullptr;
    if (!d) {
        if (dup >= 0)
            close(dup);
        return names;
    }
    // The duplicate shares its read position with dirfd, which an earlier pass may have left at
    // the end.
    rewinddir(d);
    while (dirent* e = readdir(d))
        if (!IsDots(e->d_name))
            names.push_back(e->d_name);
    closedir(d);
    return names;
}

// Goes on after short writes and interrupted calls. A write of 0 counts as failure, or the loop
// could run forever.
bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Copies in to out; false on a read or write error.
bool CopyFd(int in, int out) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!WriteAll(out, buf, size_t(n)))
            return false;
    }
}

// fsync of every file and folder below dirfd, and of dirfd itself: what a
// rename is about to publish must be on disk first.
bool SyncTree(int dirfd) {
    bool ok = true;
    for (const std::string& n : Names(dirfd)) {
        struct stat st;
        // Links and special files are passed over: opening them could follow, block or fail, and
        // the fsync of the folder covers their entries.
        if (fstatat(dirfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
            continue;
        const int fd = S_ISDIR(st.st_mode) ? OpenDirAt(dirfd, n.c_str())
                                           : openat(dirfd, n.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            ok = false;
            continue;
        }
        // The sync stands before "&& ok", so that it still runs after an earlier failure.
        ok = (S_ISDIR(st.st_mode) ? SyncTree(fd) : fsync(fd) == 0) && ok;
        close(fd);
    }
    return fsync(dirfd) == 0 && ok;
}

}  // namespace

// Fails on a symbolic link, which keeps the recursive functions inside the tree they started in.
int OpenDirAt(int dirfd, const char* name) {
    return openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Tries a plain unlink first, which also removes a link without touching its target. What remains
// is taken for a folder, emptied depth first and then removed. An entry that is already gone
// counts as success.
bool RemoveEntryAt(int parent, const char* name) {
    if (unlinkat(parent, name, 0) == 0 || errno == ENOENT)
        return true;
    int sub = OpenDirAt(parent, name);
    if (sub < 0)
        return false;
    bool ok = true;
    for (const std::string& n : Names(sub))
        ok = RemoveEntryAt(sub, n.c_str()) && ok;
    close(sub);
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 && ok;
}

// Splits "/a/b" into "/a" and "b", "/a" into "/" and "a", and takes "." as the parent of a bare
// name. The path must not end in a slash: the name would be empty, and the resulting ENOENT would
// pass as removed.
bool RemoveTree(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string parent = slash == 0 ? "/" : slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    int pfd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pfd < 0)
        return errno == ENOENT;
    bool ok = RemoveEntryAt(pfd, name.c_str());
    close(pfd);
    return ok;
}

// Removes the contents but keeps the folder itself. A missing folder counts as empty.
bool EmptyFolder(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    bool ok = true;
    for (const std::string& n : Names(fd))
        ok = RemoveEntryAt(fd, n.c_str()) && ok;
    close(fd);
    return ok;
}

// Never overwrites: O_EXCL makes an existing target a failure. The source's rights are not carried
// over; the new file gets 0666 less the umask.
bool CopyFileAt(int srcdir, const char* name, int dstdir) {
    int in = openat(srcdir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    int out = openat(dstdir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    bool ok = out >= 0 && CopyFd(in, out);
    close(in);
    // A late write error may show up only at close, so its result counts.
    if (out >= 0)
        ok = close(out) == 0 && ok;
    return ok;
}

// Goes on past a failed entry and reports it at the end. Entries that are neither folder nor plain
// file are left out without an error, and a folder already in dst is merged into.
bool CloneTree(int src, int dst, bool link) {
    bool ok = true;
    for (const std::string& n : Names(src)) {
        const char* name = n.c_str();
        struct stat st;
        if (fstatat(src, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (mkdirat(dst, name, 0700) != 0 && errno != EEXIST) {
                ok = false;
                continue;
            }
            int s = OpenDirAt(src, name), t = OpenDirAt(dst, name);
            ok = s >= 0 && t >= 0 && CloneTree(s, t, link) && ok;
            if (s >= 0)
                close(s);
            if (t >= 0)
                close(t);
        } else if (S_ISREG(st.st_mode)) {
            // With link set, both trees share the file itself, so it must then be replaced and not
            // written in place. Where a link can't be made, for instance across file systems, the
            // file is copied.
            if (!link || linkat(src, name, dst, name, 0) != 0)
                ok = CopyFileAt(src, name, dst) && ok;
        }
    }
    return ok;
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
    // The temporary file lies beside the target, because rename works only within one file system.
    // Readers of the target see the old or the new content, never a part.
    const std::string temp = to + ".tmp";
    int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    // A leftover from an interrupted copy would make the O_EXCL open fail.
    unlink(temp.c_str());
    int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool ok = out >= 0 && CopyFd(in, out) && fsync(out) == 0;
    close(in);
    if (out >= 0)
        ok = close(out) == 0 && ok;
    ok = ok && rename(temp.c_str(), to.c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    // If only this last sync fails, the result is false although the target is already replaced.
    return ok && SyncFolderOf(to);
}

// Creates the live folder if need be, which the exchange in Swap() relies on, then takes the lock
// without waiting.
bool VStagedFolder::Lock() {
    if (!MakePath(live_))
        return false;
    // The lock lives apart from the folder, so that its readers see only
    // the program.
    std::string name = live_;
    // A live folder "/opt/app" gives the lock file "vl_opt_app.lock".
    for (char& c : name)
        if (c == '/')
            c = '_';
    const std::string locks = VCardRoot::Path("/var/lock");
    MakePath(locks);
    lock_ = open((locks + "/vl" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_ < 0 || flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        Release();
        return false;
    }
    return true;
}

// Takes up a staging folder left on disk, with its contents. It begins with Release() and not
// Drop(), which would delete those contents.
bool VStagedFolder::Resume() {
    Release();
    if (!Lock())
        return false;
    fd_ = open(staging().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0)
        Release();
    return fd_ >= 0;
}

bool VStagedFolder::Open(bool clone) {
    Drop();
    if (!Lock())
        return false;
    const std::string stage = staging();
    // Safe to delete only under the lock; before that the folder could belong to a writer still at
    // work.
    RemoveTree(stage);  // left by a writer that stopped halfway
    if (mkdir(stage.c_str(), 0700) != 0) {
        Release();
        return false;
    }
    fd_ = open(stage.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ >= 0 && clone) {
        int liveFd = open(live_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (liveFd >= 0) {
            CloneTree(liveFd, fd_);
            close(liveFd);
        }
    }
    if (fd_ < 0) {
        Drop();
        return false;
    }
    return true;
}

// Once a folder is open, this ends the session whatever the outcome: descriptor and lock are
// released and the caller must open again.
bool VStagedFolder::Swap() {
    if (fd_ < 0)
        return false;
    bool ok = SyncTree(fd_);
    // One exchange: a cut at any moment leaves the live folder old or new.
    // Two renames are the way where the kernel or the file system cannot
    // exchange, with a moment in which the live folder is missing.
    if (ok && renameat2(AT_FDCWD, staging().c_str(), AT_FDCWD, live_.c_str(), RENAME_EXCHANGE) == 0) {
        ok = SyncFolderOf(live_);
        // After the exchange the staging path names the old version, so this removes the old
        // program and not the new one.
        RemoveTree(staging());
        Release();
        return ok;
    }
    const std::string retired = live_ + ".old";
    if (ok) {
        RemoveTree(retired);
        // ENOENT is accepted: with no live folder there is nothing to set aside.
        ok = rename(live_.c_str(), retired.c_str()) == 0 || errno == ENOENT;
    }
    if (ok && rename(staging().c_str(), live_.c_str()) != 0) {
        // The new folder couldn't take the place, so the old one is moved back.
        rename(retired.c_str(), live_.c_str());
        ok = false;
    }
    ok = ok && SyncFolderOf(live_);
    RemoveTree(retired);
    if (!ok)
        RemoveTree(staging());
    Release();
    return ok;
}

// Deletes the staging folder while the lock is still held, and only if this object has it open.
void VStagedFolder::Drop() {
    if (fd_ >= 0)
        RemoveTree(staging());
    Release();
}

// Leaves the staging folder on disk for Resume(). Closing the lock file is what gives up the lock.
void VStagedFolder::Release() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    if (lock_ >= 0)
        close(lock_);
    lock_ = -1;
}

}  // namespace Card
}  // namespace Vl

/* Preloaded into the card's programs by tests: logs, per path, the calls
 * that decide what survives a power cut (files made dirty, fsync, rename,
 * unlink, sync) and each message sent on a socket, so that a checker can
 * tell whether a replaced file was on disk before the write was reported.
 *
 * VL_FSYNC_LOG names the log; several processes append to it, one write per
 * line: "pid<TAB>tid<TAB>op<TAB>path[<TAB>path2]". Without it nothing is
 * logged. Ops: exe, root, dirty, fsync, rename, unlink, mkdir, sync, tell.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

/* What is known of a descriptor. kUnknown must be 0, so that the static table starts out unknown.
   kDirty means its "dirty" line is already logged; kOther is ignored by wrote(). */
enum { kUnknown = 0, kClean, kDirty, kSocket, kOther };
#define MAX_FDS 65536
/* Room for a folder and a name, each up to PATH_MAX. */
#define PBUF (2 * PATH_MAX + 2)

static unsigned char fd_state[MAX_FDS];
static int log_fd = -1;
/* Set while a hook does its own work, so that wrapped calls made meanwhile log nothing. It is per
   thread, so one thread's logging does not silence another's. */
static __thread int busy;

/* The cast takes the type from the wrapper's own declaration, so both have the same signature. */
#define REAL(name) ((__typeof__(&name))real_fn(#name))

/* RTLD_NEXT finds the definition that follows this library in the search order, not the wrapper
   itself. The message goes out by a raw system call because write() is wrapped here too. */
static void* real_fn(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (!f) {
        static const char msg[] = "fsynclog: missing symbol\n";
        syscall(SYS_write, 2, msg, sizeof msg - 1);
        abort();
    }
    return f;
}

/* Each line is one raw write to a descriptor opened with O_APPEND, so lines of several processes
   do not overwrite each other and the write() wrapper is not entered. A line that does not fit is
   dropped whole, not cut. Without b its tab is left out as well. */
static void log_line(const char* op, const char* a, const char* b) {
    if (log_fd < 0)
        return;
    char line[2 * PBUF + 64];
    int n = snprintf(line, sizeof line, "%d\t%ld\t%s\t%s%s%s\n", (int)getpid(), (long)syscall(SYS_gettid), op,
                     a ? a : "", b ? "\t" : "", b ? b : "");
    if (n > 0 && n < (int)sizeof line)
        syscall(SYS_write, log_fd, line, (size_t)n);
}

/* The buffer needs PATH_MAX bytes. readlink() adds no terminator, so one byte is kept for it; a
   failure gives an empty string. */
static void fd_path(int fd, char* out) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, out, PATH_MAX - 1);
    out[n > 0 ? n : 0] = 0;
}

/* An absolute path for name below dirfd, its folder resolved, so that it
 * matches what /proc names for open descriptors. */
static void full_path(int dirfd, const char* name, char* out) {
    char dir[PATH_MAX], joined[PBUF];
    /* An absolute name ignores dirfd, as the system calls do. */
    if (name[0] == '/') {
        snprintf(joined, sizeof joined, "%s", name);
    } else {
        if (dirfd == AT_FDCWD) {
            if (!getcwd(dir, sizeof dir))
                dir[0] = 0;
        } else {
            fd_path(dirfd, dir);
        }
        snprintf(joined, sizeof joined, "%s/%s", dir, name);
    }
    /* Just the folder part is resolved. The last part may not exist yet, or may be a symbolic link
       that the rename or unlink acts on itself. If "/c/cur" links to "/c/v1", "/c/cur/a.txt"
       becomes "/c/v1/a.txt". A name directly below "/" has no folder to resolve, and when
       realpath() fails the slash is put back and the joined name is used as it is. */
    char* slash = strrchr(joined, '/');
    char resolved[PATH_MAX];
    if (slash && slash != joined) {
        *slash = 0;
        if (realpath(joined, resolved)) {
            snprintf(out, PBUF, "%s/%s", resolved, slash + 1);
            return;
        }
        *slash = '/';
    }
    snprintf(out, PBUF, "%s", joined);
}

/* Runs when the library is loaded, before main(). Without a log name log_fd stays -1, which turns
   the logging of every wrapper off. */
__attribute__((constructor)) static void start_log(void) {
    const char* path = getenv("VL_FSYNC_LOG");
    if (!path || !*path)
        return;
    /* O_CLOEXEC keeps the log out of programs started by exec; a preloaded one opens it anew by
       name. */
    log_fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = 0;
    /* The exe line must come before the root line, because the checker forgets a process's root
       when it reads exe. */
    log_line("exe", exe, NULL);
    const char* root = getenv("VL_CARD_ROOT");
    if (root && *root)
        log_line("root", root, NULL);
}

/* Looks at a descriptor on first use and remembers the answer, so inherited descriptors are
   covered too. A regular file starts as clean. The log's own descriptor counts as other. */
static int state_of(int fd) {
    if (fd < 0 || fd >= MAX_FDS || fd == log_fd)
        return kOther;
    if (fd_state[fd] == kUnknown) {
        struct stat st;
        if (fstat(fd, &st) != 0)
            return kOther;
        fd_state[fd] = S_ISSOCK(st.st_mode) ? kSocket : S_ISREG(st.st_mode) ? kClean : kOther;
    }
    return fd_state[fd];
}

/* Called after a write or send that succeeded. A regular file gets one "dirty" line, and further
   writes stay silent until synced() makes it clean again. On a socket each call logs a "tell",
   since the checker needs to know when something was sent. */
static void wrote(int fd, const void* buf, size_t len) {
    if (busy || log_fd < 0)
        return;
    busy = 1;
    const int s = state_of(fd);
    if (s == kClean) {
        char p[PATH_MAX];
        fd_path(fd, p);
        /* A recorded "sync" command stands for the real one of a card. */
        if (len == 5 && memcmp(buf, "sync\n", 5) == 0 && strstr(p, "command"))
            log_line("sync", p, NULL);
        else {
            log_line("dirty", p, NULL);
            fd_state[fd] = kDirty;
        }
    } else if (s == kSocket) {
        log_line("tell", "", NULL);
    }
    busy = 0;
}

/* Descriptor numbers are reused, so what was known of the old one is dropped first. Truncating
   changes the contents without any write, so it counts as dirty at once; a file opened without it
   is logged at its first write. */
static void opened(int fd, int flags) {
    if (fd < 0 || fd >= MAX_FDS)
        return;
    fd_state[fd] = kUnknown;
    if (busy || log_fd < 0)
        return;
    busy = 1;
    if ((flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY && state_of(fd) == kClean) {
        char p[PATH_MAX];
        fd_path(fd, p);
        log_line("dirty", p, NULL);
        fd_state[fd] = kDirty;
    }
    busy = 0;
}

/* Logs folders as well as files, which is how the checker learns that a rename's folder is on
   disk. The state changes from dirty to clean alone, so a folder stays kOther. */
static void synced(int fd) {
    if (busy || log_fd < 0 || fd < 0)
        return;
    busy = 1;
    char p[PATH_MAX];
    fd_path(fd, p);
    log_line("fsync", p, NULL);
    if (fd < MAX_FDS && fd_state[fd] == kDirty)
        fd_state[fd] = kClean;
    busy = 0;
}

/* For calls whose names can still be resolved afterwards, as with a new folder or link. With b
   null the line has a single path. */
static void path_op(const char* op, int dirfd1, const char* a, int dirfd2, const char* b) {
    if (busy || log_fd < 0)
        return;
    busy = 1;
    char pa[PBUF], pb[PBUF];
    full_path(dirfd1, a, pa);
    if (b)
        full_path(dirfd2, b, pb);
    log_line(op, pa, b ? pb : NULL);
    busy = 0;
}

/* __O_TMPFILE includes the O_DIRECTORY bit, so the whole mask is compared; a plain test for
   nonzero would take a folder open for a creating one and read a mode that was not passed. */
static int open_mode_flags(int flags) { return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE; }

/* The mode argument exists only when the flags create a file. */
#define TAKE_MODE(flags, mode)               \
    mode_t mode = 0;                         \
    if (open_mode_flags(flags)) {            \
        va_list ap;                          \
        va_start(ap, flags);                 \
        mode = (mode_t)va_arg(ap, unsigned); \
        va_end(ap);                          \
    }

/* The mode is 0 when the flags create nothing; the real call then ignores it. */
int open(const char* path, int flags, ...) {
    TAKE_MODE(flags, mode);
    int fd = REAL(open)(path, flags, mode);
    opened(fd, flags);
    return fd;
}

/* The 64-bit names are symbols of their own, so a program built to call them would bypass the
   plain wrappers. */
int open64(const char* path, int flags, ...) {
    TAKE_MODE(flags, mode);
    int fd = REAL(open64)(path, flags, mode);
    opened(fd, flags);
    return fd;
}

int openat(int dirfd, const char* path, int flags, ...) {
    TAKE_MODE(flags, mode);
    int fd = REAL(openat)(dirfd, path, flags, mode);
    opened(fd, flags);
    return fd;
}

int openat64(int dirfd, const char* path, int flags, ...) {
    TAKE_MODE(flags, mode);
    int fd = REAL(openat64)(dirfd, path, flags, mode);
    opened(fd, flags);
    return fd;
}

/* creat() is open() with these flags, so an emptied file is logged as dirty right away. */
int creat(const char* path, mode_t mode) {
    int fd = REAL(creat)(path, mode);
    opened(fd, O_WRONLY | O_CREAT | O_TRUNC);
    return fd;
}

/* Just "w" modes truncate. Others, such as "a" or "r+", are passed as O_RDONLY to reset the
   descriptor's state; a later fwrite() marks them. */
FILE* fopen(const char* path, const char* mode) {
    FILE* f = REAL(fopen)(path, mode);
    if (f)
        opened(fileno(f), mode[0] == 'w' ? O_WRONLY | O_TRUNC : O_RDONLY);
    return f;
}

FILE* fopen64(const char* path, const char* mode) {
    FILE* f = REAL(fopen64)(path, mode);
    if (f)
        opened(fileno(f), mode[0] == 'w' ? O_WRONLY | O_TRUNC : O_RDONLY);
    return f;
}

/* The state is cleared before the real close: afterwards another thread may already have been
   given the same number, and its state would be lost. */
int close(int fd) {
    if (fd >= 0 && fd < MAX_FDS)
        fd_state[fd] = kUnknown;
    return REAL(close)(fd);
}

/* The descriptor has to be read first, since the stream is gone after fclose(). */
int fclose(FILE* f) {
    int fd = fileno(f);
    if (fd >= 0 && fd < MAX_FDS)
        fd_state[fd] = kUnknown;
    return REAL(fclose)(f);
}

/* The count really written is passed on, so a partial write of a longer text is seen as what
   reached the file. */
ssize_t write(int fd, const void* buf, size_t len) {
    ssize_t n = REAL(write)(fd, buf, len);
    if (n > 0)
        wrote(fd, buf, (size_t)n);
    return n;
}

ssize_t pwrite(int fd, const void* buf, size_t len, off_t off) {
    ssize_t n = REAL(pwrite)(fd, buf, len, off);
    if (n > 0)
        wrote(fd, buf, (size_t)n);
    return n;
}

ssize_t pwrite64(int fd, const void* buf, size_t len, off64_t off) {
    ssize_t n = REAL(pwrite64)(fd, buf, len, off);
    if (n > 0)
        wrote(fd, buf, (size_t)n);
    return n;
}

/* An empty buffer is passed because the data is spread over several pieces; the write counts, but
   cannot match the "sync" command. */
ssize_t writev(int fd, const struct iovec* iov, int count) {
    ssize_t n = REAL(writev)(fd, iov, count);
    if (n > 0)
        wrote(fd, "", 0);
    return n;
}

/* The C library flushes its buffers without passing through the write() wrapper, so the file is
   marked here, even if the data is still in the buffer. */
size_t fwrite(const void* buf, size_t size, size_t count, FILE* f) {
    size_t n = REAL(fwrite)(buf, size, count, f);
    if (n > 0)
        wrote(fileno(f), "", 0);
    return n;
}

/* Length 0 skips the look at the contents; for a socket it matters just that something was sent. */
ssize_t send(int fd, const void* buf, size_t len, int flags) {
    ssize_t n = REAL(send)(fd, buf, len, flags);
    if (n > 0)
        wrote(fd, buf, 0);
    return n;
}

ssize_t sendto(int fd, const void* buf, size_t len, int flags, const struct sockaddr* to, socklen_t tolen) {
    ssize_t n = REAL(sendto)(fd, buf, len, flags, to, tolen);
    if (n > 0)
        wrote(fd, buf, 0);
    return n;
}

ssize_t sendmsg(int fd, const struct msghdr* msg, int flags) {
    ssize_t n = REAL(sendmsg)(fd, msg, flags);
    if (n > 0)
        wrote(fd, "", 0);
    return n;
}

/* Logged after the call has returned success, so a failed sync leaves the file dirty for the
   checker. */
int fsync(int fd) {
    int r = REAL(fsync)(fd);
    if (r == 0)
        synced(fd);
    return r;
}

int fdatasync(int fd) {
    int r = REAL(fdatasync)(fd);
    if (r == 0)
        synced(fd);
    return r;
}

/* sync() reports no result, so it is logged once it returns. The line has no path and the checker
   clears every path it knows. */
void sync(void) {
    REAL(sync)();
    if (!busy && log_fd >= 0)
        log_line("sync", "", NULL);
}

int syncfs(int fd) {
    int r = REAL(syncfs)(fd);
    if (r == 0 && !busy && log_fd >= 0)
        log_line("sync", "", NULL);
    return r;
}

/* Names are taken before the call: afterwards the source is gone. */
int rename(const char* from, const char* to) {
    char a[PBUF], b[PBUF];
    full_path(AT_FDCWD, from, a);
    full_path(AT_FDCWD, to, b);
    int r = REAL(rename)(from, to);
    if (r == 0 && !busy && log_fd >= 0)
        log_line("rename", a, b);
    return r;
}

/* Each name is resolved against its own folder descriptor. */
int renameat(int fd1, const char* from, int fd2, const char* to) {
    char a[PBUF], b[PBUF];
    full_path(fd1, from, a);
    full_path(fd2, to, b);
    int r = REAL(renameat)(fd1, from, fd2, to);
    if (r == 0 && !busy && log_fd >= 0)
        log_line("rename", a, b);
    return r;
}

int renameat2(int fd1, const char* from, int fd2, const char* to, unsigned int flags) {
    char a[PBUF], b[PBUF];
    full_path(fd1, from, a);
    full_path(fd2, to, b);
    int r = REAL(renameat2)(fd1, from, fd2, to, flags);
    /* An exchange leaves both names in place, so it gets its own op and the checker swaps their
       states. Other flags are logged as a plain rename. */
    if (r == 0 && !busy && log_fd >= 0)
        log_line((flags & RENAME_EXCHANGE) ? "exchange" : "rename", a, b);
    return r;
}

int unlink(const char* path) {
    char p[PBUF];
    full_path(AT_FDCWD, path, p);
    int r = REAL(unlink)(path);
    if (r == 0 && !busy && log_fd >= 0)
        log_line("unlink", p, NULL);
    return r;
}

/* Folders removed with AT_REMOVEDIR are logged as "unlink" too. */
int unlinkat(int dirfd, const char* path, int flags) {
    char p[PBUF];
    full_path(dirfd, path, p);
    int r = REAL(unlinkat)(dirfd, path, flags);
    if (r == 0 && !busy && log_fd >= 0)
        log_line("unlink", p, NULL);
    return r;
}

/* The name is resolved after the call, which works because the new folder is there by then. */
int mkdir(const char* path, mode_t mode) {
    int r = REAL(mkdir)(path, mode);
    if (r == 0)
        path_op("mkdir", AT_FDCWD, path, 0, NULL);
    return r;
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
    int r = REAL(mkdirat)(dirfd, path, mode);
    if (r == 0)
        path_op("mkdir", dirfd, path, 0, NULL);
    return r;
}

int linkat(int fd1, const char* from, int fd2, const char* to, int flags) {
    /* An unnamed file given a name: log the name its descriptor has. */
    int fd = -1;
    /* Both ways of naming a descriptor are covered: "/proc/self/fd/7" gives 7, and an empty name
       with AT_EMPTY_PATH gives fd1. */
    if (strncmp(from, "/proc/self/fd/", 14) == 0)
        fd = atoi(from + 14);
    else if ((flags & AT_EMPTY_PATH) && !*from)
        fd = fd1;
    char named[PBUF];
    /* For an unnamed file this name ends in " (deleted)", by which the checker tells a newly
       published file from a link to an existing one. It is read before the link is made. */
    if (fd >= 0)
        fd_path(fd, named);
    int r = REAL(linkat)(fd1, from, fd2, to, flags);
    if (r == 0)
        path_op("link", fd >= 0 ? AT_FDCWD : fd1, fd >= 0 ? named : from, fd2, to);
    return r;
}

/* The source has an ordinary name here, so the checker carries its state over without judging the
   link. */
int link(const char* from, const char* to) {
    int r = REAL(link)(from, to);
    if (r == 0)
        path_op("link", AT_FDCWD, from, AT_FDCWD, to);
    return r;
}

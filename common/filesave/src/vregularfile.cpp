/*
 * Opens a path without blocking and judges the opened descriptor rather than the path, so the kind
 * checked is that of the very file read afterwards. Both public calls start with that step: one
 * hands the descriptor to a QFile, the other reads it to its end in chunks, then checks that the
 * path still names the same file. Failures come back as a status with words beside it.
 */
#include "vl/file/vregularfile.h"

#include <QFile>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vl {

namespace {

QString SystemWords(int error) { return QString::fromLocal8Bit(strerror(error)); }

// Empty for a kind not listed here; the message then goes without its brackets.
QString KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QString();
}

// Takes a negative descriptor too, so Read can wrap the result before looking at the status, and
// each later return closes it.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

namespace {

// Opens path without waiting (a FIFO would wait for a writer; no terminal
// becomes ours by being looked at) and checks it is a regular file.
VRegularFile::Status OpenRegular(const QString& path, int* fd, struct stat* opened, QString* why) {
    using Status = VRegularFile::Status;
    *fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (*fd < 0) {
        const int error = errno;
        *why = SystemWords(error);
        // Only ENOENT counts as missing; denied rights, for one, give kFailed.
        return error == ENOENT ? Status::kMissing : Status::kFailed;
    }
    // From here on *fd stays open on failure as well, and closing it falls to the caller.
    if (::fstat(*fd, opened) != 0) {
        *why = SystemWords(errno);
        return Status::kFailed;
    }
    if (!S_ISREG(opened->st_mode)) {
        const QString kind = KindOf(opened->st_mode);
        *why = kind.isEmpty() ? QStringLiteral("not a regular file")
                              : QStringLiteral("not a regular file (%1)").arg(kind);
        return Status::kNotRegular;
    }
    return Status::kRead;
}

}  // namespace

VRegularFile::Status VRegularFile::Open(const QString& path, QFile* file, QString* reason) {
    file->close();
    int fd = -1;
    struct stat opened {};
    QString why;
    Status status = OpenRegular(path, &fd, &opened, &why);
    // Reads of a regular file do not wait anyway; the flag goes with the
    // descriptor to whoever reads it.
    if (status == Status::kRead) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            why = SystemWords(errno);
            status = Status::kFailed;
        } else if (file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            // The QFile owns the descriptor now, so this return must come before the close below.
            return Status::kRead;
        } else {
            why = file->errorString();
            status = Status::kFailed;
        }
    }
    if (fd >= 0)
        ::close(fd);
    if (reason)
        *reason = why;
    return status;
}

VRegularFile::Status VRegularFile::Read(const QString& path, qint64 limit, QByteArray* bytes, QString* reason,
                                        qint64* size) {
    bytes->clear();
    auto fail = [reason](Status status, const QString& words) {
        if (reason)
            *reason = words;
        return status;
    };
    int raw = -1;
    struct stat opened {};
    QString why;
    const Status status = OpenRegular(path, &raw, &opened, &why);
    Fd fd(raw);
    if (status != Status::kRead)
        return fail(status, why);
    if (size)
        *size = opened.st_size;
    auto too_large = [&](qint64 seen) {
        if (size)
            *size = seen;
        return fail(Status::kTooLarge,
                    QStringLiteral("%1 bytes, more than the %2 allowed").arg(seen).arg(limit));
    };
    if (limit >= 0 && opened.st_size > limit)
        return too_large(opened.st_size);
    // Gathered apart from *bytes, which so stays empty when a later step fails.
    QByteArray read;
    read.reserve(int(qMin<qint64>(opened.st_size, limit >= 0 ? limit : opened.st_size)));
    char chunk[64 * 1024];
    for (;;) {
        // Reads to the end whatever st_size said. With a limit of 100, a file of 90 bytes grown to
        // 120 can give n = 120 here and is refused; exactly 100 passes.
        const ssize_t n = ::read(fd.get(), chunk, sizeof(chunk));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(Status::kFailed, SystemWords(errno));
        }
        if (n == 0)
            break;
        // A file that grows while it is read stops at the limit all the same.
        if (limit >= 0 && read.size() + n > limit)
            return too_large(read.size() + n);
        read.append(chunk, int(n));
    }
    // Removed (or replaced) while it was read: what was read is no longer
    // what the path holds.
    struct stat now {};
    // Device and inode together identify a file. A new file renamed over the path has another
    // inode, while the old one stays readable through the open descriptor.
    if (::stat(QFile::encodeName(path).constData(), &now) != 0 || now.st_dev != opened.st_dev ||
        now.st_ino != opened.st_ino)
        return fail(Status::kRemoved, QStringLiteral("removed while it was read"));
    // The count read replaces the size seen at the start, as the file may have changed length
    // within the limit.
    if (size)
        *size = read.size();
    *bytes = read;
    return Status::kRead;
}

}  // namespace Vl

#include "vl/file/vwholefile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace Vl {

namespace {

QString SystemReason(int error) { return qt_error_string(error); }

// The renamed file's new name lasts a power cut only once its folder is on
// disk as well.
bool SyncFolderOf(const QString& path, QString* reason) {
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *reason = SystemReason(errno);
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    if (!ok)
        *reason = SystemReason(errno);
    ::close(fd);
    return ok;
}

}  // namespace

VWholeFile::VWholeFile(const QString& path) : path_(path), file_(path) {}

VWholeFile::~VWholeFile() {
    if (file_.isOpen())
        file_.cancelWriting();
}

bool VWholeFile::Open(QIODevice::OpenMode mode) {
    reason_.clear();
    if (file_.open(QIODevice::WriteOnly | (mode & QIODevice::Text)))
        return true;
    // An existing file it may not replace is refused in Qt's own words;
    // the system's say why ("Read-only file system").
    const QByteArray name = QFile::encodeName(path_);
    if (::access(name.constData(), F_OK) == 0 && ::access(name.constData(), W_OK) != 0)
        return Fail(SystemReason(errno));
    return Fail(file_.errorString());
}

bool VWholeFile::Write(const QByteArray& bytes) {
    // A disk that fills takes part of a write without an error; the rest
    // then fails with the system's reason.
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file_.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return Fail(file_.errorString());
        done += n;
    }
    return true;
}

bool VWholeFile::Commit() {
    if (!file_.isOpen())
        return Fail(reason_.isEmpty() ? QStringLiteral("not open") : reason_);
    // A failed write leaves its error on the device; the flush sends what
    // is still buffered and fails as that write would. A disk that fills
    // takes part of the buffer without an error: the rest is sent again
    // until the system says why.
    if (file_.error() != QFileDevice::NoError)
        return Fail(file_.errorString());
    for (qint64 left = file_.bytesToWrite(); !file_.flush();) {
        const qint64 now = file_.bytesToWrite();
        if (now == 0 || now >= left)
            return Fail(file_.errorString());
        left = now;
    }
    if (::fsync(file_.handle()) != 0)
        return Fail(SystemReason(errno));
    if (!file_.commit()) {
        reason_ = file_.errorString();
        return false;
    }
    return SyncFolderOf(path_, &reason_);
}

bool VWholeFile::Fail(const QString& reason) {
    if (reason_.isEmpty())
        reason_ = reason.isEmpty() ? QStringLiteral("Unknown error") : reason;
    if (file_.isOpen()) {
        file_.cancelWriting();
        file_.commit();  // drops the temporary file
    }
    return false;
}

bool VWholeFile::Save(const QString& path, const QByteArray& bytes, QString* reason) {
    VWholeFile file(path);
    const bool ok = file.Open() && file.Write(bytes) && file.Commit();
    if (!ok && reason)
        *reason = file.Reason();
    return ok;
}

bool VWholeFile::SaveImage(const QString& path, const QImage& image, const char* format, QString* reason,
                           int quality) {
    // Encoded in memory: the image writer would close a file itself, and a
    // failed last write at that close goes unseen.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    const QByteArray suffix = QFileInfo(path).suffix().toLatin1();
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) ||
        !image.save(&buffer, format ? format : suffix.constData(), quality)) {
        if (reason)
            *reason = QStringLiteral("the picture cannot be encoded");
        return false;
    }
    return Save(path, bytes, reason);
}

}  // namespace Vl

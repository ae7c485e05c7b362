#include "vl/file/vwholefile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>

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

std::mutex scratch_lock;
QStringList& ScratchFolders() {
    static QStringList folders;
    return folders;
}

QString FolderKey(const QString& folder) {
    return QDir::cleanPath(QDir(folder).absolutePath()) + QLatin1Char('/');
}

bool InScratchFolder(const QString& path) {
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    std::lock_guard<std::mutex> hold(scratch_lock);
    for (const QString& folder : qAsConst(ScratchFolders()))
        if (file.startsWith(folder))
            return true;
    return false;
}

}  // namespace

VWholeFile::ScratchFolder::ScratchFolder(const QString& folder) : folder_(FolderKey(folder)) {
    std::lock_guard<std::mutex> hold(scratch_lock);
    ScratchFolders().append(folder_);
}

VWholeFile::ScratchFolder::~ScratchFolder() {
    std::lock_guard<std::mutex> hold(scratch_lock);
    ScratchFolders().removeOne(folder_);
}

VWholeFile::VWholeFile(const QString& path) : path_(path) {}

VWholeFile::~VWholeFile() = default;

bool VWholeFile::Open(QIODevice::OpenMode mode) {
    reason_.clear();
    scratch_ = InScratchFolder(path_);
    // A link is followed: the file it names is replaced, the link stays.
    target_ = path_;
    QFileInfo existing(path_);
    for (int depth = 0; existing.isSymLink() && depth < 128; ++depth)
        existing.setFile(existing.symLinkTarget());
    if (!existing.isSymLink())
        target_ = existing.filePath();
    const QByteArray name = QFile::encodeName(target_);
    // A folder in the way, or an existing file this user may not change, is
    // not replaced either (in the words Qt's saving file has for them).
    if (!scratch_ && existing.isDir())
        return Fail(QStringLiteral("Filename refers to a directory"));
    if (!scratch_ && ::access(name.constData(), F_OK) == 0 && ::access(name.constData(), W_OK) != 0)
        return Fail(SystemReason(errno));
    // The bytes go to a temporary file beside the target, renamed over it
    // at the end.
    temp_.setFileTemplate(target_ + QStringLiteral(".XXXXXX"));
    if (temp_.open()) {
        temp_.setTextModeEnabled(mode & QIODevice::Text);
        return true;
    }
    const int error = errno;
    return Fail(error ? SystemReason(error) : temp_.errorString());
}

QIODevice* VWholeFile::Device() { return &temp_; }

bool VWholeFile::Write(const QByteArray& bytes) {
    if (!temp_.isOpen())
        return Fail(reason_.isEmpty() ? QStringLiteral("not open") : reason_);
    // A disk that fills takes part of a write without an error; the rest
    // then fails with the system's reason.
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = temp_.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return Fail(DeviceReason());
        done += n;
    }
    return true;
}

bool VWholeFile::Commit() {
    if (!temp_.isOpen())
        return Fail(reason_.isEmpty() ? QStringLiteral("not open") : reason_);
    // A failed write leaves its error on the device; the flush sends what
    // is still buffered and fails as that write would.
    if (temp_.error() != QFileDevice::NoError || !temp_.flush())
        return Fail(DeviceReason());
    // Synced once, here, where a failure is seen (the saving file of Qt
    // syncs too, but does not say when that fails).
    if (!scratch_ && ::fsync(temp_.handle()) != 0)
        return Fail(SystemReason(errno));
    // The mode a new file gets, or the old file's.
    const QFileInfo old(target_);
    temp_.setPermissions(old.exists()
                             ? old.permissions()
                             : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const QString name = temp_.fileName();
    temp_.close();
    if (temp_.error() != QFileDevice::NoError)
        return Fail(temp_.errorString());
    if (::rename(QFile::encodeName(name).constData(), QFile::encodeName(target_).constData()) != 0)
        return Fail(SystemReason(errno));
    temp_.setAutoRemove(false);
    return scratch_ || SyncFolderOf(target_, &reason_);
}

QString VWholeFile::DeviceReason() {
    // A disk that fills takes part of a buffered write and gives no reason
    // for the rest (Qt says "Unknown error"): the rest is sent again, while
    // the disk takes some of it, until the system says why.
    for (qint64 left = temp_.bytesToWrite(); !temp_.flush();) {
        const qint64 now = temp_.bytesToWrite();
        if (now == 0 || now >= left)
            break;
        left = now;
    }
    return temp_.errorString();
}

bool VWholeFile::Fail(const QString& reason) {
    if (reason_.isEmpty())
        reason_ = reason.isEmpty() ? QStringLiteral("Unknown error") : reason;
    temp_.close();
    if (temp_.autoRemove() && !temp_.fileName().isEmpty())
        temp_.remove();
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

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

VWholeFile::VWholeFile(const QString& path) : path_(path), file_(path) {}

VWholeFile::~VWholeFile() {
    if (file_.isOpen())
        file_.cancelWriting();
}

bool VWholeFile::Open(QIODevice::OpenMode mode) {
    reason_.clear();
    scratch_ = InScratchFolder(path_);
    if (scratch_) {
        // The saving file would sync its bytes itself: a temporary file of
        // our own beside the target, renamed over it at the end.
        temp_.reset(new QTemporaryFile(path_ + QStringLiteral(".XXXXXX")));
        if (temp_->open()) {
            temp_->setTextModeEnabled(mode & QIODevice::Text);
            return true;
        }
        const int error = errno;
        return Fail(error ? SystemReason(error) : temp_->errorString());
    }
    if (file_.open(QIODevice::WriteOnly | (mode & QIODevice::Text)))
        return true;
    // An existing file it may not replace is refused in Qt's own words;
    // the system's say why ("Read-only file system").
    const QByteArray name = QFile::encodeName(path_);
    if (::access(name.constData(), F_OK) == 0 && ::access(name.constData(), W_OK) != 0)
        return Fail(SystemReason(errno));
    return Fail(file_.errorString());
}

QIODevice* VWholeFile::Device() { return &Out(); }

QFileDevice& VWholeFile::Out() {
    if (temp_)
        return *temp_;
    return file_;
}

bool VWholeFile::Write(const QByteArray& bytes) {
    // A disk that fills takes part of a write without an error; the rest
    // then fails with the system's reason.
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = Out().write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return Fail(DeviceReason());
        done += n;
    }
    return true;
}

bool VWholeFile::Commit() {
    if (!Out().isOpen())
        return Fail(reason_.isEmpty() ? QStringLiteral("not open") : reason_);
    // A failed write leaves its error on the device; the flush sends what
    // is still buffered and fails as that write would.
    if (Out().error() != QFileDevice::NoError || !Out().flush())
        return Fail(DeviceReason());
    if (scratch_)
        return CommitScratch();
    if (::fsync(file_.handle()) != 0)
        return Fail(SystemReason(errno));
    if (!file_.commit()) {
        reason_ = file_.errorString();
        return false;
    }
    return SyncFolderOf(path_, &reason_);
}

QString VWholeFile::DeviceReason() {
    // A disk that fills takes part of a buffered write and gives no reason
    // for the rest (Qt says "Unknown error"): the rest is sent again, while
    // the disk takes some of it, until the system says why.
    for (qint64 left = Out().bytesToWrite(); !Out().flush();) {
        const qint64 now = Out().bytesToWrite();
        if (now == 0 || now >= left)
            break;
        left = now;
    }
    return Out().errorString();
}

bool VWholeFile::CommitScratch() {
    // The mode a new file gets, or the old file's.
    const QFileInfo old(path_);
    temp_->setPermissions(old.exists()
                              ? old.permissions()
                              : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const QString name = temp_->fileName();
    temp_->close();
    if (temp_->error() != QFileDevice::NoError)
        return Fail(temp_->errorString());
    if (::rename(QFile::encodeName(name).constData(), QFile::encodeName(path_).constData()) != 0)
        return Fail(SystemReason(errno));
    temp_->setAutoRemove(false);
    return true;
}

bool VWholeFile::Fail(const QString& reason) {
    if (reason_.isEmpty())
        reason_ = reason.isEmpty() ? QStringLiteral("Unknown error") : reason;
    if (temp_) {
        temp_->close();
        temp_->remove();
    } else if (file_.isOpen()) {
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

#include "vl/file/vwholefile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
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

const char VWholeFile::kTempMark[] = ".vltmp-";

namespace {

// The temporary name of something: its own name, the mark and Qt's six
// random letters and digits.
QString TempTemplate(const QString& path) {
    return path + QLatin1String(VWholeFile::kTempMark) + QStringLiteral("XXXXXX");
}

bool IsTempName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^.+") +
                                            QRegularExpression::escape(QLatin1String(VWholeFile::kTempMark)) +
                                            QStringLiteral("[A-Za-z0-9]{6}$"));
    return pattern.match(name).hasMatch();
}

// The file a save replaces: a link's target, as QSaveFile takes it.
QString Target(const QString& path) {
    QFileInfo info(path);
    int depth = 128;
    while (--depth > 0 && info.isSymLink())
        info.setFile(info.symLinkTarget());
    return depth > 0 ? info.filePath() : path;
}

}  // namespace

VWholeFile::VWholeFile(const QString& path) : path_(path), target_(path) {}

VWholeFile::~VWholeFile() = default;

bool VWholeFile::Open(QIODevice::OpenMode mode) {
    reason_.clear();
    scratch_ = probe_ || InScratchFolder(path_);
    target_ = Target(path_);
    // In the words QSaveFile had for it.
    if (QFileInfo(target_).isDir())
        return Fail(QStringLiteral("Filename refers to a directory"));
    // An existing file it may not replace is refused with the system's
    // reason ("Read-only file system"), as the rename would be.
    const QByteArray name = QFile::encodeName(target_);
    if (::access(name.constData(), F_OK) == 0 && ::access(name.constData(), W_OK) != 0)
        return Fail(SystemReason(errno));
    temp_.reset(new QTemporaryFile(TempTemplate(target_)));
    errno = 0;
    if (!temp_->open()) {
        const int error = errno;
        return Fail(error ? SystemReason(error) : temp_->errorString());
    }
    // Held until the file is renamed or dropped: RemoveLeftovers keeps off.
    // Without it (a file system that has no locks) the save still works;
    // another editor's clean-up then leaves the file only while it is young.
    if (::flock(temp_->handle(), LOCK_EX) != 0) {
        static std::atomic_bool told{false};
        if (!told.exchange(true))
            qWarning("temporary files cannot be locked (%s): %s", qPrintable(SystemReason(errno)),
                     qPrintable(temp_->fileName()));
    }
    temp_->setTextModeEnabled(mode & QIODevice::Text);
    return true;
}

QIODevice* VWholeFile::Device() { return &Out(); }

QFileDevice& VWholeFile::Out() {
    // Before Open: a file that takes no byte.
    if (!temp_)
        temp_.reset(new QTemporaryFile);
    return *temp_;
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
    if (!temp_ || !temp_->isOpen())
        return Fail(reason_.isEmpty() ? QStringLiteral("not open") : reason_);
    // A failed write leaves its error on the device; the flush sends what
    // is still buffered and fails as that write would.
    if (temp_->error() != QFileDevice::NoError || !temp_->flush())
        return Fail(DeviceReason());
    if (!scratch_ && ::fsync(temp_->handle()) != 0)
        return Fail(SystemReason(errno));
    // The mode a new file gets, or the old file's.
    const QFileInfo old(target_);
    temp_->setPermissions(old.exists()
                              ? old.permissions()
                              : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // Renamed while still open, so under its lock.
    const QString name = temp_->fileName();
    if (::rename(QFile::encodeName(name).constData(), QFile::encodeName(target_).constData()) != 0)
        return Fail(SystemReason(errno));
    temp_->setAutoRemove(false);
    temp_->close();
    if (scratch_)
        return true;
    return SyncFolderOf(target_, &reason_);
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

bool VWholeFile::Fail(const QString& reason) {
    if (reason_.isEmpty())
        reason_ = reason.isEmpty() ? QStringLiteral("Unknown error") : reason;
    if (temp_) {
        temp_->close();
        temp_->remove();
    }
    return false;
}

namespace {

// Seconds a marked file or folder lives before it counts as left over.
constexpr time_t kLeftoverAge = 60;

}  // namespace

QStringList VWholeFile::RemoveLeftovers(const QString& folder) {
    QStringList removed;
    const QDir dir(folder);
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // Only what a writer of ours makes: a user's "notes.qvx.backup" or
        // a link named like ours stays.
        if (!IsTempName(entry.fileName()) || entry.isSymLink() || !(entry.isFile() || entry.isDir()))
            continue;
        const QByteArray path = QFile::encodeName(entry.filePath());
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A writer at work holds it. A writer makes its file and locks it
        // a moment later, so a young one may be at work without its lock
        // yet; a killed writer's leftover is older than that by the next
        // start or save, in practice.
        struct stat st {};
        const bool young = ::fstat(fd, &st) != 0 || ::time(nullptr) - st.st_mtime < kLeftoverAge;
        if (!young && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            const bool gone =
                entry.isDir() ? QDir(entry.filePath()).removeRecursively() : ::unlink(path.constData()) == 0;
            if (gone)
                removed << entry.fileName();
        }
        ::close(fd);
    }
    return removed;
}

VTempFolder::VTempFolder(const QString& parent, const QString& name) {
    QByteArray templ = QFile::encodeName(TempTemplate(QDir(parent).filePath(name)));
    if (!::mkdtemp(templ.data())) {
        reason_ = SystemReason(errno);
        return;
    }
    lock_ = ::open(templ.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0) {
        reason_ = SystemReason(errno);
        ::rmdir(templ.constData());
        return;
    }
    path_ = QFile::decodeName(templ);
}

VTempFolder::~VTempFolder() {
    if (!path_.isEmpty())
        QDir(path_).removeRecursively();
    if (lock_ >= 0)
        ::close(lock_);
}

QString VTempFolder::filePath(const QString& name) const { return QDir(path_).filePath(name); }

bool VWholeFile::Save(const QString& path, const QByteArray& bytes, QString* reason) {
    VWholeFile file(path);
    const bool ok = file.Open() && file.Write(bytes) && file.Commit();
    if (!ok && reason)
        *reason = file.Reason();
    return ok;
}

bool VWholeFile::Probe(const QString& path, qint64 bytes, QString* reason) {
    VWholeFile file(path);
    file.probe_ = true;
    const bool ok = file.Open() && file.Write(QByteArray(int(bytes), '\n')) && file.Commit();
    if (!ok && reason)
        *reason = file.Reason();
    QFile::remove(path);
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

#include "vl/file/vwholefile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <errno.h>
#include <limits.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "writerecord.h"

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
const char VTempFolder::kMark[] = ".vltmp-mark";

namespace {

constexpr int kRandomLetters = 6;

// The temporary name of something, without the random letters: its own
// name and the mark, the name cut short (at a whole letter) where the
// whole would be more than the folder takes.
QByteArray TempStem(const QString& path) {
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    QByteArray name = QFile::encodeName(info.fileName());
    long most = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if (most <= 0)
        most = NAME_MAX;
    const int room = int(most) - int(qstrlen(VWholeFile::kTempMark)) - kRandomLetters;
    if (name.size() > room && room > 0) {
        int cut = room;
        // A UTF-8 letter's later bytes are 10xxxxxx.
        while (cut > 0 && (uchar(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    return folder + '/' + name + VWholeFile::kTempMark;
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

VWholeFile::~VWholeFile() { Drop(); }

bool VWholeFile::Open(QIODevice::OpenMode mode) {
    reason_.clear();
    Drop();
    scratch_ = probe_ || InScratchFolder(path_);
    target_ = Target(path_);
    const QByteArray name = QFile::encodeName(target_);
    // A probe only writes beside the path: what is there is no concern.
    const bool replaces = !probe_ && ::access(name.constData(), F_OK) == 0;
    if (!probe_) {
        // In the words QSaveFile had for it.
        if (QFileInfo(target_).isDir())
            return Fail(QStringLiteral("Filename refers to a directory"));
        // An existing file it may not replace is refused with the system's
        // reason ("Read-only file system"), as the rename would be.
        if (replaces && ::access(name.constData(), W_OK) != 0)
            return Fail(SystemReason(errno));
    }
    // A new file gets what the umask (or the folder's default rights)
    // leaves; one that replaces a file gets that file's mode at the
    // rename, and is the owner's alone until then.
    const QByteArray stem = TempStem(target_);
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp_name_ = stem + WriteRecord::RandomLetters(kRandomLetters);
        fd = ::open(temp_name_.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, replaces ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int error = errno;
        temp_name_.clear();
        return Fail(SystemReason(error));
    }
    // Held until the file is renamed or dropped: a sweep keeps off.
    if (::flock(fd, LOCK_EX) != 0) {
        static std::atomic_bool told{false};
        if (!told.exchange(true))
            qWarning("temporary files cannot be locked (%s): %s", qPrintable(SystemReason(errno)),
                     temp_name_.constData());
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        WriteRecord::Entry entry;
        entry.dev = quint64(st.st_dev);
        entry.ino = quint64(st.st_ino);
        entry.birth = WriteRecord::Birth(fd);
        entry.path = temp_name_;
        noted_ = WriteRecord::Note(entry);
    }
    temp_.reset(new QFile);
    if (!temp_->open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Fail(temp_->errorString());
    }
    temp_->setTextModeEnabled(mode & QIODevice::Text);
    return true;
}

QIODevice* VWholeFile::Device() { return &Out(); }

QFileDevice& VWholeFile::Out() {
    // Before Open: a file that takes no byte.
    if (!temp_)
        temp_.reset(new QFile);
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
    if (!temp_ || !temp_->isOpen() || temp_name_.isEmpty())
        return Fail(reason_.isEmpty() ? QStringLiteral("not open") : reason_);
    // A failed write leaves its error on the device; the flush sends what
    // is still buffered and fails as that write would.
    if (temp_->error() != QFileDevice::NoError || !temp_->flush())
        return Fail(DeviceReason());
    if (probe_) {
        Drop();
        return true;
    }
    const int fd = temp_->handle();
    if (!scratch_ && ::fsync(fd) != 0)
        return Fail(SystemReason(errno));
    // The old file's owner (where this user may give it) and mode.
    struct stat old {};
    const QByteArray target = QFile::encodeName(target_);
    if (::stat(target.constData(), &old) == 0) {
        struct stat now {};
        const bool owned = ::fstat(fd, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid;
        // Not this user's to give away: then at least the group, where it
        // is one of the user's.
        if (!owned && ::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, uid_t(-1), old.st_gid) != 0)
            qDebug("%s keeps neither owner nor group", temp_name_.constData());
        // A file system without modes (a stick's) refuses: its files have
        // none to keep.
        if (::fchmod(fd, old.st_mode & 07777) != 0)
            qDebug("%s keeps no mode: %s", temp_name_.constData(), qPrintable(SystemReason(errno)));
    }
    // Renamed while still open, so under its lock.
    if (::rename(temp_name_.constData(), target.constData()) != 0)
        return Fail(SystemReason(errno));
    temp_name_.clear();
    temp_->close();
    WriteRecord::Forget(noted_);
    noted_ = 0;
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

void VWholeFile::Drop() {
    if (temp_)
        temp_->close();
    if (!temp_name_.isEmpty())
        ::unlink(temp_name_.constData());
    temp_name_.clear();
    if (noted_)
        WriteRecord::Forget(noted_);
    noted_ = 0;
}

bool VWholeFile::Fail(const QString& reason) {
    if (reason_.isEmpty())
        reason_ = reason.isEmpty() ? QStringLiteral("Unknown error") : reason;
    Drop();
    return false;
}

bool VWholeFile::KeepRecordIn(const QString& folder, QString* reason) {
    return WriteRecord::KeepIn(folder, reason);
}

QStringList VWholeFile::RemoveLeftovers(const std::function<bool()>& stop) {
    return WriteRecord::RemoveLeftovers(stop);
}

VTempFolder::VTempFolder(const QString& parent, const QString& name) : VTempFolder(parent, name, QString()) {}

VTempFolder::VTempFolder(const QString& parent, const QString& name, const QString& replaces) {
    if (!replaces.isEmpty())
        target_ = QFile::encodeName(QDir::cleanPath(QDir(replaces).absolutePath()));
    QByteArray templ = TempStem(QDir(parent).filePath(name)) + QByteArray(kRandomLetters, 'X');
    if (!::mkdtemp(templ.data())) {
        reason_ = SystemReason(errno);
        return;
    }
    lock_ = ::open(templ.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0 || ::fstat(lock_, &st) != 0) {
        reason_ = SystemReason(errno);
        ::rmdir(templ.constData());
        return;
    }
    path_ = QFile::decodeName(templ);
    // The mark says, with the record, that the folder is still the one made
    // here: only then may a later sweep remove it whole.
    WriteRecord::Entry entry;
    entry.kind = target_.isEmpty() ? 'd' : 's';
    entry.target = target_;
    entry.dev = quint64(st.st_dev);
    entry.ino = quint64(st.st_ino);
    entry.token = WriteRecord::RandomLetters(16);
    entry.path = templ;
    const int mark = ::openat(lock_, kMark, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool marked = mark >= 0 && ::write(mark, entry.token.constData(), size_t(entry.token.size())) ==
                                         ssize_t(entry.token.size());
    if (mark >= 0)
        ::close(mark);
    if (marked)
        noted_ = WriteRecord::Note(entry);
}

VTempFolder::~VTempFolder() {
    const QByteArray folder = QFile::encodeName(path_);
    // What cannot go (a stick pulled, turned read-only), or holds the only
    // copy of what it replaces, stays in the record for the next sweep.
    const bool gone = path_.isEmpty() || ((target_.isEmpty() || WriteRecord::SettleSwap(folder, target_)) &&
                                          WriteRecord::RemoveMarked(folder));
    if (noted_ && gone)
        WriteRecord::Forget(noted_);
    if (lock_ >= 0)
        ::close(lock_);
}

bool VTempFolder::Replace(QString* why) {
    const QByteArray made = QFile::encodeName(path_) + '/' + target_.mid(target_.lastIndexOf('/') + 1);
    const QByteArray earlier = QFile::encodeName(path_) + '/' + WriteRecord::kEarlier;
    const auto failed = [why](int error) {
        if (why)
            *why = SystemReason(error);
        return false;
    };
    if (path_.isEmpty() || target_.isEmpty())
        return failed(EINVAL);
    // What was written in the folder reaches the disk first; the folder,
    // open since it was made, hears of every write the disk failed since.
    if (::syncfs(lock_) != 0)
        return failed(errno);
    // One exchange: a cut at any moment leaves the target old or new.
    if (::renameat2(AT_FDCWD, made.constData(), AT_FDCWD, target_.constData(), RENAME_EXCHANGE) != 0) {
        const int error = errno;
        // Nothing to replace: the new one is there, the target is not.
        const bool none = error == ENOENT && ::access(made.constData(), F_OK) == 0 &&
                          ::access(target_.constData(), F_OK) != 0 && errno == ENOENT;
        if (!none && error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
            return failed(error);
        // A file system that cannot exchange: two renames, with a moment
        // between them in which the target is missing. A cut there is taken
        // back by SettleSwap, here or by the next sweep.
        if (!none && ::rename(target_.constData(), earlier.constData()) != 0)
            return failed(errno);
        if (::rename(made.constData(), target_.constData()) != 0) {
            const int second = errno;
            if (!WriteRecord::SettleSwap(QFile::encodeName(path_), target_))
                stranded_ = true;
            return failed(second);
        }
    }
    // On the disk before anything of the earlier one goes. A disk that
    // fails here fails its removal too, which then waits for the next sweep.
    ::syncfs(lock_);
    return true;
}

QString VTempFolder::filePath(const QString& name) const { return QDir(path_).filePath(name); }

bool VTempFolder::Remove() { return path_.isEmpty() || WriteRecord::RemoveMarked(QFile::encodeName(path_)); }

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

#include "writerecord.h"

#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include "vl/file/vwholefile.h"

namespace Vl {
namespace WriteRecord {

namespace {

const char kSuffix[] = ".rec";
// A record names the few files a process writes at once: anything larger
// is not one of ours.
constexpr qint64 kMaxRecord = 4 << 20;
// A folder's mark holds a token of this many characters.
constexpr int kMaxToken = 64;

struct Record {
    std::mutex lock;
    QByteArray folder;
    QByteArray file;
    int fd = -1;
    quint64 next = 1;
    std::map<quint64, Entry> live;
};

// Never freed: a writer on another thread may note a file while the
// process ends.
Record& Own() {
    static Record* record = new Record;
    return *record;
}

// A run that ends with nothing left to sweep leaves no record behind.
struct RecordEnd {
    ~RecordEnd() {
        Record& record = Own();
        std::lock_guard<std::mutex> hold(record.lock);
        if (record.fd < 0 || !record.live.empty())
            return;
        ::unlink(record.file.constData());
        ::close(record.fd);
        record.fd = -1;
    }
};

// The process's one sweep at a time: the window's and an export's.
std::timed_mutex& Sweeping() {
    static std::timed_mutex* sweeping = new std::timed_mutex;
    return *sweeping;
}

QByteArray Line(const Entry& e) {
    QByteArray line = QByteArray(1, e.kind) + ' ' + QByteArray::number(e.dev) + ' ' +
                      QByteArray::number(e.ino) + ' ' + (e.token.isEmpty() ? QByteArray("-") : e.token) +
                      ' ' + QByteArray::number(e.birth) + ' ' + e.path.toPercentEncoding("/");
    if (e.kind == 's')
        line += ' ' + e.target.toPercentEncoding("/");
    return line + '\n';
}

// Also the lines of editors before birth times (kind, dev, ino, token,
// path): their files are proven by nothing more than a number, and stay.
bool Parse(const QByteArray& line, Entry* e) {
    const QList<QByteArray> f = line.split(' ');
    if (f.size() < 5 || f[0].size() != 1)
        return false;
    e->kind = f[0][0];
    const int fields = f.size() == 5 ? 5 : e->kind == 's' ? 7 : 6;
    if (f.size() != fields || (e->kind != 'f' && e->kind != 'd' && e->kind != 's'))
        return false;
    bool dev_ok = false, ino_ok = false, birth_ok = true;
    e->dev = f[1].toULongLong(&dev_ok);
    e->ino = f[2].toULongLong(&ino_ok);
    e->token = f[3] == "-" ? QByteArray() : f[3];
    e->birth = fields == 5 ? 0 : f[4].toLongLong(&birth_ok);
    e->path = QByteArray::fromPercentEncoding(f[fields == 7 ? 5 : fields - 1]);
    e->target = fields == 7 ? QByteArray::fromPercentEncoding(f[6]) : QByteArray();
    return dev_ok && ino_ok && birth_ok && e->path.startsWith('/') &&
           (e->kind == 'f' || !e->token.isEmpty()) && (e->kind != 's' || e->target.startsWith('/'));
}

bool WriteAll(int fd, const QByteArray& bytes) {
    // Written over the old lines, then cut to size: a kill in between
    // leaves a record that names more, never less. Emptied first, it named
    // nothing after a kill there, and what the writer left stayed for good;
    // a line more (or a cut one) costs nothing, as each entry must prove
    // itself the very file or folder made before it goes.
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(done));
        if (n <= 0)
            return false;
        done += n;
    }
    struct stat st {};
    return ::fstat(fd, &st) == 0 && (st.st_size <= bytes.size() || ::ftruncate(fd, bytes.size()) == 0);
}

// The caller holds the record's lock.
void Rewrite(Record& record) {
    if (record.fd < 0)
        return;
    QByteArray all;
    for (const auto& entry : record.live)
        all += Line(entry.second);
    // A record that cannot be written names less: only files are kept.
    WriteAll(record.fd, all);
}

enum class Outcome { kRemoved, kHeld, kNotOurs };

bool Same(const struct stat& st, const Entry& e) {
    return quint64(st.st_dev) == e.dev && quint64(st.st_ino) == e.ino;
}

bool MarkHolds(const QByteArray& folder, const QByteArray& token) {
    const QByteArray mark = folder + '/' + VTempFolder::kMark;
    const int fd = ::open(mark.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    char bytes[kMaxToken + 1];
    const ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::read(fd, bytes, sizeof(bytes)) : -1;
    ::close(fd);
    return n > 0 && QByteArray(bytes, int(n)) == token;
}

QByteArray FolderOf(const QByteArray& path) { return path.left(qMax(1, path.lastIndexOf('/'))); }

// Whether what entry names is still the very file or folder made: a file
// by its number and birth time, a folder by its mark. A swap folder is
// known by its mark alone: a stick's numbers change as it is mounted
// again.
bool Proven(const struct stat& st, const Entry& e, const QByteArray& at) {
    switch (e.kind) {
    case 'f':
        return S_ISREG(st.st_mode) && Same(st, e) && e.birth != 0;
    case 'd':
        return S_ISDIR(st.st_mode) && Same(st, e) && MarkHolds(at, e.token);
    default:
        return S_ISDIR(st.st_mode) && MarkHolds(at, e.token);
    }
}

// Removes what entry names if it is still the very file or folder made.
Outcome RemoveEntry(const Entry& e, const std::function<bool()>& stop) {
    struct stat st {};
    if (::lstat(e.path.constData(), &st) != 0) {
        // A swap folder on a stick that is not there now may hold the only
        // copy of what it replaces: it waits for the stick.
        struct stat parent {};
        if (e.kind == 's' &&
            (::stat(FolderOf(e.path).constData(), &parent) != 0 || quint64(parent.st_dev) != e.dev))
            return Outcome::kHeld;
        return Outcome::kNotOurs;
    }
    if (!Proven(st, e, e.path)) {
        // A removal cut short after the mark, its last file, left the folder
        // made and empty: rmdir takes it, and only empty.
        const bool emptied = S_ISDIR(st.st_mode) && (e.kind == 's' || (e.kind == 'd' && Same(st, e))) &&
                             ::rmdir(e.path.constData()) == 0;
        return emptied ? Outcome::kRemoved : Outcome::kNotOurs;
    }
    const bool folder = e.kind != 'f';
    const int fd = ::open(e.path.constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return Outcome::kHeld;
    Outcome outcome = Outcome::kHeld;
    struct stat now {};
    // Someone who holds it is at work there.
    if (::fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino ||
        (e.kind == 'f' && Birth(fd) != e.birth))
        outcome = Outcome::kNotOurs;
    else if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && (e.kind != 's' || SettleSwap(e.path, e.target))) {
        const bool gone = folder ? RemoveMarked(e.path, stop) : ::unlink(e.path.constData()) == 0;
        outcome = gone ? Outcome::kRemoved : Outcome::kHeld;
    }
    ::close(fd);
    return outcome;
}

// Takes a dead writer's record: removes what it names, and the record once
// nothing it names is left. Appends what went to removed.
void Sweep(const QByteArray& file, QStringList* removed, const std::function<bool()>& stop) {
    const int fd = ::open(file.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    // Held: its writer lives. No link left: its writer moved it, or another
    // editor has just swept it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_nlink == 0 || st.st_size > kMaxRecord) {
        ::close(fd);
        return;
    }
    QByteArray bytes(int(st.st_size), '\0');
    const ssize_t n = ::pread(fd, bytes.data(), size_t(bytes.size()), 0);
    bytes.truncate(n > 0 ? int(n) : 0);
    // A line cut short by a kill has no end and names nothing.
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast();
    QByteArray kept;
    for (const QByteArray& line : qAsConst(lines)) {
        Entry entry;
        if (!Parse(line, &entry))
            continue;
        switch (stop && stop() ? Outcome::kHeld : RemoveEntry(entry, stop)) {
        case Outcome::kRemoved:
            *removed << QFile::decodeName(entry.path);
            break;
        case Outcome::kHeld:
            kept += line + '\n';
            break;
        case Outcome::kNotOurs:
            break;
        }
    }
    if (kept.isEmpty())
        ::unlink(file.constData());
    else
        WriteAll(fd, kept);
    ::close(fd);
}

// Whether path is there; false with errno set when it is not, or cannot
// be told.
bool Present(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// Makes what a rename changed on the folder's file system last a power cut.
void SyncDisk(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::syncfs(fd);
    ::close(fd);
}

}  // namespace

const char kEarlier[] = ".vltmp-earlier";

qint64 Birth(int fd) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME))
        return 0;
    return qint64(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
}

bool SettleSwap(const QByteArray& folder, const QByteArray& target) {
    const QByteArray earlier = folder + '/' + kEarlier;
    const QByteArray made = folder + '/' + target.mid(target.lastIndexOf('/') + 1);
    // Not there now (a stick pulled out): nothing can be told.
    if (!Present(folder))
        return false;
    // Never set aside (or exchanged whole): target is as it was, or the new
    // one. Set aside and replaced: the new one is in place.
    if (!Present(earlier))
        return errno == ENOENT;
    if (!Present(made))
        return errno == ENOENT;
    // Cut between the two renames, with the target missing (or an empty
    // folder made since): the earlier one goes back, as no one was told
    // that the new one had gone in.
    if (::rename(earlier.constData(), target.constData()) != 0)
        return false;
    SyncDisk(FolderOf(target));
    return true;
}

bool RemoveMarked(const QByteArray& folder, const std::function<bool()>& stop) {
    // Removed already, by its maker or a sweep.
    if (!Present(folder) && errno == ENOENT)
        return true;
    const QString top = QFile::decodeName(folder);
    const QString mark = top + QLatin1Char('/') + QLatin1String(VTempFolder::kMark);
    bool whole = true;
    QStringList folders;
    QDirIterator it(top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (stop && stop())
            return false;
        const QString path = it.next();
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink())
            folders.prepend(path);
        else if (path != mark && !QFile::remove(path))
            whole = false;
    }
    // Deepest first: each comes after those in it.
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& path : qAsConst(folders))
        whole = ::rmdir(QFile::encodeName(path).constData()) == 0 && whole;
    return whole && (QFile::remove(mark) || !QFileInfo::exists(mark)) && ::rmdir(folder.constData()) == 0;
}

QByteArray RandomLetters(int n) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray out(n, 'a');
    for (char& c : out)
        c = letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))];
    return out;
}

quint64 Note(const Entry& entry) {
    Record& record = Own();
    std::lock_guard<std::mutex> hold(record.lock);
    const quint64 id = record.next++;
    record.live[id] = entry;
    Rewrite(record);
    return id;
}

void Forget(quint64 id) {
    Record& record = Own();
    std::lock_guard<std::mutex> hold(record.lock);
    if (record.live.erase(id))
        Rewrite(record);
}

bool KeepIn(const QString& folder, QString* reason) {
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    const QByteArray dir = QFile::encodeName(clean);
    Record& record = Own();
    std::lock_guard<std::mutex> hold(record.lock);
    if (dir == record.folder && record.fd >= 0)
        return true;
    static RecordEnd end;
    QString why;
    if (!MakeFolders(clean, nullptr, &why)) {
        if (reason)
            *reason = why;
        return false;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray file =
            dir + '/' + QByteArray::number(qint64(::getpid())) + '-' + RandomLetters(8) + kSuffix;
        const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
            if (reason)
                *reason = qt_error_string(errno);
            if (fd >= 0) {
                ::unlink(file.constData());
                ::close(fd);
            }
            return false;
        }
        // Between its making and the lock, a sweep may have taken it empty.
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        // The entries move over; the old record goes while still held, so no
        // sweep takes what it names for a dead writer's.
        if (record.fd >= 0) {
            ::unlink(record.file.constData());
            ::close(record.fd);
        }
        record.fd = fd;
        record.file = file;
        record.folder = dir;
        Rewrite(record);
        return true;
    }
    if (reason)
        *reason = QStringLiteral("no record file could be made");
    return false;
}

QStringList RemoveLeftovers(const std::function<bool()>& stop) {
    std::unique_lock<std::timed_mutex> one(Sweeping(), std::defer_lock);
    while (!one.try_lock_for(std::chrono::milliseconds(50)))
        if (stop && stop())
            return {};
    QByteArray dir;
    {
        Record& record = Own();
        std::lock_guard<std::mutex> hold(record.lock);
        dir = record.folder;
    }
    QStringList removed;
    if (dir.isEmpty())
        return removed;
    const QStringList records = QDir(QFile::decodeName(dir))
                                    .entryList({QStringLiteral("*") + QLatin1String(kSuffix)},
                                               QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : records)
        Sweep(dir + '/' + QFile::encodeName(name), &removed, stop);
    return removed;
}

}  // namespace WriteRecord
}  // namespace Vl

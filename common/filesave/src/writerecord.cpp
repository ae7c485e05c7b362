#include "writerecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

Record& Own() {
    static Record record;
    return record;
}

QByteArray Line(const Entry& e) {
    return QByteArray(1, e.kind) + ' ' + QByteArray::number(e.dev) + ' ' + QByteArray::number(e.ino) + ' ' +
           (e.token.isEmpty() ? QByteArray("-") : e.token) + ' ' + e.path.toPercentEncoding("/") + '\n';
}

bool Parse(const QByteArray& line, Entry* e) {
    const QList<QByteArray> f = line.split(' ');
    if (f.size() != 5 || f[0].size() != 1 || (f[0][0] != 'f' && f[0][0] != 'd'))
        return false;
    bool dev_ok = false, ino_ok = false;
    e->kind = f[0][0];
    e->dev = f[1].toULongLong(&dev_ok);
    e->ino = f[2].toULongLong(&ino_ok);
    e->token = f[3] == "-" ? QByteArray() : f[3];
    e->path = QByteArray::fromPercentEncoding(f[4]);
    return dev_ok && ino_ok && e->path.startsWith('/') && (e->kind == 'f' || !e->token.isEmpty());
}

bool WriteAll(int fd, const QByteArray& bytes) {
    // Emptied first: a kill in between leaves a record that names less,
    // which keeps files, never one whose lines mix two versions.
    if (::ftruncate(fd, 0) != 0)
        return false;
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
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

// Removes what entry names if it is still the very file or folder made.
Outcome RemoveEntry(const Entry& e) {
    struct stat st {};
    if (::lstat(e.path.constData(), &st) != 0 || !Same(st, e))
        return Outcome::kNotOurs;
    const bool folder = e.kind == 'd';
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return Outcome::kNotOurs;
    if (folder && !MarkHolds(e.path, e.token))
        return Outcome::kNotOurs;
    const int fd = ::open(e.path.constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return Outcome::kHeld;
    Outcome outcome = Outcome::kHeld;
    // Someone who holds it is at work there.
    if (::fstat(fd, &st) != 0 || !Same(st, e))
        outcome = Outcome::kNotOurs;
    else if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const QString path = QFile::decodeName(e.path);
        const bool gone = folder ? QDir(path).removeRecursively() : ::unlink(e.path.constData()) == 0;
        outcome = gone ? Outcome::kRemoved : Outcome::kHeld;
    }
    ::close(fd);
    return outcome;
}

// Takes a dead writer's record: removes what it names, and the record once
// nothing it names is left. Appends what went to removed.
void Sweep(const QByteArray& file, QStringList* removed) {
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
        switch (RemoveEntry(entry)) {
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

}  // namespace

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

QStringList RemoveLeftovers() {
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
        Sweep(dir + '/' + QFile::encodeName(name), &removed);
    return removed;
}

}  // namespace WriteRecord
}  // namespace Vl

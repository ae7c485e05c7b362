// What this process made and may leave behind if it is killed: the whole-file
// writer's temporary files and the work folders. Each process keeps its own
// record file, locked while it lives; a record no one holds is a dead
// writer's, and what it names, still as it was made, is a leftover.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace Vl {
namespace WriteRecord {

struct Entry {
    // 'f' a file; 'd' a folder with its mark inside; 's' such a folder
    // whose work takes the place of `target` (see SettleSwap).
    char kind = 'f';
    quint64 dev = 0;
    quint64 ino = 0;
    // A file's birth time in nanoseconds: an inode number is given again
    // once freed, a birth time is not. 0 where the file system keeps none;
    // such a file is never taken for a leftover.
    qint64 birth = 0;
    QByteArray token;   // a folder's: what its mark holds
    QByteArray path;    // absolute, in the file system's bytes
    QByteArray target;  // 's': the folder it replaces
};

// Notes entry in the record while it lives; the number to forget it by.
quint64 Note(const Entry& entry);
void Forget(quint64 id);

bool KeepIn(const QString& folder, QString* reason);

// n letters or digits at random, for names no one else picks.
QByteArray RandomLetters(int n);
// The file's birth time as Entry::birth takes it.
qint64 Birth(int fd);

// Where a swap folder sets aside the folder it replaces.
extern const char kEarlier[];
// What a swap folder at `folder` left of its work on `target`: set aside
// and not yet replaced (the two renames cut between), the earlier folder
// goes back. True when the folder may go: target is whole, the earlier
// one or the new one.
bool SettleSwap(const QByteArray& folder, const QByteArray& target);
// Removes a marked folder with all in it, its mark last: cut short, what
// is left is still known for the one made. False when stop was set first
// or something could not go; true when it is gone already.
bool RemoveMarked(const QByteArray& folder, const std::function<bool()>& stop = {});

// Takes the dead writers' records: see VWholeFile::RemoveLeftovers. One
// sweep at a time in the process; stop ends it early, what is left is
// taken by the next.
QStringList RemoveLeftovers(const std::function<bool()>& stop = {});

}  // namespace WriteRecord
}  // namespace Vl

// What this process made and may leave behind if it is killed: the whole-file
// writer's temporary files and the work folders. Each process keeps its own
// record file, locked while it lives; a record no one holds is a dead
// writer's, and what it names, still as it was made, is a leftover.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Vl {
namespace WriteRecord {

struct Entry {
    char kind = 'f';  // 'f' a file, 'd' a folder with its mark inside
    quint64 dev = 0;
    quint64 ino = 0;
    QByteArray token;  // a folder's: what its mark holds
    QByteArray path;   // absolute, in the file system's bytes
};

// Notes entry in the record while it lives; the number to forget it by.
quint64 Note(const Entry& entry);
void Forget(quint64 id);

bool KeepIn(const QString& folder, QString* reason);

// n letters or digits at random, for names no one else picks.
QByteArray RandomLetters(int n);
QStringList RemoveLeftovers();

}  // namespace WriteRecord
}  // namespace Vl

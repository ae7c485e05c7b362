// What a folder holds, for tests that check a failure left it as it was.
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QString>
#include <QStringList>

namespace VlTest {

// Every entry below folder, folders and hidden ones too, relative to it
// and sorted.
inline QStringList FileTree(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(folder).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

}  // namespace VlTest

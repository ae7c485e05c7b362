/*
 * Deletes files and folders in two ways: RemoveTree takes a whole tree and can be stopped between
 * files, while RemoveMade takes back a list of created paths and ignores what fails. Both test for
 * a link first, so a link to a folder is deleted by itself and not entered as a folder.
 */
#include "removetree.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("VNodeTransfer", text); }

}  // namespace

bool RemoveTree(const QString& path, QString* why, const Vl::VBackgroundJob::CancelFlag& cancel,
                bool* removed) {
    bool unasked = false;
    bool& gone = removed ? *removed : unasked;
    const QFileInfo entry(path);
    if (entry.isDir() && !entry.isSymLink()) {
        QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (cancel)
                return false;
            // A file that cannot be removed is passed over here; removeRecursively below tries it
            // again and decides the result.
            if (QFile::remove(it.next()))
                gone = true;
        }
        if (!QDir(path).removeRecursively()) {
            *why = Tr("%1 cannot be removed").arg(path);
            return false;
        }
        gone = true;
        return true;
    }
    QFile file(path);
    if (!file.remove()) {
        *why = Tr("%1 cannot be removed").arg(path) + QStringLiteral(": ") + file.errorString();
        return false;
    }
    gone = true;
    return true;
}

void RemoveMade(const QStringList& made) {
    for (auto it = made.crbegin(); it != made.crend(); ++it) {
        const QFileInfo entry(*it);
        if (entry.isDir() && !entry.isSymLink())
            QDir().rmdir(*it);
        else
            QFile::remove(*it);
    }
}

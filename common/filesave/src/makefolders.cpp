/*
 * Walks up from the wanted folder to the nearest one that exists, then makes the missing ones on
 * the way down, so that each mkdir finds its parent in place.
 */
#include "vl/file/vwholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <errno.h>
#include <sys/stat.h>

namespace Vl {

bool MakeFolders(const QString& dir, QStringList* made, QString* reason, QString* failed) {
    const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
    QStringList missing;
    // With only /a there, /a/b/c gives the list /a/b, /a/b/c. The root is its own parent, which
    // ends the walk.
    for (QString folder = clean; !QFileInfo::exists(folder); folder = QFileInfo(folder).path()) {
        missing.prepend(folder);
        if (QFileInfo(folder).path() == folder)
            break;
    }
    for (const QString& folder : qAsConst(missing)) {
        const int error = ::mkdir(QFile::encodeName(folder).constData(), 0777) == 0 ? 0 : errno;
        // Another writer may have made it meanwhile: only a folder that is
        // not there now fails.
        if (error == 0) {
            if (made)
                made->append(folder);
        } else if (!QFileInfo(folder).isDir()) {
            if (reason)
                *reason = qt_error_string(error);
            if (failed)
                *failed = folder;
            return false;
        }
    }
    // A plain file at dir leaves the list empty, so it is caught only here.
    if (QFileInfo(clean).isDir())
        return true;
    if (reason)
        *reason = qt_error_string(ENOTDIR);
    if (failed)
        *failed = clean;
    return false;
}

}  // namespace Vl

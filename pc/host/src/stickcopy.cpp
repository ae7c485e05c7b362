#include "stickcopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "removetree.h"
#include "vcorefunctions.h"
#include "vl/file/vwholefile.h"

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("VNodeTransfer", text); }

const QString kScreenFile = QStringLiteral("config.qvx");
const QString kFlag = QStringLiteral("tips/OfflinePlay.flag");

// The card's own files in its stick folder, which a program export leaves:
// display settings, the brightness table, the clock text, firmware and the
// card's description of itself.
bool CardsOwn(const QFileInfo& entry) {
    const QString name = entry.fileName();
    if (entry.isDir())
        return name == QLatin1String("tips");
    static const QStringList kept{QStringLiteral("setting.ss"), QStringLiteral("luminance_file"),
                                  QStringLiteral("ExportTime"), QStringLiteral("vl_info.txt")};
    return kept.contains(name) || QDir::match(QStringLiteral("dravo.tar.gz*.bin"), name.toLower());
}

bool Exists(const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }

// The earlier export's entries in folder, relative to it, the screen file
// and the flag first: once they are gone no card takes what is left.
QStringList EarlierExport(const QString& folder) {
    QStringList earlier;
    for (const QString& name : {kScreenFile, kFlag})
        if (Exists(folder + QLatin1Char('/') + name))
            earlier << name;
    for (const QFileInfo& entry :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        if (!CardsOwn(entry) && entry.fileName() != kScreenFile)
            earlier << entry.fileName();
    return earlier;
}

// What the files in `from` take on a disk of `block` bytes a block,
// folders included.
qint64 Need(const QString& from, qint64 block) {
    qint64 need = block;
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const qint64 size = it.fileInfo().isDir() ? 0 : it.fileInfo().size();
        need += qMax<qint64>(1, (size + block - 1) / block) * block;
    }
    return need;
}

// What the entries `names` of folder take on its disk now, as the
// allocated blocks say.
qint64 Taken(const QString& folder, const QStringList& names) {
    qint64 taken = 0;
    const auto add = [&taken](const QString& path) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
            taken += qint64(st.st_blocks) * 512;
    };
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        add(path);
        QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            add(it.next());
    }
    return taken;
}

// The card's own files in folder (relative paths) that the new program in
// `from` does not bring: they go with the program into its new folder.
QStringList CardsOwnFiles(const QString& folder, const QString& from) {
    QStringList own;
    for (const QFileInfo& entry :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (!CardsOwn(entry))
            continue;
        if (!entry.isDir()) {
            own << entry.fileName();
            continue;
        }
        QDirIterator it(entry.filePath(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            own << QDir(folder).relativeFilePath(it.next());
    }
    QStringList carried;
    for (const QString& name : qAsConst(own))
        if (!Exists(from + QLatin1Char('/') + name))
            carried << name;
    return carried;
}

// Whether the stick holds the new files, with copies of the card's own
// files (`carried`, in folder), beside the earlier export. Where it cannot
// tell, it says yes: a copy that then finds no room leaves the earlier
// export as it was, and the export goes on as one without room.
bool RoomForBoth(const QString& from, const QString& folder, const QStringList& carried,
                 const QString& stick) {
    QStorageInfo disk(stick);
    if (!disk.isValid() || disk.bytesAvailable() < 0)
        return true;
    const qint64 block = qMax(disk.blockSize(), 512);
    // Their folder (tips) too.
    qint64 own = carried.isEmpty() ? 0 : block;
    for (const QString& name : carried)
        own +=
            qMax<qint64>(1, (QFileInfo(folder + QLatin1Char('/') + name).size() + block - 1) / block) * block;
    return Need(from, block) + own <= disk.bytesAvailable();
}

// Why the new program would not fit once the earlier export (`earlier`, in
// folder) is gone; empty when it would. Where the room cannot be told,
// nothing is taken on a guess.
QString NeverFits(const QString& from, const QString& folder, const QStringList& earlier,
                  const QString& stick) {
    QStorageInfo disk(stick);
    if (!disk.isValid() || disk.bytesAvailable() < 0)
        return Tr("the room on the stick cannot be told: its earlier program stays") + QStringLiteral(": ") +
               qt_error_string(ENOSPC);
    const qint64 need = Need(from, qMax(disk.blockSize(), 512));
    const qint64 room = disk.bytesAvailable() + Taken(folder, earlier);
    if (need <= room)
        return QString();
    const auto mb = [](qint64 bytes) { return QString::number(double(bytes) / (1 << 20), 'f', 1); };
    return Tr("the program takes %1 MB, and the stick has %2 MB even without its earlier program, "
              "which stays")
               .arg(mb(need), mb(room)) +
           QStringLiteral(": ") + qt_error_string(ENOSPC);
}

// Copies the card's own files (`carried`, relative to folder) into `to`.
bool Carry(const QString& folder, const QStringList& carried, const QString& to, QString* why,
           const Vl::VBackgroundJob::CancelFlag& cancel) {
    for (const QString& name : carried) {
        if (cancel)
            return false;
        const QString target = to + QLatin1Char('/') + name;
        QString reason, failed;
        if (!Vl::MakeFolders(QFileInfo(target).absolutePath(), nullptr, &reason, &failed)) {
            *why = Tr("%1 cannot be made").arg(failed) + QStringLiteral(": ") + reason;
            return false;
        }
        if (!Vl::CopyWhole(folder + QLatin1Char('/') + name, target, why))
            return false;
    }
    return true;
}

// Copies the files made in `from` into `to`, the screen file and then the
// flag last. When one fails, or cancel is set between two, every file
// copied and folder made goes again.
bool CopyOnto(const QString& from, const QString& to, QString* why,
              const Vl::VBackgroundJob::CancelFlag& cancel) {
    QStringList files;
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(from).relativeFilePath(it.next());
    // The work folder's own mark is no part of the export.
    files.removeOne(QLatin1String(Vl::VTempFolder::kMark));
    std::sort(files.begin(), files.end());
    for (const QString& last : {kScreenFile, kFlag})
        if (files.removeOne(last))
            files << last;
    QStringList made;  // folders and files, in the order they were made
    const auto undo = [&made] {
        RemoveMade(made);
        return false;
    };
    for (const QString& file : files) {
        if (cancel)
            return undo();
        const QString target = to + QLatin1Char('/') + file;
        QString reason, failed;
        if (!Vl::MakeFolders(QFileInfo(target).absolutePath(), &made, &reason, &failed)) {
            *why = Tr("%1 cannot be made").arg(failed) + QStringLiteral(": ") + reason;
            return undo();
        }
        if (!Vl::CopyWhole(from + QLatin1Char('/') + file, target, why))
            return undo();
        made << target;
    }
    return true;
}

// Why a copy failed is the stick's lack of room.
bool NoRoom(const QString& why) { return why.endsWith(qt_error_string(ENOSPC)); }

// What the copy changed on the stick reaches it before the user is told to
// pull it out.
void SyncDisk(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::syncfs(fd);
    ::close(fd);
}

}  // namespace

VStickCopy CopyOntoStick(const QString& from, const QString& stick,
                         const Vl::VBackgroundJob::CancelFlag& cancel,
                         const std::function<void()>& earlier_going) {
    VStickCopy result;
    const QString root = QDir::cleanPath(stick);
    const QString folder = root + QStringLiteral("/vorel");
    QStringList made;  // the program folder, when this copy made it
    QString reason, failed;
    if (!Vl::MakeFolders(folder, &made, &reason, &failed)) {
        result.why = Tr("%1 cannot be made").arg(failed) + QStringLiteral(": ") + reason;
        return result;
    }
    const QStringList carried = CardsOwnFiles(folder, from);
    if (RoomForBoth(from, folder, carried, root)) {
        {
            // The new program, with copies of the card's own files, is made
            // whole in a folder of its own beside vorel/ on the same disk,
            // which then takes vorel/'s place at once; marked, so that what
            // a killed editor left there is known for its own and settled.
            Vl::VTempFolder staging(root, QStringLiteral("vorel"), folder);
            if (!staging.isValid()) {
                result.why = Tr("%1 cannot be made").arg(root + QStringLiteral("/vorel.vltmp")) +
                             QStringLiteral(": ") + staging.errorString();
            } else {
                const QString staged = staging.filePath(QStringLiteral("vorel"));
                QString why;
                {
                    // Synced once, whole, as it takes vorel/'s place: a
                    // stick takes thousands of syncs file by file slowly.
                    const Vl::VWholeFile::ScratchFolder scratch(staged);
                    result.copied = CopyOnto(from, staged, &result.why, cancel) &&
                                    Carry(folder, carried, staged, &result.why, cancel);
                }
                result.copied = result.copied && !cancel && staging.Replace(&why);
                if (!why.isEmpty())
                    result.why =
                        Tr("%1 cannot take the place of %2").arg(staged, folder) + QStringLiteral(": ") + why;
                result.stranded = staging.stranded();
            }
            // Leaving the scope removes the staged copy, or the earlier
            // export's files once the new ones are in place.
        }
        if (result.copied) {
            SyncDisk(folder);
            return result;
        }
        // The free bytes left out what the folders' entries take: with the
        // staged copy gone, the earlier export goes first after all.
        if (cancel || !NoRoom(result.why) || result.stranded) {
            RemoveMade(made);
            return result;
        }
        result.why.clear();
    }
    // No room for both: the earlier export goes first, but only for a
    // program that fits once it has gone; the message that ends the export
    // says so once any of it has gone.
    const QStringList earlier = EarlierExport(folder);
    result.why = NeverFits(from, folder, earlier, root);
    if (!result.why.isEmpty()) {
        RemoveMade(made);
        return result;
    }
    for (const QString& name : earlier) {
        const bool before = result.earlier_removed;
        const bool gone =
            RemoveTree(folder + QLatin1Char('/') + name, &result.why, cancel, &result.earlier_removed);
        // Said once its screen file (the first to go) has gone.
        if (result.earlier_removed && !before && earlier_going)
            earlier_going();
        if (!gone)
            return result;
    }
    result.copied = CopyOnto(from, folder, &result.why, cancel);
    if (result.copied)
        SyncDisk(folder);
    else
        RemoveMade(made);
    return result;
}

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
#include <unistd.h>

#include "removetree.h"
#include "vcorefunctions.h"
#include "vl/file/vwholefile.h"

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("VNodeTransfer", text); }

const QString kScreenFile = QStringLiteral("config.qvx");
const QString kFlag = QStringLiteral("tips/OfflinePlay.flag");

// The card's own files in its stick folder, which a program export leaves:
// display settings, the brightness table, the clock text and firmware.
bool CardsOwn(const QFileInfo& entry) {
    const QString name = entry.fileName();
    if (entry.isDir())
        return name == QLatin1String("tips");
    static const QStringList kept{QStringLiteral("setting.ss"), QStringLiteral("luminance_file"),
                                  QStringLiteral("ExportTime")};
    return kept.contains(name) || QDir::match(QStringLiteral("dravo.tar.gz*.bin"), name.toLower());
}

// The names in folder, hidden ones too.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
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

// What the files in from take on the disk of `at`, folders included.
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

// Whether the stick holds the new files beside the earlier export. Where
// it cannot tell, it says yes: a copy that then finds no room leaves the
// earlier export as it was, and the export goes on as one without room.
bool RoomForBoth(const QString& from, const QString& stick) {
    QStorageInfo disk(stick);
    if (!disk.isValid() || disk.bytesAvailable() < 0)
        return true;
    return Need(from, qMax(disk.blockSize(), 512)) <= disk.bytesAvailable();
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

// Renames, each taken back in reverse when a later one fails.
class Renames {
public:
    bool Move(const QString& from, const QString& to, QString* why) {
        QString reason, failed;
        if (!Vl::MakeFolders(QFileInfo(to).absolutePath(), &folders_, &reason, &failed)) {
            *why = Tr("%1 cannot be made").arg(failed) + QStringLiteral(": ") + reason;
            return false;
        }
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
            *why = Tr("%1 cannot be moved to %2").arg(from, to) + QStringLiteral(": ") +
                   QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        done_.append({from, to});
        return true;
    }
    void Undo() {
        for (auto it = done_.crbegin(); it != done_.crend(); ++it)
            ::rename(QFile::encodeName(it->second).constData(), QFile::encodeName(it->first).constData());
        done_.clear();
        RemoveMade(folders_);
    }

private:
    QList<QPair<QString, QString>> done_;
    QStringList folders_;
};

// Puts the new files staged in `staged` in the place of the earlier export
// in `folder`, whose files go to `aside`: renames on one disk, the earlier
// screen file and flag out first, the new ones in last. False when a rename
// failed: every one done is taken back.
bool Swap(const QString& staged, const QString& folder, const QString& aside, QString* why) {
    QStringList earlier = EarlierExport(folder);
    // Tips the new export brings replace those of the earlier one.
    for (const QString& tip : Entries(staged + QStringLiteral("/tips"))) {
        const QString name = QStringLiteral("tips/") + tip;
        if (name != kFlag && Exists(folder + QLatin1Char('/') + name))
            earlier << name;
    }
    QStringList fresh;
    for (const QString& name : Entries(staged))
        if (name != QLatin1String("tips") && name != kScreenFile)
            fresh << name;
    for (const QString& tip : Entries(staged + QStringLiteral("/tips")))
        if (QStringLiteral("tips/") + tip != kFlag)
            fresh << QStringLiteral("tips/") + tip;
    for (const QString& name : {kScreenFile, kFlag})
        if (Exists(staged + QLatin1Char('/') + name))
            fresh << name;

    Renames renames;
    for (const QString& name : earlier)
        if (!renames.Move(folder + QLatin1Char('/') + name, aside + QLatin1Char('/') + name, why)) {
            renames.Undo();
            return false;
        }
    for (const QString& name : fresh)
        if (!renames.Move(staged + QLatin1Char('/') + name, folder + QLatin1Char('/') + name, why)) {
            renames.Undo();
            return false;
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
                         const Vl::VBackgroundJob::CancelFlag& cancel) {
    VStickCopy result;
    const QString root = QDir::cleanPath(stick);
    const QString folder = root + QStringLiteral("/vorel");
    QStringList made;  // the program folder, when this copy made it
    QString reason, failed;
    if (!Vl::MakeFolders(folder, &made, &reason, &failed)) {
        result.why = Tr("%1 cannot be made").arg(failed) + QStringLiteral(": ") + reason;
        return result;
    }
    if (RoomForBoth(from, root)) {
        {
            // Both live on the stick's own disk, so that the new files take
            // the earlier ones' place by renames; marked, so that what a
            // killed editor left there is known for its own.
            Vl::VTempFolder staging(root, QStringLiteral("vorel"));
            Vl::VTempFolder aside(root, QStringLiteral("vorel-earlier"));
            if (!staging.isValid() || !aside.isValid()) {
                result.why = Tr("%1 cannot be made").arg(root + QStringLiteral("/vorel.vltmp")) +
                             QStringLiteral(": ") + (staging.isValid() ? aside : staging).errorString();
            } else {
                const QString staged = staging.filePath(QStringLiteral("vorel"));
                result.copied = CopyOnto(from, staged, &result.why, cancel) && !cancel &&
                                Swap(staged, folder, aside.path(), &result.why);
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
        if (cancel || !NoRoom(result.why)) {
            RemoveMade(made);
            return result;
        }
        result.why.clear();
    }
    // No room for both: the earlier export goes first, and the message
    // that ends the export says so once any of it has gone.
    for (const QString& name : EarlierExport(folder))
        if (!RemoveTree(folder + QLatin1Char('/') + name, &result.why, cancel, &result.earlier_removed))
            return result;
    result.copied = CopyOnto(from, folder, &result.why, cancel);
    if (result.copied)
        SyncDisk(folder);
    else
        RemoveMade(made);
    return result;
}

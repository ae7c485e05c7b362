// The file list of a send folder.

#include "vtext8.h"
#include "vprotocolsession.h"
#include "vsendfolder.h"

#include <vappconfig.h>
#include <vlist.h>
#include <vnode.h>
#include <vxmldataaccess.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQueue>
#include <QRegularExpression>

#include <limits>
#include <memory>

namespace {

const char kSizeKey[] = "send_file_attr_file_size";
// Hidden, so that the folder's walk leaves it out and the card never gets it.
const char kOutsideFiles[] = ".outsidefiles";
const char kOutsideList[] = "files";
const int kVideoArea = 0;

// A name on the card must stay inside the card's program folder.
bool IsSafeCardName(const QString& name) {
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) ||
        QRegularExpression(QStringLiteral("^[A-Za-z]:")).match(name).hasMatch())
        return false;
    const QStringList parts = name.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    return !parts.contains(QStringLiteral(".."));
}

// What a send of a folder carries, from the host's list of outside files and
// the folder's tree.
struct SendFolderWalk {
    QStringList videos;    // outside files' full paths, each once at its last place
    VideoNameTable names;  // full path -> name on the card
    QStringList files;     // full paths of the folder's files, breadth first
    QString unsafe;        // a name on the card that leads outside its folder

    // Every listed file once; a missing one counts nothing.
    quint64 Size() const {
        quint64 sum = 0;
        for (const QStringList* list : {&videos, &files})
            for (const QString& path : *list) {
                const QFileInfo fi(path);
                sum += fi.exists() ? quint64(fi.size()) : 0;
            }
        return sum;
    }
};

// The converted videos the screen's video areas name ("AbsoluteathName" of
// their "tempList"), which lie in the output folder under that name.
QList<VSendOutsideFile> ProgramVideos(const Vl::VNode& screen) {
    QList<VSendOutsideFile> videos;
    for (const Vl::VNode* program : screen.children())
        for (const Vl::VNode* area : program->children()) {
            const Vl::VList* list =
                area->type() == kVideoArea ? area->GetList(QStringLiteral("tempList")) : nullptr;
            if (!list)
                continue;
            for (const Vl::VList::Item* item : *list->items()) {
                const QString name = item->value(QStringLiteral("AbsoluteathName"));
                if (!name.isEmpty())
                    videos.append({Vl::VAppConfig::OutputDir() + name, name});
            }
        }
    return videos;
}

SendFolderWalk WalkSendFolder(const QString& folder, const Vl::VNode& screen) {
    SendFolderWalk walk;
    // The host's record says where each file lies; a folder written without
    // one (or by another program) still carries the videos its screen names.
    QStringList named;
    for (const VSendOutsideFile& file : ReadSendOutsideFiles(folder) + ProgramVideos(screen)) {
        if (file.name.isEmpty())
            continue;
        if (!IsSafeCardName(file.name)) {
            walk.unsafe = file.name;
            return walk;
        }
        if (named.contains(file.name) && !walk.videos.contains(file.path))
            continue;
        named.append(file.name);
        walk.videos.removeAll(file.path);
        walk.videos.append(file.path);
        walk.names[file.path] = file.name;
    }

    QQueue<QString> queue;
    queue.enqueue(folder);
    while (!queue.isEmpty()) {
        const QDir dir(queue.dequeue());
        const QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot,
                                                        QDir::Type | QDir::Name | QDir::Reversed);
        for (const QFileInfo& e : entries) {
            if (e.isDir())
                queue.enqueue(e.filePath());
            else
                walk.files.append(e.filePath());
        }
    }
    return walk;
}

}  // namespace

bool WriteSendOutsideFiles(const QString& folder, const QList<VSendOutsideFile>& files, QString* error) {
    const QString path = folder + QLatin1Char('/') + QLatin1String(kOutsideFiles);
    if (files.isEmpty()) {
        QFile old(path);
        if (!old.exists() || old.remove())
            return true;
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, old.errorString());
        return false;
    }
    Vl::VNode root(Vl::EN_Screen, 0);
    auto* list = new Vl::VList(QLatin1String(kOutsideList));
    for (const VSendOutsideFile& file : files) {
        Vl::VList::Item* item = list->AddItem();
        item->insert(QStringLiteral("path"), file.path);
        item->insert(QStringLiteral("name"), file.name);
    }
    root.SetList(QLatin1String(kOutsideList), list);
    Vl::VXmlDataAccess writer;
    if (writer.Write(&root, path))
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(path, writer.ErrorString());
    return false;
}

QList<VSendOutsideFile> ReadSendOutsideFiles(const QString& folder) {
    QList<VSendOutsideFile> files;
    const QString path = folder + QLatin1Char('/') + QLatin1String(kOutsideFiles);
    if (!QFileInfo::exists(path))
        return files;
    std::unique_ptr<Vl::VNode> root(Vl::VXmlDataAccess().Read(path, nullptr));
    const Vl::VList* list = root ? root->GetList(QLatin1String(kOutsideList)) : nullptr;
    if (!list)
        return files;
    for (const Vl::VList::Item* item : *list->items())
        files.append({item->value(QStringLiteral("path")), item->value(QStringLiteral("name"))});
    return files;
}

quint64 SendFolderSize(const QString& folder) {
    Vl::VXmlDataAccess reader;
    std::unique_ptr<Vl::VNode> root(reader.Read(folder + QStringLiteral("/config.qvx"), nullptr));
    return root ? WalkSendFolder(folder, *root).Size() : 0;
}

bool BuildSendFileList(const QString& folder, SendFileList* files, VideoNameTable* videos, qint64* total,
                       qint64* listed) {
    if (!QFileInfo(folder).isDir())
        return false;
    const QString config = folder + QStringLiteral("/config.qvx");
    Vl::VXmlDataAccess reader;
    std::unique_ptr<Vl::VNode> root(reader.Read(config, nullptr));
    // A cut-off screen file is not sent, nor written back from the part read.
    if (!root || !reader.ReadComplete()) {
        *total = 0;
        QFile f(config);
        f.open(QIODevice::ReadOnly);
        qDebug() << "unreadable screen file" << config << f.readAll();
        return false;
    }
    const QString size_text = root->GetAttribute(QLatin1String(kSizeKey));
    *total = size_text.isEmpty() ? 0 : size_text.toLongLong();
    if (*total == -1)
        return false;

    const SendFolderWalk walk = WalkSendFolder(folder, *root);
    if (!walk.unsafe.isEmpty()) {
        qDebug() << "name on the card outside its folder refused:" << walk.unsafe;
        return false;
    }
    for (const QString& path : walk.videos) {
        files->removeAll(path);
        files->append(path);
        (*videos)[path] = walk.names.value(path);
    }
    for (QString rel : walk.files) {
        if (rel.startsWith(folder))
            rel.remove(0, folder.size());
        files->append(rel);
    }

    const quint64 sum = walk.Size();
    if (listed)
        *listed = qint64(qMin<quint64>(sum, quint64(std::numeric_limits<qint64>::max())));
    if (*total == 0) {
        // The card is told the total as a 32-bit count.
        if (sum > 0xFFFFFFFFull) {
            root->SetAttribute(QLatin1String(kSizeKey), -1, false);
            reader.Write(root.get(), config);
            qDebug() << "send folder too large to count:" << folder;
            return false;
        }
        *total = qint64(sum);
        root->SetAttribute(QLatin1String(kSizeKey), QString::number(sum), false);
        reader.Write(root.get(), config);
    }
    return true;
}

bool VProtocolSession::GetFileInfo(const char* localPath, const char* /*remotePath*/) {
    const QString folder = Text8Codec()->toUnicode(localPath);
    const VFileLockRef lock = g_file_locks.GetLocker(folder);
    VFileLockVector::Lock(lock);
    const bool ok = BuildSendFileList(folder, &files_, &videos_, &total_, &listed_);
    VFileLockVector::Unlock(lock);
    return ok;
}

int VSendProgress::Add(qint64 n) {
    sent_ += n;
    const int percent = int(qMin<qint64>(100, sent_ / total_ * 100 + sent_ % total_ * 100 / total_));
    if (percent <= last_)
        return -1;
    last_ = percent;
    return percent;
}

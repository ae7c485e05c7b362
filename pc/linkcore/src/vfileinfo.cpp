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

#include <memory>

namespace {

const char kSizeKey[] = "send_file_attr_file_size";

// A video name from the screen file must stay inside the output folder: it
// is opened on this PC and sent to the card.
bool IsSafeVideoName(const QString& name) {
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) ||
        QRegularExpression(QStringLiteral("^[A-Za-z]:")).match(name).hasMatch())
        return false;
    const QStringList parts = name.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    return !parts.contains(QStringLiteral(".."));
}

// What a send of a folder carries, from its screen file and its tree.
struct SendFolderWalk {
    QStringList videos;    // full paths, each once at its last place
    VideoNameTable names;  // full path -> name on the card
    QStringList files;     // full paths of the folder's files, breadth first
    QString unsafe;        // a video name that leads outside the output folder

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

SendFolderWalk WalkSendFolder(const QString& folder, const Vl::VNode& root) {
    SendFolderWalk walk;
    const QString output = Vl::VAppConfig::AppDir() + QStringLiteral("/outputpath/");
    for (Vl::VNode* program : root.children()) {
        for (Vl::VNode* area : program->children()) {
            if (area->type() != 0)
                continue;
            Vl::VList* list = area->GetList(QStringLiteral("tempList"));
            if (!list)
                continue;
            for (const auto* item : *list->items()) {
                const QString name = item->value(QStringLiteral("AbsoluteathName"));
                if (name.isEmpty())
                    continue;
                if (!IsSafeVideoName(name)) {
                    walk.unsafe = name;
                    return walk;
                }
                const QString path = output + name;
                walk.videos.removeAll(path);
                walk.videos.append(path);
                walk.names[path] = name;
            }
        }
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

quint64 SendFolderSize(const QString& folder) {
    Vl::VXmlDataAccess reader;
    std::unique_ptr<Vl::VNode> root(reader.Read(folder + QStringLiteral("/config.qvx"), nullptr));
    return root ? WalkSendFolder(folder, *root).Size() : 0;
}

bool BuildSendFileList(const QString& folder, SendFileList* files, VideoNameTable* videos, qint64* total) {
    if (!QFileInfo(folder).isDir())
        return false;
    const QString config = folder + QStringLiteral("/config.qvx");
    Vl::VXmlDataAccess reader;
    std::unique_ptr<Vl::VNode> root(reader.Read(config, nullptr));
    if (!root) {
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
        qDebug() << "video name outside the output folder refused:" << walk.unsafe;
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

    if (*total == 0) {
        // The card is told the total as a 32-bit count.
        const quint64 sum = walk.Size();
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
    const bool ok = BuildSendFileList(folder, &files_, &videos_, &total_);
    VFileLockVector::Unlock(lock);
    return ok;
}

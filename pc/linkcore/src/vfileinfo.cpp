// The file list of a send folder.

#include "vtext8.h"
#include "vprotocolsession.h"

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

// Adds a file's size to the running total; false once it no longer fits the
// 32-bit count the card is told.
bool AddSize(quint64* sum, const QString& path) {
    const QFileInfo fi(path);
    const quint64 size = fi.exists() ? quint64(fi.size()) : 0;
    *sum += size;
    return *sum <= 0xFFFFFFFFull;
}

}  // namespace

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
    const bool count = *total == 0;
    quint64 sum = 0;
    bool fits = true;

    const QString output = Vl::VAppConfig::AppDir() + QStringLiteral("/outputpath/");
    for (Vl::VNode* program : root->children()) {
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
                    qDebug() << "video name outside the output folder refused:" << name;
                    return false;
                }
                const QString path = output + name;
                if (count)
                    fits = fits && AddSize(&sum, path);
                files->removeAll(path);
                files->append(path);
                (*videos)[path] = name;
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
            if (e.isDir()) {
                queue.enqueue(e.filePath());
                continue;
            }
            if (count)
                fits = fits && AddSize(&sum, e.filePath());
            QString rel = e.filePath();
            if (rel.startsWith(folder))
                rel.remove(0, folder.size());
            files->append(rel);
        }
    }

    if (!fits) {
        root->SetAttribute(QLatin1String(kSizeKey), -1, false);
        reader.Write(root.get(), config);
        qDebug() << "send folder too large to count:" << folder;
        return false;
    }
    if (count) {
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

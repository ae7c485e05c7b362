/*
 * Runs batches of digests in threads and writes the results into playlist items from this object's
 * own thread. Start files a batch's paths under its area, Arrived handles each result, and the end
 * of the batch takes the paths out again; the area's last batch resets the attribute and emits
 * Done. StartMissing picks the paths worth trying and goes through Start. Uses of converted files
 * are given back and taken in step with the digests.
 */
#include "videodigests.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>

#include "vappconfig.h"
#include "vfilemd5.h"
#include "videomodel.h"
#include "videouses.h"
#include "vlist.h"
#include "vnode.h"

namespace Vl {
namespace Videozone {

namespace {

const QString kDigesting = QStringLiteral("digesting");

// What tells whether a file that could not be read may have changed since.
QString StateOf(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("missing");
    // The metadata time can reveal a change of permissions, which leaves size and modification
    // time alone but may make the file readable.
    return QStringLiteral("%1 %2 %3 %4")
        .arg(info.isFile())
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(info.metadataChangeTime().toMSecsSinceEpoch());
}

// Compares absolute paths as text: a relative and an absolute spelling of one file match, a
// symbolic link and its target do not.
bool SameFile(const QFileInfo& a, const QFileInfo& b) {
    return a.absolutePath() == b.absolutePath() && a.fileName() == b.fileName();
}

}  // namespace

VDigests::VDigests(QObject* parent) : QObject(parent) {}

VDigests::~VDigests() {
    // All told first, so that they stop side by side.
    const QList<vvideomd5thread*> threads = findChildren<vvideomd5thread*>();
    for (vvideomd5thread* thread : threads) {
        thread->disconnect(this);
        thread->requestInterruption();
    }
    for (vvideomd5thread* thread : threads)
        thread->wait();
}

void VDigests::Start(Vl::VNode* area, const QStringList& files, bool drop_unreadable) {
    if (!area || files.isEmpty())
        return;
    // A path in two batches is listed twice. With batches {a, b} and {b}, the end of the first
    // leaves one b, so Done waits for the second.
    running_[area] += files;
    area->SetAttribute(kDigesting, 1, false);
    auto* thread = new vvideomd5thread(this);
    thread->OnVideoMd5FileNameS(files);
    const QPointer<Vl::VNode> target = area;
    // Serves only as the hash key and is not dereferenced, so the entry can be removed even when
    // the area is gone; target tells whether it still exists.
    const Vl::VNode* key = area;
    connect(thread, &vvideomd5thread::ThreadEnd, this,
            [this, target, drop_unreadable](const QString& path, const QString& digest) {
                if (target)
                    Arrived(target, path, digest, drop_unreadable);
            });
    connect(thread, &vvideomd5thread::runend, this, [this, target, key, files] {
        QStringList& left = running_[key];
        for (const QString& file : files)
            left.removeOne(file);
        if (!left.isEmpty())
            return;
        running_.remove(key);
        if (!target)
            return;
        target->SetAttribute(kDigesting, 0, false);
        emit Done(target);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void VDigests::StartMissing(Vl::VNode* area) {
    Vl::VList* list = Playlist(area);
    if (!list)
        return;
    const QStringList running = running_.value(area);
    QStringList paths;
    for (const Vl::VList::Item* item : *list->items()) {
        const QString path = item->value(QStringLiteral("FileName"));
        // A file used by several items is queued once, since Arrived gives a good digest to every
        // item that matches it.
        if (IsDigest(item->value(QStringLiteral("md5Value"))) || path.isEmpty() || running.contains(path) ||
            paths.contains(path) || IsUnreadable(path))
            continue;
        paths << path;
    }
    Start(area, paths, false);
}

bool VDigests::IsRunning(const Vl::VNode* area) const { return running_.contains(area); }

bool VDigests::IsUnreadable(const QString& path) const {
    const auto found = unreadable_.constFind(path);
    return found != unreadable_.constEnd() && *found == StateOf(path);
}

void VDigests::Arrived(Vl::VNode* area, const QString& path, const QString& digest, bool drop_unreadable) {
    Vl::VList* list = Playlist(area);
    if (!list)
        return;
    const QFileInfo reported(path);
    if (!IsDigest(digest)) {
        unreadable_.insert(path, StateOf(path));
        if (!drop_unreadable)
            return;
        for (int i = 0; i < list->items()->size(); ++i) {
            // One failure removes one item, and the return leaves the loop before the shifted
            // indexes matter. The signal follows the removal, so its row is where the item was,
            // not where one is now.
            if (SameFile(QFileInfo(list->items()->at(i)->value(QStringLiteral("FileName"))), reported)) {
                delete list->items()->takeAt(i);
                emit ItemDropped(area, i);
                return;
            }
        }
        return;
    }
    unreadable_.remove(path);
    QSettings counts(Vl::VAppConfig::OutputDir() + QStringLiteral("Config.ini"), QSettings::IniFormat);
    for (int i = 0; i < list->items()->size(); ++i) {
        Vl::VList::Item* item = list->items()->at(i);
        if (!SameFile(QFileInfo(item->value(QStringLiteral("FileName"))), reported))
            continue;
        const QString before = item->value(QStringLiteral("md5Value"));
        const bool changed = IsDigest(before) && before != digest;
        // A source that changed no longer uses the file of its old digest.
        if (changed)
            ReleaseUse(&counts, area, item, nullptr);
        list->SetItemAttribute(i, QStringLiteral("md5Value"), digest);
        // For /v/clip.mov this gives /v/, the digest and .mov: the source's folder and last
        // extension stay.
        list->SetItemAttribute(
            i, QStringLiteral("newname"),
            reported.absolutePath() + QLatin1Char('/') + digest + QLatin1Char('.') + reported.suffix());
        // Items that had the digest already hold their use as they did.
        if (!IsDigest(before) || changed)
            HoldUse(&counts, area, item);
    }
}

}  // namespace Videozone
}  // namespace Vl

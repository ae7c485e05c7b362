/*
 * Keeps the number of uses of each converted file in step with the marks on the playlist items.
 * HoldUse adds a use and marks the item, GiveBackUse takes both away, and ClaimUses repairs the
 * count after a conversion. When a count is about to run out, the tree of areas is searched for
 * items still naming the file, so a wrong count alone does not free it.
 */
#include "videouses.h"

#include <QSettings>

#include "areadeleting.h"
#include "vappconfig.h"
#include "videomodel.h"
#include "vnode.h"

namespace Vl {
namespace Videozone {

const char kCountedFile[] = "countedFile";

namespace {

QString Key(const QString& file) { return QStringLiteral("FILENAME/") + file; }

struct Holder {
    const Vl::VNode* area;
    Vl::VList::Item* item;
};

// The search ends at a video area and does not look below it. An empty Leaving means that no item
// is left out.
void CollectHolders(const Vl::VNode* node, const QString& file, const Leaving& leaving,
                    QList<Holder>* found) {
    if (IsVideoArea(node)) {
        if (Vl::VList* list = Playlist(node))
            for (Vl::VList::Item* item : *list->items())
                if ((!leaving || !leaving(node, item)) && UsedFile(node, item) == file)
                    found->append({node, item});
        return;
    }
    for (const Vl::VNode* child : node->children())
        CollectHolders(child, file, leaving, found);
}

// The items seen naming file: those of the video areas under area's screen
// (or its topmost node without one).
QList<Holder> Holders(const Vl::VNode* area, const QString& file, const Leaving& leaving) {
    const Vl::VNode* root = area;
    while (root->parent())
        root = root->parent();
    QList<Holder> found;
    CollectHolders(root, file, leaving, &found);
    return found;
}

// A count of zero is stored by removing the key. The sync writes at once, so another settings
// object on the same file can read the new count.
void Store(QSettings* counts, const QString& file, int uses) {
    if (uses > 0)
        counts->setValue(Key(file), uses);
    else
        counts->remove(Key(file));
    counts->sync();
}

}  // namespace

int UseCount(QSettings* counts, const QString& file) {
    return file.isEmpty() ? 0 : qMax(counts->value(Key(file)).toInt(), 0);
}

QString UsedFile(const Vl::VNode* area, const Vl::VList::Item* item) {
    return OutputName(item->value(QStringLiteral("md5Value")), OutputSuffix(area),
                      area->GetAttributeToInt(QStringLiteral("width")),
                      area->GetAttributeToInt(QStringLiteral("height")));
}

// Calling this twice for one file counts once, because the mark already names it. An item whose
// area changed size gives up its old file first, so it never holds two uses.
void HoldUse(QSettings* counts, const Vl::VNode* area, Vl::VList::Item* item) {
    const QString file = UsedFile(area, item);
    const QString held = item->value(QLatin1String(kCountedFile));
    if (file.isEmpty() || held == file)
        return;
    if (!held.isEmpty())
        ReleaseUse(counts, area, item, nullptr);
    Store(counts, file, UseCount(counts, file) + 1);
    item->insert(QLatin1String(kCountedFile), file);
}

void ReleaseUse(QSettings* counts, const Vl::VNode* area, Vl::VList::Item* item, const Leaving& leaving) {
    const QString unused = GiveBackUse(counts, area, item, leaving);
    // A saved project may still name it: the host decides.
    if (!unused.isEmpty())
        Vl::Area::LeaveUnused(area, {Vl::VAppConfig::OutputDir() + unused}, Vl::Area::Files::kMadeAgain);
}

// The mark is removed first, whatever happens next. With a count of 3 it becomes 2 and nothing is
// freed. With a count of 1 and two other marked items the count is set to 2; with no other item at
// all the key goes and the file name is returned.
QString GiveBackUse(QSettings* counts, const Vl::VNode* area, Vl::VList::Item* item, const Leaving& leaving) {
    const QString held = item->take(QLatin1String(kCountedFile));
    const QString file = held.isEmpty() ? UsedFile(area, item) : held;
    const int uses = UseCount(counts, file);
    if (uses <= 0)
        return QString();
    if (uses > 1) {
        Store(counts, file, uses - 1);
        return QString();
    }
    // The last counted use. Items still seen naming the file keep it: the
    // marked ones hold the count again (an earlier deletion that was not
    // saved took theirs), the unmarked ones never had theirs counted.
    const auto others = [&](const Vl::VNode* a, const Vl::VList::Item* i) {
        return i == item || (leaving && leaving(a, i));
    };
    int marked = 0;
    int unmarked = 0;
    for (const Holder& holder : Holders(area, file, others))
        ++(holder.item->value(QLatin1String(kCountedFile)) == file ? marked : unmarked);
    Store(counts, file, marked);
    return marked == 0 && unmarked == 0 ? file : QString();
}

// With a count of 1, two marked items and one unmarked, the count is first raised to 2, and
// HoldUse then makes it 3. The unmarked ones are held only after the correction, or their uses
// could be lost in it.
void ClaimUses(QSettings* counts, const Vl::VNode* area, const QString& file) {
    if (file.isEmpty())
        return;
    int marked = 0;
    QList<Holder> unmarked;
    for (const Holder& holder : Holders(area, file, nullptr)) {
        if (holder.item->value(QLatin1String(kCountedFile)) == file)
            ++marked;
        else
            unmarked << holder;
    }
    if (marked > UseCount(counts, file))
        Store(counts, file, marked);
    for (const Holder& holder : unmarked)
        HoldUse(counts, holder.area, holder.item);
}

}  // namespace Videozone
}  // namespace Vl

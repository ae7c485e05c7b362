/*
 * Detects unsaved changes by comparing SHA-256 digests instead of keeping a second tree. Remember
 * stores a screen's digest under its pointer, and Modified walks the tree again on each call and
 * compares. AddNode feeds the hash depth first and in a fixed order, so equal content gives equal
 * digests.
 */
#include "savedstate.h"

#include <QCryptographicHash>
#include <QStringList>

#include <algorithm>

#include "vlist.h"
#include "vnode.h"

namespace {

const QString kSetNumber = QStringLiteral("ImageNo");

// Each text with its length: no two trees give the same stream.
void Add(QCryptographicHash* hash, const QString& text) {
    // The length keeps neighbours apart: "ab", "c" and "a", "bc" would otherwise hash alike.
    const int size = text.size();
    hash->addData(reinterpret_cast<const char*>(&size), sizeof size);
    hash->addData(reinterpret_cast<const char*>(text.constData()), size * int(sizeof(QChar)));
}

// What the screen file holds of node and its children, in file order:
// attributes sorted, lists and item keys sorted as the writer sorts them.
void AddNode(QCryptographicHash* hash, const Vl::VNode* node) {
    Add(hash, QStringLiteral("node %1 %2").arg(int(node->level())).arg(node->type()));
    const QMap<QString, QString>& attributes = node->attributes();
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        if (node->level() == Vl::EN_Area && it.key() == kSetNumber)
            continue;
        Add(hash, it.key());
        Add(hash, it.value());
    }
    QStringList names = node->lists().keys();
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        const Vl::VList* list = node->lists().value(name);
        if (!list)
            continue;
        Add(hash, QStringLiteral("list %1 %2 %3").arg(list->index()).arg(list->items()->size()).arg(name));
        for (const Vl::VList::Item* item : *list->items()) {
            QStringList keys = item->keys();
            std::sort(keys.begin(), keys.end());
            Add(hash, QStringLiteral("item %1").arg(keys.size()));
            for (const QString& key : keys) {
                Add(hash, key);
                Add(hash, item->value(key));
            }
        }
    }
    // The count shows where a node's children end, so a grandchild moved up to be its parent's
    // sibling changes the digest.
    Add(hash, QStringLiteral("children %1").arg(node->children().size()));
    for (const Vl::VNode* child : node->children())
        AddNode(hash, child);
}

}  // namespace

QByteArray VSavedState::Digest(Vl::VNode* screen) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    AddNode(&hash, screen);
    return hash.result();
}

void VSavedState::Remember(Vl::VNode* screen) {
    if (screen)
        saved_.insert(screen, Digest(screen));
}

// Only the pointer is used, not the tree behind it. An entry left behind would be compared with a
// new screen that gets the same address.
void VSavedState::Forget(Vl::VNode* screen) { saved_.remove(screen); }

bool VSavedState::Modified(Vl::VNode* screen) const {
    if (!screen)
        return false;
    const auto it = saved_.constFind(screen);
    // A screen that was never remembered counts as changed.
    return it == saved_.constEnd() || *it != Digest(screen);
}

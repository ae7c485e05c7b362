// Two node trees alike: kinds, children, attributes and the items of every
// list, except for the attribute keys a test names (a file's place on one
// PC, say), whose presence alone must agree.
#pragma once

#include "vlist.h"
#include "vnode.h"

#include <QSet>
#include <QStringList>

namespace VlTest {

// Walks both trees in step, depth first, and stops at the first difference. Each node is checked
// before its children: kind and child count, then attributes, then lists. On false, why holds a
// message that starts with the name attribute of the differing node from a; on true it is left
// untouched. Neither a, b nor why may be null.
inline bool SameTree(const Vl::VNode* a, const Vl::VNode* b, const QStringList& ignored, QString* why) {
    const QString name = a->GetAttribute(QStringLiteral("name"));
    if (a->level() != b->level() || a->type() != b->type() || a->children().size() != b->children().size()) {
        *why = name + QStringLiteral(": another kind of node, or other children");
        return false;
    }
    // Local copies, so removing the ignored keys leaves the nodes themselves unchanged.
    QMap<QString, QString> ka = a->attributes(), kb = b->attributes();
    for (const QString& key : ignored) {
        if (ka.contains(key) != kb.contains(key)) {
            *why = name + QStringLiteral(": ") + key + QStringLiteral(" on one side only");
            return false;
        }
        ka.remove(key);
        kb.remove(key);
    }
    for (auto it = ka.begin(); it != ka.end(); ++it)
        if (kb.value(it.key()) != it.value()) {
            *why = QStringLiteral("%1: %2 is \"%3\", then \"%4\"")
                       .arg(name, it.key(), it.value(), kb.value(it.key()));
            return false;
        }
    // Finds keys that only b has, which the loop over ka never visits.
    for (auto it = kb.begin(); it != kb.end(); ++it)
        if (!ka.contains(it.key())) {
            *why = name + QStringLiteral(": ") + it.key() + QStringLiteral(" on one side only");
            return false;
        }
    const QList<QString> la = a->lists().keys(), lb = b->lists().keys();
    // Compared as sets, so key order does not matter; equal sets also let GetList below look up
    // only names b has.
    if (QSet<QString>(la.begin(), la.end()) != QSet<QString>(lb.begin(), lb.end())) {
        *why = name + QStringLiteral(": other lists");
        return false;
    }
    for (auto it = a->lists().begin(); it != a->lists().end(); ++it) {
        const QList<Vl::VList::Item*>& ia = *it.value()->items();
        const QList<Vl::VList::Item*>& ib = *b->GetList(it.key())->items();
        bool same = ia.size() == ib.size();
        // Unequal sizes, say 2 and 3, start same as false, so no index runs past the shorter list.
        for (int i = 0; same && i < ia.size(); ++i)
            same = *ia.at(i) == *ib.at(i);
        if (!same) {
            *why = name + QStringLiteral(": the list ") + it.key() + QStringLiteral(" differs");
            return false;
        }
    }
    // Children pair up by position, so the same children in another order can differ.
    for (int i = 0; i < a->children().size(); ++i)
        if (!SameTree(a->children().at(i), b->children().at(i), ignored, why))
            return false;
    return true;
}

}  // namespace VlTest

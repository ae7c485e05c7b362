#include "savedstate.h"

#include <QCryptographicHash>

#include "vnode.h"
#include "vxmldataaccess.h"

QByteArray VSavedState::Digest(Vl::VNode* screen) {
    // The writer sorts attributes, lists and item keys: the same tree
    // gives the same bytes.
    QByteArray bytes;
    Vl::VXmlDataAccess().WriteNode(screen, bytes);
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

void VSavedState::Remember(Vl::VNode* screen) {
    if (screen)
        saved_.insert(screen, Digest(screen));
}

void VSavedState::Forget(Vl::VNode* screen) { saved_.remove(screen); }

bool VSavedState::Modified(Vl::VNode* screen) const {
    if (!screen)
        return false;
    const auto it = saved_.constFind(screen);
    return it == saved_.constEnd() || *it != Digest(screen);
}

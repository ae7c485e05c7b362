// Card paths ("/home/root/...") as files of the card root the player runs in.
#pragma once

#include "vl/card/cardroot.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace Vl {

// Folders handed out by the common library may already be resolved.
inline QString CardFile(const QString& path) {
    const QString root = QString::fromStdString(Card::VCardRoot::Root());
    const QString clean = QDir::cleanPath(path);
    if (root != QLatin1String("/") && clean.startsWith(root + QLatin1Char('/')))
        return clean;
    return QString::fromStdString(Card::VCardRoot::Path(clean.toStdString()));
}

inline bool CardFileExists(const QString& path) { return QFileInfo::exists(CardFile(path)); }

}  // namespace Vl

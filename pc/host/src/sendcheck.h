// What the card will not show of the screens about to be sent: areas of a
// kind the card has no plug-in for, pictures whose file is gone or is no
// picture, and programs the card skips because none of their areas shows.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace Vl {
class VNode;
}

namespace VSendCheck {

// One line per area or program the card will not show, "<where>: <why>",
// where being the names from the screen down ("Lobby / Program / Temp").
QStringList Unshown(const QList<Vl::VNode*>& screens);
// The warning made of those lines, ending with question.
QString WarningText(const QStringList& lines, const QString& question);

}  // namespace VSendCheck

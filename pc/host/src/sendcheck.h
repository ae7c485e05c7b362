// What the card will not show of the screens about to be sent: what each
// area's plug-in says of it (Vl::IPcNodePlugin::CardShowing: a kind the card
// has no plug-in for, a picture whose file is gone), and programs the card
// skips because none of their areas shows.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class VPluginRegistry;
namespace Vl {
class VNode;
}

namespace VSendCheck {

// One line per area or program the card will not show, "<where>: <why>",
// where being the names from the screen down ("Lobby / Program / Temp").
// An area of a kind without a plug-in in plugins counts as not shown.
QStringList Unshown(const VPluginRegistry* plugins, const QList<Vl::VNode*>& screens);
// The warning made of those lines, ending with question.
QString WarningText(const QStringList& lines, const QString& question);

}  // namespace VSendCheck

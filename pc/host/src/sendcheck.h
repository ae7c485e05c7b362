// What the card will not show of the screens about to be sent: what each
// area's plug-in says of it (Vl::IPcNodePlugin::CardShowing: a kind the card
// has no plug-in for, a picture whose file is gone), areas this PC has no
// plug-in for, and programs the card skips because none of their areas
// shows.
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
// An area of a kind without a plug-in in plugins counts as not shown, and
// its line says that the screen is not sent.
QStringList Unshown(const VPluginRegistry* plugins, const QList<Vl::VNode*>& screens);
// One line per area of screen that no plug-in in plugins makes, naming
// the plug-in file refused for its kind, if one was: the send would carry
// the area without its files.
QStringList Unmade(const VPluginRegistry* plugins, const Vl::VNode* screen);
// Why a card refuses the screen generated as screen (the tree written as
// its screen file of bytes), naming the area with the most pages; empty
// when the card reads a screen file that large.
QString TooLarge(const Vl::VNode* screen, qint64 bytes);
// The warning made of those lines, ending with question.
QString WarningText(const QStringList& lines, const QString& question);

}  // namespace VSendCheck

// The host's typed notices about the files areas name, for the area
// plug-ins. A deletion reaches every area below the node, whether its
// preview or panel was ever shown; the "DeleteNode" attribute reaches only
// those. A plug-in deletes no file an area named itself, whether the area
// goes or only stops using the file: it says which files are left unused,
// and the host decides; it deletes only those beside the saved project
// file that nothing there or open names (a change not saved frees nothing).
#pragma once

#include <QList>
#include <QStringList>

#include <functional>

class QObject;

namespace Vl {
class VNode;

namespace Area {

// The areas of kind at or below node, in tree order.
QList<VNode*> AreasOfKind(VNode* node, int kind);

// The files (full paths) one area names that go with it when nothing else
// names them.
using NamedFiles = std::function<QStringList(VNode* area)>;
// Gives back what the areas hold, still whole, and returns the files they
// leave unused.
using Release = std::function<QStringList(const QList<VNode*>& areas)>;

// While context lives: tells the host the files the areas of kind name,
// and, when a node goes, which of them its areas of that kind leave unused:
// those release returns, or without release every file they name.
void OnDeleting(QObject* context, int kind, NamedFiles named, Release release = nullptr);

// The area stays but no longer uses files it named (full paths): the host
// deletes them when nothing saved or open names them any more.
void LeaveUnused(const VNode* area, const QStringList& files);

}  // namespace Area
}  // namespace Vl

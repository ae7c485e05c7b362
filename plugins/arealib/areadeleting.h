// The host's typed notices about the files areas name, for the area
// plug-ins. A deletion reaches every area below the node, whether its
// preview or panel was ever shown; the "DeleteNode" attribute reaches only
// those. A plug-in deletes no file an area named itself, whether the area
// goes or only stops using the file: it says which files are left unused,
// and of what kind they are, and the host decides when they go.
#pragma once

#include <QList>
#include <QStringList>

#include <functional>

class QObject;

namespace Vl {
class VNode;

namespace Area {

// What a lost file costs: the user's work (a text's document), or nothing
// but time, since every send and USB export makes a missing one again
// (converted videos, sheet pages, glyph images).
enum class Files { kWork, kMadeAgain };

// The areas of kind at or below node, in tree order.
QList<VNode*> AreasOfKind(VNode* node, int kind);

// The files (full paths) one area names that go with it when nothing else
// names them.
using NamedFiles = std::function<QStringList(VNode* area)>;
// Gives back what the areas hold, still whole, and returns the files they
// leave unused.
using Release = std::function<QStringList(const QList<VNode*>& areas)>;

// While context lives: tells the host the files the areas of kind name and
// whether a send makes them again, and, when a node goes, which of them its
// areas of that kind leave unused: those release returns, or without
// release every file they name.
void OnDeleting(QObject* context, int kind, Files files, NamedFiles named, Release release = nullptr);

// The area stays but no longer uses files it named (full paths), of one
// kind: the host decides when they go.
void LeaveUnused(const VNode* area, const QStringList& files, Files kind);

}  // namespace Area
}  // namespace Vl

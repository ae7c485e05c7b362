// The host's typed notice that a node is about to be deleted, for the area
// plug-ins. It reaches every area below the node, whether its preview or
// panel was ever shown; the "DeleteNode" attribute reaches only those.
#pragma once

#include <QList>

#include <functional>

class QObject;

namespace Vl {
class VNode;

namespace Area {

// The areas of kind at or below node, in tree order.
QList<VNode*> AreasOfKind(VNode* node, int kind);

// Calls drop with the areas of kind that go with each node the host is
// about to delete (not at all when none of that kind goes), while context
// lives. The areas are still whole when drop runs.
void OnDeleting(QObject* context, int kind, std::function<void(const QList<VNode*>& areas)> drop);

}  // namespace Area
}  // namespace Vl

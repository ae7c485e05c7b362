#include "areadeleting.h"

#include "vnode.h"
#include "vnotify.h"

namespace Vl {
namespace Area {

QList<VNode*> AreasOfKind(VNode* node, int kind) {
    QList<VNode*> areas;
    if (!node)
        return areas;
    if (node->level() == EN_Area && node->type() == kind)
        areas << node;
    for (VNode* child : node->children())
        areas << AreasOfKind(child, kind);
    return areas;
}

void OnDeleting(QObject* context, int kind, std::function<void(const QList<VNode*>& areas)> drop) {
    QObject::connect(VNotify::instance(), &VNotify::DeletingNode, context,
                     [kind, drop = std::move(drop)](VNode* node) {
                         const QList<VNode*> areas = AreasOfKind(node, kind);
                         if (!areas.isEmpty())
                             drop(areas);
                     });
}

}  // namespace Area
}  // namespace Vl

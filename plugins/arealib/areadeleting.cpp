/*
 * Answers the host's notices about files by collecting the areas of one kind under a node and
 * appending the names they give to the list the signal carries. OnDeleting makes the connections
 * with context as receiver, so they end when it is destroyed. LeaveUnused goes the other way and
 * emits a notice for an area that stays.
 */
#include "areadeleting.h"

#include "vnode.h"
#include "vnotify.h"

namespace Vl {
namespace Area {

QList<VNode*> AreasOfKind(VNode* node, int kind) {
    QList<VNode*> areas;
    if (!node)
        return areas;
    // A match does not end the search: its children are walked too, after it.
    if (node->level() == EN_Area && node->type() == kind)
        areas << node;
    for (VNode* child : node->children())
        areas << AreasOfKind(child, kind);
    return areas;
}

void OnDeleting(QObject* context, int kind, Files files, NamedFiles named, Release release) {
    const auto name = [kind, named](VNode* node, QStringList* out) {
        for (VNode* area : AreasOfKind(node, kind))
            *out << named(area);
    };
    QObject::connect(VNotify::instance(), &VNotify::NamingFiles, context, name);
    // Files of kind kWork are reported through NamingFiles alone.
    if (files == Files::kMadeAgain)
        QObject::connect(VNotify::instance(), &VNotify::MadeAgain, context, name);
    QObject::connect(VNotify::instance(), &VNotify::DeletingNode, context,
                     [kind, named, release = std::move(release)](VNode* node, QStringList* freed) {
                         const QList<VNode*> areas = AreasOfKind(node, kind);
                         // Release is never called with an empty list.
                         if (areas.isEmpty())
                             return;
                         // Release replaces named here and gets all the areas in one call.
                         if (release) {
                             *freed << release(areas);
                             return;
                         }
                         for (VNode* area : areas)
                             *freed << named(area);
                     });
}

void LeaveUnused(const VNode* area, const QStringList& files, Files kind) {
    if (area && !files.isEmpty())
        emit VNotify::instance()->FilesUnused(area, files, kind == Files::kMadeAgain);
}

}  // namespace Area
}  // namespace Vl

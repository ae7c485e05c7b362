#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QString>

#include <atomic>

#include "vdata.h"
#include "vlist.h"

namespace Vl {

// A node of a screen tree: screen, program or area. A node owns its
// children and lists. Its destructor does not detach it from its parent:
// take a node out of its parent (RemoveChild) before deleting it alone.
class VL_DATAMODEL_EXPORT VNode : public VData {
    Q_OBJECT

public:
    VNode(VLevel level, int type);
    ~VNode() override;

    int id() const { return id_; }
    VNode* parent() const { return parent_; }
    const QList<VNode*>& children() const { return children_; }
    QString name() const;

    void AddChild(VNode* child);
    // index <= 0 inserts first, index >= count appends.
    void InsertChild(int index, VNode* child);
    // Takes `child` out of the children (not deleted); false when it is not one.
    bool RemoveChild(VNode* child);

    // The node itself or the ancestor `level() - level` steps up; null when
    // the node's level is above `level` or the chain ends early.
    VNode* GetRelationNode(VLevel level);

    // Run-time facts that are never saved and never signalled.
    QString GetShadowAttribute(const QString& name) const;
    void SetShadowAttribute(const QString& name, const QString& value);

    // Marks the screen holding this node as changed: its shadow attribute
    // "dirty" becomes "1" (the host clears it once it has saved).
    void SetScreenDirty(const QString& reason);

    // The registered icon of this kind, else the application's picture for
    // the level (":/images/screen.png", ...), else a null icon.
    QIcon icon() const;

    static int TypeCode(VLevel level, int type);
    static VLevel ChildLevel(VLevel level);
    static VLevel ParentLevel(VLevel level);
    static void RegisterIcon(VLevel level, int type, const QIcon& icon);

private:
    static std::atomic<int> id_count_;
    static QMap<int, QIcon>& icons_();

    int id_;
    VNode* parent_;
    QList<VNode*> children_;
    QHash<QString, QString> shadow_attributes_;
};

}  // namespace Vl

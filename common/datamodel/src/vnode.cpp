/*
 * Links nodes into a tree through a child list and a parent pointer, which the child methods
 * update together. Lookups such as SetScreenDirty climb the parent pointers, while deletion runs
 * down the child lists. Icons are kept in one registry shared by all nodes, keyed by level and
 * type.
 */
#include "vnode.h"

#include <QGuiApplication>

namespace Vl {

std::atomic<int> VNode::id_count_{0};

QMap<int, QIcon>& VNode::icons_() {
    // Built on first use, so an icon can be registered even while other static objects are still
    // being initialised.
    static QMap<int, QIcon> registry;
    return registry;
}

VNode::VNode(VLevel level, int type) : VData(level, type), id_(id_count_.fetch_add(1)), parent_(nullptr) {}

VNode::~VNode() {
    // A child's destructor leaves this list alone, so it does not change during the loop. The
    // node's own lists are freed afterwards by the VData destructor.
    for (VNode* child : children_)
        delete child;
    children_.clear();
}

QString VNode::name() const { return GetAttribute(QStringLiteral("name")); }

// The child must not still be among another node's children, since both would then delete it.
void VNode::AddChild(VNode* child) {
    children_.append(child);
    child->parent_ = this;
}

void VNode::InsertChild(int index, VNode* child) {
    if (index < 0)
        index = 0;
    if (index > children_.size())
        index = children_.size();
    children_.insert(index, child);
    child->parent_ = this;
}

bool VNode::RemoveChild(VNode* child) {
    if (!children_.removeOne(child))
        return false;
    child->parent_ = nullptr;
    return true;
}

VNode* VNode::GetRelationNode(VLevel level) {
    // A level can be any int, so the difference is taken in a wider type that cannot overflow.
    // From an area (3) to its screen (1) it is two steps.
    const long long own = this->level();
    if (own < level)
        return nullptr;
    VNode* node = this;
    for (long long steps = own - level; steps > 0; --steps) {
        node = node->parent_;
        if (!node)
            return nullptr;
    }
    return node;
}

QString VNode::GetShadowAttribute(const QString& name) const {
    if (name.isEmpty())
        return QString();
    return shadow_attributes_.value(name);
}

void VNode::SetShadowAttribute(const QString& name, const QString& value) {
    if (name.isEmpty())
        return;
    shadow_attributes_.insert(name, value);
}

void VNode::SetScreenDirty(const QString& /*reason*/) {
    VNode* screen = GetRelationNode(EN_Screen);
    if (screen)
        screen->SetShadowAttribute(QStringLiteral("dirty"), QStringLiteral("1"));
}

QIcon VNode::icon() const {
    // The registry comes first, so a registered icon overrides the built-in picture and needs no
    // GUI application.
    const auto it = icons_().constFind(TypeCode(level(), type()));
    if (it != icons_().constEnd())
        return it.value();
    // Pictures can only be loaded inside a GUI application.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QIcon();
    switch (level()) {
    case EN_Screen:
        return QIcon(QStringLiteral(":/images/screen.png"));
    case EN_Program:
        return QIcon(QStringLiteral(":/images/program.png"));
    case EN_Area:
        return QIcon(QStringLiteral(":/images/area.png"));
    }
    return QIcon();
}

int VNode::TypeCode(VLevel level, int type) {
    // The level takes the low four bits and the type the bits above: level 3 with type 8 gives 3 +
    // 128 = 131. The unsigned casts keep the shift well defined for negative types.
    return static_cast<int>((static_cast<unsigned>(level) & 0xFu) | (static_cast<unsigned>(type) << 4));
}

VLevel VNode::ChildLevel(VLevel level) { return static_cast<VLevel>(level + 1); }

VLevel VNode::ParentLevel(VLevel level) {
    return level == 0 ? static_cast<VLevel>(4) : static_cast<VLevel>(level - 1);
}

void VNode::RegisterIcon(VLevel level, int type, const QIcon& icon) {
    if (icon.isNull())
        return;
    icons_().insert(TypeCode(level, type), icon);
}

}  // namespace Vl

/*
 * Reads, fits and writes an area's rectangle under the keys of its kind. The Fit functions hold
 * the arithmetic for one side, and Fitted and Rescaled apply it to a panel's edit and to a change
 * of screen size. RescaleAreas works out the factors, walks the tree, and writes each area through
 * WriteGeometry inside a RescaleScope, so listeners told of the new values can ask Rescaling().
 */
#include "areageometry.h"

#include <QDebug>
#include <QSignalBlocker>

#include "vnode.h"

namespace Vl {
namespace Area {

namespace {
// A count, not a flag, so that nested scopes keep Rescaling() true until the outermost one ends.
int g_rescaling = 0;
}

QRect GeometryOf(const Vl::VData* area) {
    const GeometryKeys& keys = KeysOf(area->type());
    return QRect(area->GetAttributeToInt(keys.x), area->GetAttributeToInt(keys.y),
                 area->GetAttributeToInt(keys.width), area->GetAttributeToInt(keys.height));
}

void WriteAtOnce(Vl::VData* node, const QList<KeyValue>& values) {
    QStringList told;
    {
        // Silences the node only to the end of this block; the notices below must come after it or
        // they would be lost.
        const QSignalBlocker quiet(node);
        for (const KeyValue& v : values) {
            const QString value = QString::number(v.value);
            // Compared before the value is stored, since afterwards nothing would differ. A key
            // the node does not hold yet counts as changed even if reading it already gives the
            // same text.
            if (v.force || node->GetAttribute(v.key) != value || !node->HaveAttribute(v.key))
                told << v.key;
            node->SetAttribute(v.key, value, false);
        }
    }
    for (const QString& key : told)
        emit node->AttributeChanged(key);
}

void WriteGeometry(Vl::VData* area, const QRect& geometry, bool force) {
    const GeometryKeys& keys = KeysOf(area->type());
    WriteAtOnce(area, {{keys.x, geometry.x(), force},
                       {keys.y, geometry.y(), force},
                       {keys.width, geometry.width(), force},
                       {keys.height, geometry.height(), force}});
}

QSize ScreenOf(Vl::VNode* node) {
    Vl::VNode* screen = node ? node->GetRelationNode(Vl::EN_Screen) : nullptr;
    // A default QSize is -1 by -1, which isValid() rejects; a stored size of 0 by 0 would still
    // count as valid.
    if (!screen)
        return QSize();
    return QSize(screen->GetAttributeToInt(QStringLiteral("width")),
                 screen->GetAttributeToInt(QStringLiteral("height")));
}

// Start 300 and size 200 in an extent of 400 end at 500, so the start becomes 200.
int FitStart(int start, int size, int extent) { return start + size > extent ? extent - size : start; }

// The same numbers keep start 300 and cut the size to 100.
int FitSize(int start, int size, int extent) { return start + size > extent ? extent - start : size; }

int Fitted(Edit edit, const QRect& area, const QSize& screen) {
    if (!screen.isValid())
        return edit == kEditX       ? area.x()
               : edit == kEditY     ? area.y()
               : edit == kEditWidth ? area.width()
                                    : area.height();
    switch (edit) {
    case kEditX:
        return FitStart(area.x(), area.width(), screen.width());
    case kEditY:
        return FitStart(area.y(), area.height(), screen.height());
    case kEditWidth:
        return FitSize(area.x(), area.width(), screen.width());
    case kEditHeight:
        // Height is handled by the return after the switch, so every path returns a value.
        break;
    }
    return FitSize(area.y(), area.height(), screen.height());
}

bool EndsShort(Edit edit, const QRect& area, const QSize& screen) {
    if (!screen.isValid())
        return true;
    // The comparison is strict: x 200 and width 200 on a screen 400 wide touch the edge and give
    // false.
    if (edit == kEditX || edit == kEditWidth)
        return area.x() + area.width() < screen.width();
    return area.y() + area.height() < screen.height();
}

void CapSizeToScreen(Vl::VNode* area) {
    const QSize screen = ScreenOf(area);
    if (!screen.isValid())
        return;
    const GeometryKeys& keys = KeysOf(area->type());
    // Only the size is compared, not the position: x 300 and width 200 on a screen 400 wide stay
    // as they are.
    if (area->GetAttributeToInt(keys.width) > screen.width())
        area->SetAttribute(keys.width, screen.width(), false);
    if (area->GetAttributeToInt(keys.height) > screen.height())
        area->SetAttribute(keys.height, screen.height(), false);
}

QRect Rescaled(const QRect& area, double fx, double fy, const QSize& screen) {
    // Sizes come first because the starts are fitted against the scaled sizes. At fx 0.5, x 301
    // and width 201 become 150 and 100.
    const int w = qMax(kMinimumSize, int(area.width() * fx));
    const int h = qMax(kMinimumSize, int(area.height() * fy));
    return QRect(FitStart(int(area.x() * fx), w, screen.width()),
                 FitStart(int(area.y() * fy), h, screen.height()), w, h);
}

bool Rescaling() { return g_rescaling > 0; }

RescaleScope::RescaleScope() { ++g_rescaling; }

RescaleScope::~RescaleScope() { --g_rescaling; }

namespace {

void Walk(Vl::VNode* parent, int kind, const std::function<void(Vl::VNode*)>& visit) {
    for (Vl::VNode* child : parent->children()) {
        // A node with children is only descended into, never visited; the level and kind are
        // tested on leaves alone.
        if (!child->children().isEmpty())
            Walk(child, kind, visit);
        else if (child->level() == Vl::EN_Area && child->type() == kind)
            visit(child);
    }
}

}  // namespace

void ForEachArea(Vl::VNode* root, int kind, const std::function<void(Vl::VNode*)>& visit) {
    if (!root)
        return;
    // Walk looks at the children of the node it is given, so starting it on root's children leaves
    // those out of the visits.
    for (Vl::VNode* child : root->children())
        Walk(child, kind, visit);
}

bool ScaleFactors(const QSize& old_screen, const QSize& new_screen, double* fx, double* fy) {
    // On failure the factors are left unwritten. The casts below keep the fraction: 400 to 300
    // gives 0.75, where integer division would give 0.
    if (old_screen.width() <= 0 || old_screen.height() <= 0) {
        qDebug() << "!!!ERROR screen_old_size = " << old_screen;
        return false;
    }
    *fx = double(new_screen.width()) / old_screen.width();
    *fy = double(new_screen.height()) / old_screen.height();
    return true;
}

void RescaleAreas(const QSize& old_screen, const QSize& new_screen, Vl::VNode* root, int kind) {
    double fx = 0, fy = 0;
    if (!root || !ScaleFactors(old_screen, new_screen, &fx, &fy))
        return;
    ForEachArea(root, kind, [&](Vl::VNode* area) {
        // Must be a named object to last until WriteGeometry has sent its notices; a temporary
        // would end the scope at once.
        const RescaleScope scope;
        WriteGeometry(area, Rescaled(GeometryOf(area), fx, fy, new_screen));
    });
}

}  // namespace Area
}  // namespace Vl

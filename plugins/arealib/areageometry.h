// An area's place on its screen: the screen that bounds it, keeping it
// inside that screen, and the rescale that follows a change of the screen's
// size. The keys it is stored under are the screen file's (areanumbers.h).
#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

#include "areanumbers.h"

namespace Vl {
class VData;
class VNode;

namespace Area {

// The area's stored geometry under the kind's keys.
QRect GeometryOf(const Vl::VData* area);

// Values written to a node in one step: every value is stored before the
// first listener hears of any, so none sees a new place beside an old size.
// Each key is told of when its value changed, or always when forced.
struct KeyValue {
    QString key;
    int value;
    bool force;
};
void WriteAtOnce(Vl::VData* node, const QList<KeyValue>& values);
// x, y, width and height under the kind's keys, in one step.
void WriteGeometry(Vl::VData* area, const QRect& geometry, bool force = false);

// The size of the screen above node; invalid when there is none.
QSize ScreenOf(Vl::VNode* node);

// A start that keeps [start, start + size) within extent: moved back when
// the end would pass it.
int FitStart(int start, int size, int extent);
// A size that keeps [start, start + size) within extent.
int FitSize(int start, int size, int extent);

// Which of an area's values a panel is editing.
enum Edit { kEditX, kEditY, kEditWidth, kEditHeight };
// The edited value of area that keeps it inside screen: a start moved back,
// a size cut; unchanged without a screen (invalid size).
int Fitted(Edit edit, const QRect& area, const QSize& screen);
// Whether the area's edge on the edited side ends short of the screen's
// (true without a screen).
bool EndsShort(Edit edit, const QRect& area, const QSize& screen);
// Cuts an area's stored width and height to its screen's (a panel does it
// when it binds the area); without a screen nothing changes.
void CapSizeToScreen(Vl::VNode* area);

// The rescale rule: sizes scaled and truncated, at least kMinimumSize;
// positions scaled and truncated, then moved back inside the new screen.
QRect Rescaled(const QRect& area, double fx, double fy, const QSize& screen);

// True while a rescale writes an area's geometry. Panels do not clamp what
// they are told then: the screen is already the new one while the area's
// other keys are still the old ones.
bool Rescaling();

class RescaleScope {
public:
    RescaleScope();
    ~RescaleScope();
    RescaleScope(const RescaleScope&) = delete;
    RescaleScope& operator=(const RescaleScope&) = delete;
};

// Calls visit for each area of kind below root's children (root itself and
// its direct children are not areas), depth first, in order.
void ForEachArea(Vl::VNode* root, int kind, const std::function<void(Vl::VNode*)>& visit);

// The factors from old_screen to new_screen; false (with a debug line) when
// the old size has no width or height to scale from.
bool ScaleFactors(const QSize& old_screen, const QSize& new_screen, double* fx, double* fy);

// Rescales every area of kind below root by the rule above.
void RescaleAreas(const QSize& old_screen, const QSize& new_screen, Vl::VNode* root, int kind);

}  // namespace Area
}  // namespace Vl

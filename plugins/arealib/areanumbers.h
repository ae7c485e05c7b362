// The numbers an area's keys may hold: its place and size on its screen,
// its opacity, its effects and times, and what each kind's panel offers.
// A value outside them comes from a file edited by hand or by another
// tool; the card would get it as it stands and show the area wrong or not
// at all.
#pragma once

#include <QSize>
#include <QStringList>

namespace Vl {
class VNode;

namespace Area {

// One line for each value of area that is not a whole number in its range,
// naming the key and the value ("Height 4294967360 is not allowed; it must
// be from 8 to 512 (no card drives a screen over 512 high)"); a list item's
// line begins with the item ("picture 2 (sky.jpg): ..."). Keys the area does
// not hold are not checked: the plug-in reads its default for them. largest
// is the size of the largest screen a card drives.
QStringList NumberFaults(const Vl::VNode* area, const QSize& largest);

}  // namespace Area
}  // namespace Vl

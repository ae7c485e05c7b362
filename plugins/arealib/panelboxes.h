// The settings widgets' colour box and slider spin box as the PC's panels
// use them, so that every panel shows a colour and picks a number alike.
#pragma once

#include <QColor>

class QAbstractButton;
class VSpinBox;

namespace Vl {

class VColorBox;

namespace Area {

// Makes box a percentage from 0 to 100. Its pop-up slider announces its
// value (ValueChanged); a typed value is announced once typing is done.
void MakePercentBox(VSpinBox* box);

// Shows colour on button through a colour box laid over its face; the
// button still takes the clicks that pick a colour. Returns the box.
VColorBox* ShowColor(QAbstractButton* button, const QColor& colour);

}  // namespace Area
}  // namespace Vl

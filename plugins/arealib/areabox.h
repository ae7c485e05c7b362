// The area box of the PC's panels, which edits an area's place, size and
// opacity.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>

#include <functional>

#include "areageometry.h"
#include "areaspin.h"
#include "vspinbox.h"

namespace Vl {
namespace Area {

// The area box: X, Y, width and height boxes and the opacity box. Captions are the panel's to set; the
// panel's form names the box.
class AreaBox : public QGroupBox {
public:
    // Picture and text panels: position on the first row, size on the
    // second, the opacity caption and box below. Sensor panels: one row
    // for each box, then the opacity. Each keeps the names its controls
    // have always had.
    enum Style { kPositionRows, kOneBoxARow };

    // A box with position rows; Designer forms set the style with
    // setArrangement.
    explicit AreaBox(QWidget* parent = nullptr);
    void setArrangement(Style style);

    QLabel* x_label;
    QLabel* y_label;
    QLabel* width_label;
    QLabel* height_label;
    QLabel* alpha_label;
    Vl::VCheckedSpinBox* x;
    Vl::VCheckedSpinBox* y;
    Vl::VCheckedSpinBox* width;
    Vl::VCheckedSpinBox* height;
    // The opacity in percent: typed, or picked on the slider it pops up.
    VSpinBox* alpha;

    // Sets the title and captions through the panel's translation.
    void Translate(const std::function<QString(const char*)>& tr);
    // A typed place or size that would take the area past an edge of the
    // screen (as screen() gives it when the edit ends) is refused.
    void KeepOnScreen(const std::function<QSize()>& screen);
    // Keeps the area the boxes show inside screen: the edited box (a start
    // moved back, a size cut) takes the value that fits, which is returned.
    int Fit(Edit edit, const QSize& screen);
};

}  // namespace Area
}  // namespace Vl

// Widgets of the area panels: named controls, and the area box that edits an
// area's place, size and opacity.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QString>

#include <functional>

#include "areageometry.h"

namespace Vl {
namespace Area {

// A new widget of type T with the object name (tests and translations find
// controls by it).
template <typename T, typename... Args>
T* Named(const char* name, Args&&... args) {
    auto* widget = new T(std::forward<Args>(args)...);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// An editable box (a font box) narrower than its text shows the text's
// start, as a plain box does, instead of its end; while the user types in
// it, the cursor stays where it is.
void ShowTextFromStart(QComboBox* box);

// A spin box from low to high showing value; a typed value out of range is
// corrected to the nearest allowed one.
QSpinBox* NamedSpinBox(const char* name, int low, int high, int value);

// The area box: X, Y, width and height boxes and the opacity slider with
// the percentage beside it. Captions are the panel's to set; the panel's
// form names the box.
class AreaBox : public QGroupBox {
public:
    // Picture and text panels: position on the first row, size on the
    // second, the opacity caption and slider below. Sensor panels: one row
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
    QSpinBox* x;
    QSpinBox* y;
    QSpinBox* width;
    QSpinBox* height;
    QSlider* alpha;
    // The opacity as "n%".
    QLabel* alpha_tips;

    // Sets the title and captions through the panel's translation.
    void Translate(const std::function<QString(const char*)>& tr);
    // Keeps the area the boxes show inside screen: the edited box (a start
    // moved back, a size cut) takes the value that fits, which is returned.
    int Fit(Edit edit, const QSize& screen);
};

}  // namespace Area
}  // namespace Vl

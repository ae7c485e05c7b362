/*
 * Builds one set of labels and spin boxes for an area, then renames and places the same controls
 * for either arrangement. The constructor creates them without a parent and ends in
 * setArrangement, whose grid gives them one, so pointers that callers hold stay good when the
 * style changes. KeepOnScreen hands the four geometry boxes to the shared bounds code, while Fit
 * reads them back as a rectangle and corrects one.
 */
#include "areabox.h"

#include <QGridLayout>

#include "panelboxes.h"

namespace Vl {
namespace Area {

AreaBox::AreaBox(QWidget* parent) : QGroupBox(parent) {
    x_label = new QLabel;
    y_label = new QLabel;
    width_label = new QLabel;
    height_label = new QLabel;
    alpha_label = new QLabel;
    // The names stay empty here because setArrangement names every control.
    x = NamedSpinBox("", 0, 9999, 0);
    y = NamedSpinBox("", 0, 9999, 0);
    width = NamedSpinBox("", 8, 9999, 50);
    height = NamedSpinBox("", 8, 9999, 50);
    alpha = new VSpinBox(nullptr);
    MakePercentBox(alpha);
    setArrangement(kPositionRows);
}

void AreaBox::setArrangement(Style style) {
    const bool rows = style == kPositionRows;
    const char* const row_names[] = {"label", "label_2", "label_3", "label_4", "label_5",
                                     "X",     "Y",       "Width",   "Height",  "Alpha"};
    const char* const column_names[] = {
        "label_x",   "label_y",   "label_width", "label_height", "label_Trans",
        "spinBox_x", "spinBox_y", "spinBox_w",   "spinBox_h",    "horizontalSlider_transparency"};
    // Paired by index with both name tables, labels first and then boxes, so a control added here
    // needs a name at the same index in each table and a higher loop count.
    QWidget* const named[] = {x_label, y_label, width_label, height_label, alpha_label,
                              x,       y,       width,       height,       alpha};
    for (int i = 0; i < 10; ++i)
        named[i]->setObjectName(QLatin1String(rows ? row_names[i] : column_names[i]));

    // The controls stay; only their places change.
    delete layout();
    // A widget takes a new layout only when it has none, hence the delete first; on the first call
    // layout() is null and the delete does nothing.
    auto* grid = new QGridLayout(this);
    if (rows) {
        grid->addWidget(x_label, 0, 0);
        grid->addWidget(x, 0, 1);
        grid->addWidget(y_label, 0, 2);
        grid->addWidget(y, 0, 3);
        grid->addWidget(width_label, 1, 0);
        grid->addWidget(width, 1, 1);
        grid->addWidget(height_label, 1, 2);
        grid->addWidget(height, 1, 3);
        grid->addWidget(alpha_label, 2, 0, 1, 4);
        grid->addWidget(alpha, 3, 0, 1, 4);
        // Row 4 is empty and takes the spare height, which keeps the used rows together at the
        // top.
        grid->setRowStretch(4, 1);
        return;
    }
    QLabel* labels[] = {x_label, y_label, width_label, height_label};
    QSpinBox* boxes[] = {x, y, width, height};
    for (int row = 0; row < 4; ++row) {
        grid->addWidget(labels[row], row, 0);
        grid->addWidget(boxes[row], row, 1, 1, 2);
    }
    grid->addWidget(alpha_label, 4, 0, 1, 3);
    grid->addWidget(alpha, 5, 0, 1, 3);
    grid->setRowStretch(6, 1);
}

void AreaBox::KeepOnScreen(const std::function<QSize()>& screen) {
    // Qualified because the member of the same name hides the free function.
    Vl::Area::KeepOnScreen({x, y, width, height}, screen);
}

void AreaBox::Translate(const std::function<QString(const char*)>& tr) {
    setTitle(tr("Area"));
    x_label->setText(tr("X"));
    y_label->setText(tr("Y"));
    width_label->setText(tr("Width"));
    height_label->setText(tr("Height"));
    alpha_label->setText(tr("Transparency"));
    alpha->set_label(tr("Transparency"));
}

int AreaBox::Fit(Edit edit, const QSize& screen) {
    const QRect area(x->value(), y->value(), width->value(), height->value());
    const int value = Fitted(edit, area, screen);
    // Indexed by edit, so the order must stay that of the Edit enum. With x 300, width 200 and a
    // screen 400 wide, kEditX sets the x box to 200.
    QSpinBox* const boxes[] = {x, y, width, height};
    boxes[edit]->setValue(value);
    return value;
}

}  // namespace Area
}  // namespace Vl

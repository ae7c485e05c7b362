#include "areaform.h"

#include <QGridLayout>

namespace Vl {
namespace Area {

QSpinBox* NamedSpinBox(const char* name, int low, int high, int value, bool correct_to_nearest) {
    auto* box = Named<QSpinBox>(name);
    box->setRange(low, high);
    box->setValue(value);
    if (correct_to_nearest)
        box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return box;
}

AreaBox::AreaBox(Style style, QWidget* parent) : QGroupBox(parent) {
    const bool rows = style == kPositionRows;
    // The two styles' object names, as the forms have always had them.
    setObjectName(QLatin1String(rows ? "groupBox" : "groupBox_Area"));
    x_label = Named<QLabel>(rows ? "label" : "label_x");
    y_label = Named<QLabel>(rows ? "label_2" : "label_y");
    width_label = Named<QLabel>(rows ? "label_3" : "label_width");
    height_label = Named<QLabel>(rows ? "label_4" : "label_height");
    alpha_label = Named<QLabel>(rows ? "label_5" : "label_Trans");
    x = NamedSpinBox(rows ? "X" : "spinBox_x", 0, 9999, 0);
    y = NamedSpinBox(rows ? "Y" : "spinBox_y", 0, 9999, 0);
    width = NamedSpinBox(rows ? "Width" : "spinBox_w", 8, 9999, 50);
    height = NamedSpinBox(rows ? "Height" : "spinBox_h", 8, 9999, 50);
    alpha = Named<QSlider>(rows ? "Alpha" : "horizontalSlider_transparency", Qt::Horizontal);
    alpha->setRange(0, 100);
    alpha_tips = Named<QLabel>(rows ? "AlphaTips" : "label_transparency");
    alpha_tips->setText(QStringLiteral("100%"));
    alpha_tips->setMinimumWidth(30);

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
        grid->addWidget(alpha, 3, 0, 1, 3);
        grid->addWidget(alpha_tips, 3, 3);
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
    grid->addWidget(alpha, 5, 0, 1, 2);
    grid->addWidget(alpha_tips, 5, 2);
    grid->setRowStretch(6, 1);
}

void AreaBox::Translate(const std::function<QString(const char*)>& tr) {
    setTitle(tr("Area"));
    x_label->setText(tr("X"));
    y_label->setText(tr("Y"));
    width_label->setText(tr("Width"));
    height_label->setText(tr("Height"));
    alpha_label->setText(tr("Transparency"));
}

int AreaBox::Fit(Edit edit, const QSize& screen) {
    const QRect area(x->value(), y->value(), width->value(), height->value());
    const int value = Fitted(edit, area, screen);
    QSpinBox* const boxes[] = {x, y, width, height};
    boxes[edit]->setValue(value);
    return value;
}

}  // namespace Area
}  // namespace Vl

/*
 * Builds the spreadsheet panel's controls in three group boxes stacked from top to bottom: area,
 * file and effects. setupUi creates each control under its group box, so Qt's parent ownership
 * frees it, places it in that group's grid and ends with retranslateUi, which sets captions only
 * and can run again when the language changes. The member pointers hold nothing usable until
 * setupUi has run, so it has to come first. No signals are connected here, and the combo boxes are
 * left empty.
 */
#include "excelcontrolform.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "panelboxes.h"
#include "areaspin.h"
#include "vtranslation.h"

namespace Vl {
namespace VSheetzone {

namespace {

// The object name passed in matches the member's name in the calls below; findChild and style
// sheets select widgets by it.
template <typename T>
T* Make(QWidget* parent, const char* name) {
    auto* widget = new T(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The parent is set after the box is made, and from then on the parent deletes it.
Vl::VCheckedSpinBox* Spin(QWidget* parent, const char* name, int low, int high, int value) {
    auto* box = Vl::Area::NamedSpinBox(name, low, high, value);
    box->setParent(parent);
    return box;
}

}  // namespace

void ExcelControlForm::setupUi(QWidget* panel) {
    panel->setObjectName(QStringLiteral("ExcelControlwidget"));
    auto* top = new QVBoxLayout(panel);

    groupBox_Area = Make<QGroupBox>(panel, "groupBox_Area");
    auto* area = new QGridLayout(groupBox_Area);
    label_x = Make<QLabel>(groupBox_Area, "label_x");
    spinBox_x = Spin(groupBox_Area, "spinBox_x", 0, 9999, 0);
    label_y = Make<QLabel>(groupBox_Area, "label_y");
    spinBox_y = Spin(groupBox_Area, "spinBox_y", 0, 9999, 0);
    label_width = Make<QLabel>(groupBox_Area, "label_width");
    // Width and height start at 8, so an area without size cannot be entered, while x and y may be
    // 0.
    spinBox_w = Spin(groupBox_Area, "spinBox_w", 8, 9999, 50);
    label_height = Make<QLabel>(groupBox_Area, "label_height");
    spinBox_h = Spin(groupBox_Area, "spinBox_h", 8, 9999, 50);
    label_Trans = Make<QLabel>(groupBox_Area, "label_Trans");
    horizontalSlider_transparency = Make<VSpinBox>(groupBox_Area, "horizontalSlider_transparency");
    Vl::Area::MakePercentBox(horizontalSlider_transparency);
    area->addWidget(label_x, 0, 0);
    area->addWidget(spinBox_x, 0, 1);
    area->addWidget(label_y, 0, 2);
    area->addWidget(spinBox_y, 0, 3);
    area->addWidget(label_width, 1, 0);
    area->addWidget(spinBox_w, 1, 1);
    area->addWidget(label_height, 1, 2);
    area->addWidget(spinBox_h, 1, 3);
    area->addWidget(label_Trans, 2, 0);
    // Spans columns 1 to 3, so the box is as wide as the three cells above it.
    area->addWidget(horizontalSlider_transparency, 2, 1, 1, 3);
    top->addWidget(groupBox_Area);

    QGroupBox* file = groupBox_attribute_effect = Make<QGroupBox>(panel, "groupBox_attribute_effect");
    auto* files = new QGridLayout(file);
    label_path = Make<QLabel>(file, "label_path");
    lineEdit_path = Make<QLineEdit>(file, "lineEdit_path");
    // The path cannot be typed, so a new one does not get past the checks behind the Add File
    // button.
    lineEdit_path->setReadOnly(true);
    pushButton_addFile = Make<QPushButton>(file, "pushButton_addFile");
    pushButton_edit = Make<QPushButton>(file, "pushButton_edit");
    label_align = Make<QLabel>(file, "label_align");
    comboBox_HAlign = Make<QComboBox>(file, "comboBox_HAlign");
    comboBox_VAlign = Make<QComboBox>(file, "comboBox_VAlign");
    checkBox_swapColor = Make<QCheckBox>(file, "checkBox_swapColor");
    label_speed = Make<QLabel>(file, "label_speed");
    comboBox_speed = Make<QComboBox>(file, "comboBox_speed");
    checkBox_moveup = Make<QCheckBox>(file, "checkBox_moveup");
    label_2 = Make<QLabel>(file, "label_2");
    lineEdit_pagecount = Make<QLineEdit>(file, "lineEdit_pagecount");
    lineEdit_pagecount->setReadOnly(true);
    lineEdit_pagecount->setMaximumWidth(80);
    files->addWidget(label_path, 0, 0);
    files->addWidget(lineEdit_path, 0, 1, 1, 3);
    // Made without a parent; addLayout below hands it to the group's grid, which then owns it.
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(pushButton_addFile);
    buttons->addWidget(pushButton_edit);
    files->addLayout(buttons, 1, 1, 1, 3);
    files->addWidget(label_align, 2, 0);
    files->addWidget(comboBox_HAlign, 2, 1);
    files->addWidget(comboBox_VAlign, 2, 2);
    files->addWidget(checkBox_swapColor, 3, 0, 1, 2);
    files->addWidget(label_speed, 4, 0);
    files->addWidget(comboBox_speed, 4, 1);
    files->addWidget(checkBox_moveup, 4, 2, 1, 2);
    files->addWidget(label_2, 5, 0);
    files->addWidget(lineEdit_pagecount, 5, 1);
    top->addWidget(file);

    QGroupBox* effects = groupBox_Commoneffects = Make<QGroupBox>(panel, "groupBox_Commoneffects");
    auto* grid = new QGridLayout(effects);
    Display = Make<QLabel>(effects, "Display");
    DisplayEffects = Make<QComboBox>(effects, "DisplayEffects");
    // The captions beside the interval boxes read 0.1S, so the boxes count tenths of a second: 5
    // is half a second, the starting hold of 50 is 5 seconds, and the longest hold of 6000 is ten
    // minutes.
    DisplayInterval = Spin(effects, "DisplayInterval", 1, 1000, 5);
    Display_2 = Make<QLabel>(effects, "Display_2");
    NoEffect = Make<QPushButton>(effects, "NoEffect");
    label_6 = Make<QLabel>(effects, "label_6");
    ClearSreenEffects = Make<QComboBox>(effects, "ClearSreenEffects");
    ClearInterval = Spin(effects, "ClearInterval", 1, 1000, 5);
    Display_3 = Make<QLabel>(effects, "Display_3");
    Random = Make<QPushButton>(effects, "Random");
    label_7 = Make<QLabel>(effects, "label_7");
    RemainInterval = Spin(effects, "RemainInterval", 0, 6000, 50);
    Display_4 = Make<QLabel>(effects, "Display_4");
    // One list per grid row, with the place in the list as the column. A nullptr leaves its cell
    // empty, so RemainInterval, third in its list, still lands in column 2 under the other two
    // intervals.
    const QList<QList<QWidget*>> rows{{Display, DisplayEffects, DisplayInterval, Display_2, NoEffect},
                                      {label_6, ClearSreenEffects, ClearInterval, Display_3, Random},
                                      {label_7, nullptr, RemainInterval, Display_4, nullptr}};
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows.at(r).size(); ++c)
            if (rows.at(r).at(c))
                grid->addWidget(rows.at(r).at(c), r, c);
    top->addWidget(effects);
    // Takes up the spare height, so the groups stay together at the top.
    top->addStretch();
    // Last, because it uses the controls of all three groups.
    retranslateUi(panel);
}

void ExcelControlForm::retranslateUi(QWidget* panel) {
    auto tr = [](const char* text) {
        return VTranslation::instance()->translate("ExcelControlwidget", text);
    };
    panel->setWindowTitle(tr("Form"));
    groupBox_Area->setTitle(tr("Area"));
    label_x->setText(tr("X"));
    label_y->setText(tr("Y"));
    label_width->setText(tr("Width"));
    label_height->setText(tr("Height"));
    label_Trans->setText(tr("Transparency"));
    groupBox_attribute_effect->setTitle(tr("File Attribute And Effect"));
    label_path->setText(tr("Path"));
    pushButton_addFile->setText(tr("Add File"));
    pushButton_edit->setText(tr("Edit"));
    label_align->setText(tr("Align"));
    checkBox_swapColor->setText(tr("Color Inversion"));
    label_speed->setText(tr("Speed"));
    checkBox_moveup->setText(tr("Continuous move up"));
    label_2->setText(tr("Page "));
    groupBox_Commoneffects->setTitle(tr("Common effects"));
    Display->setText(tr("Display"));
    Display_2->setText(tr("0.1S"));
    NoEffect->setText(tr("No Effect"));
    label_6->setText(tr("Clear"));
    Display_3->setText(tr("0.1S"));
    Random->setText(tr("Random"));
    label_7->setText(tr("Hold"));
    DisplayInterval->set_label(tr("Display"));
    ClearInterval->set_label(tr("Clear"));
    RemainInterval->set_label(tr("Hold"));
    // Reads the caption back from label_Trans, so it must come after that label is set; earlier it
    // would pick up the previous language.
    horizontalSlider_transparency->set_label(label_Trans->text());
    Display_4->setText(tr("0.1S"));
}

}  // namespace VSheetzone
}  // namespace Vl

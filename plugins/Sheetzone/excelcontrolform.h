// The controls of the spreadsheet panel, built in code: names, captions and
// ranges. The panel fills the lists and wires the controls.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "vcheckedspinbox.h"
#include "vspinbox.h"

namespace Vl {
namespace VSheetzone {

class ExcelControlForm {
public:
    // Creates every control inside panel and sets the captions.
    void setupUi(QWidget* panel);
    // Sets every caption again (context "ExcelControlwidget").
    void retranslateUi(QWidget* panel);

    QGroupBox* groupBox_Area;
    QLabel *label_x, *label_y, *label_width, *label_height, *label_Trans;
    Vl::VCheckedSpinBox *spinBox_x, *spinBox_y, *spinBox_w, *spinBox_h;
    // The opacity in percent: typed, or picked on the slider it pops up.
    VSpinBox* horizontalSlider_transparency;

    QGroupBox* groupBox_attribute_effect;
    QLabel *label_path, *label_align, *label_speed, *label_2;
    QLineEdit *lineEdit_path, *lineEdit_pagecount;
    QPushButton *pushButton_addFile, *pushButton_edit;
    QComboBox *comboBox_HAlign, *comboBox_VAlign, *comboBox_speed;
    QCheckBox *checkBox_swapColor, *checkBox_moveup;

    QGroupBox* groupBox_Commoneffects;
    QLabel *Display, *Display_2, *label_6, *Display_3, *label_7, *Display_4;
    QComboBox *DisplayEffects, *ClearSreenEffects;
    Vl::VCheckedSpinBox *DisplayInterval, *ClearInterval, *RemainInterval;
    QPushButton *NoEffect, *Random;
};

}  // namespace VSheetzone
}  // namespace Vl

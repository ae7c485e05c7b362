// The controls of the clock's properties panel, built in code: names,
// captions, ranges and initial states. The panel fills the lists and wires
// the controls (vcontrolclockwidget.h).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QToolButton>

namespace Vl {
namespace Clockzone {

class VClockForm {
public:
    // Creates every control inside panel and sets the captions.
    void setupUi(QWidget* panel);
    // Sets every caption again (context "Vclockwidget").
    void retranslateUi(QWidget* panel);

    // Area.
    QGroupBox* groupBox_7;
    QLabel *label, *label_6, *label_8, *label_10, *label_11, *label_transparency;
    QSpinBox *spinBox_x, *spinBox_y, *spinBox_w, *spinBox_h;
    QSlider* horizontalSlider_transparency;

    // Clock type, correction and zone.
    QGroupBox* groupBox;
    QRadioButton *radioButton_analog_clock, *radioButton_digital_clock, *radioButton_pixmap_clock;
    QCheckBox* checkBox_timesubtract;
    QTimeEdit* timeEdit_adjust;
    QComboBox* comboBox_timezone;
    QStackedWidget* tabel_widget;
    QWidget *tabel_widgetPage1, *tabel_widgetPage2, *tabel_widgetPage3;

    // Page 0: analog clock.
    QGroupBox* groupBox_3;
    QLabel *label_hour, *label_minute, *label_second, *label_hour_scale, *label_minute_scale, *label_number;
    QPushButton *pushButton_hour_hand_color, *pushButton_minute_hand_color, *pushButton_second_hand_color;
    QComboBox *comboBox_hour_scale_appear, *comboBox_minute_scale_appear;
    QPushButton *pushButton_hour_scale_color, *pushButton_minute_scale_color;
    QFontComboBox* fontComboBox_hourhandnumber;
    QComboBox* comboBox_hourhand_num_size;
    QGroupBox* groupBox_8;
    QCheckBox *checkBox_analog_topt, *checkBox_analog_lurn, *checkBox_analog_date, *checkBox_analog_week;
    QLineEdit* analog_lienEdt_toptext;
    QComboBox *comboBox_ang_text_size, *comboBox_ang_Lunar_size, *comboBox_ang_date_size,
        *comboBox_ang_week_size;
    QFontComboBox *fontComboBox_text, *fontComboBox_ang_lunar_, *fontComboBox_ang_date,
        *fontComboBox_ang_week;
    QComboBox *analog_comb_style_lurn, *analog_comb_style_date, *analog_comb_style_week;
    QPushButton *pushButton_text_color_, *pushButton_ang_lunar_color, *pushButton_ang_date_color,
        *pushButton_ang_week_color;
    QCheckBox* checkBox_ang_swp;
    QLabel* label_13;
    QSpinBox* spinBox_ang_space_;

    // Page 1: picture clock.
    QGroupBox* groupBox_2;
    QToolButton *toolButton_styleone, *toolButton_styletwo, *toolButton_stylethree, *toolButton_stylefour,
        *toolButton_stylefive;

    // Page 2: digital clock.
    QGroupBox* groupBox_6;
    QLabel* label_12;
    QSpinBox* spinBox_dig_Space_;
    QCheckBox *checkBox_week_exchang_date, *checkBox_digi_line;
    QRadioButton *digital_radBt_24h, *digital_radBt_12h;
    QGroupBox* gropbox;
    QCheckBox *checkBox_digi_toptext, *checkBox_digi_date, *checkBox_digi_time, *checkBox_digi_week,
        *checkBox_digi_Lunar;
    QLineEdit* digital_lienEdt_toptext;
    QComboBox *digital_comb_size_topt, *digital_comb_size_date, *digital_comb_size_time;
    QComboBox *digital_comb_size_week, *digital_comb_size_lurn;
    QFontComboBox *digital_comb_Font_topt, *digital_comb_Font_date, *digital_comb_Font_time;
    QFontComboBox *digital_comb_Font_week, *digital_comb_Font_lurn;
    QComboBox *digital_comb_style_date, *digital_comb_style_time, *digital_comb_style_week,
        *digital_comb_style_lurn;
    QPushButton *pushButton_dig_toptext_color, *pushButton_dig_date_color, *pushButton_dig_time_color,
        *pushButton_dig_week_color, *pushButton_dig_lunar_color;
};

}  // namespace Clockzone
}  // namespace Vl

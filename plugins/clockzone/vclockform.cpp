#include "vclockform.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <tuple>

namespace Vl {
namespace Clockzone {

namespace {

template <typename W>
W* Make(QWidget* owner, const char* name) {
    auto* widget = new W(owner);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QSpinBox* Spin(QWidget* owner, const char* name, int low, int high) {
    auto* box = Make<QSpinBox>(owner, name);
    box->setRange(low, high);
    box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return box;
}

QPushButton* ColorButton(QWidget* owner, const char* name) {
    auto* button = Make<QPushButton>(owner, name);
    button->setFixedSize(24, 20);
    return button;
}

QLineEdit* TopText(QWidget* owner, const char* name) {
    auto* edit = Make<QLineEdit>(owner, name);
    edit->setMaxLength(256);
    return edit;
}

}  // namespace

void VClockForm::setupUi(QWidget* panel) {
    panel->setObjectName(QStringLiteral("Vclockwidget"));
    auto* top = new QHBoxLayout(panel);
    top->setSpacing(6);

    // Area.
    groupBox_7 = Make<QGroupBox>(panel, "groupBox_7");
    auto* area = new QGridLayout(groupBox_7);
    label = Make<QLabel>(groupBox_7, "label");
    label_6 = Make<QLabel>(groupBox_7, "label_6");
    label_8 = Make<QLabel>(groupBox_7, "label_8");
    label_10 = Make<QLabel>(groupBox_7, "label_10");
    spinBox_x = Spin(groupBox_7, "spinBox_x", 0, 9999);
    spinBox_y = Spin(groupBox_7, "spinBox_y", 0, 9999);
    spinBox_w = Spin(groupBox_7, "spinBox_w", 8, 9999);
    spinBox_w->setValue(50);
    spinBox_h = Spin(groupBox_7, "spinBox_h", 8, 9999);
    spinBox_h->setValue(50);
    label_11 = Make<QLabel>(groupBox_7, "label_11");
    horizontalSlider_transparency = Make<QSlider>(groupBox_7, "horizontalSlider_transparency");
    horizontalSlider_transparency->setOrientation(Qt::Horizontal);
    horizontalSlider_transparency->setRange(0, 100);
    horizontalSlider_transparency->setSingleStep(1);
    label_transparency = Make<QLabel>(groupBox_7, "label_transparency");
    label_transparency->setText(QStringLiteral("100%"));
    area->addWidget(label, 0, 0);
    area->addWidget(spinBox_x, 0, 1);
    area->addWidget(label_6, 1, 0);
    area->addWidget(spinBox_y, 1, 1);
    area->addWidget(label_8, 2, 0);
    area->addWidget(spinBox_w, 2, 1);
    area->addWidget(label_10, 3, 0);
    area->addWidget(spinBox_h, 3, 1);
    area->addWidget(label_11, 4, 0, 1, 2);
    area->addWidget(horizontalSlider_transparency, 5, 0);
    area->addWidget(label_transparency, 5, 1);
    area->setRowStretch(6, 1);
    top->addWidget(groupBox_7);

    // Appearance and zone.
    groupBox = Make<QGroupBox>(panel, "groupBox");
    QFont font = groupBox->font();
    font.setPointSize(9);
    groupBox->setFont(font);
    auto* appearance = new QHBoxLayout(groupBox);
    auto* column = new QVBoxLayout;
    auto* radios = new QWidget(groupBox);
    auto* radio_column = new QVBoxLayout(radios);
    radio_column->setContentsMargins(0, 0, 0, 0);
    radioButton_analog_clock = Make<QRadioButton>(radios, "radioButton_analog_clock");
    radioButton_digital_clock = Make<QRadioButton>(radios, "radioButton_digital_clock");
    radioButton_pixmap_clock = Make<QRadioButton>(radios, "radioButton_pixmap_clock");
    radioButton_analog_clock->setChecked(true);
    for (QRadioButton* radio :
         {radioButton_analog_clock, radioButton_digital_clock, radioButton_pixmap_clock})
        radio_column->addWidget(radio);
    column->addWidget(radios);
    checkBox_timesubtract = Make<QCheckBox>(groupBox, "checkBox_timesubtract");
    timeEdit_adjust = Make<QTimeEdit>(groupBox, "timeEdit_adjust");
    comboBox_timezone = Make<QComboBox>(groupBox, "comboBox_timezone");
    comboBox_timezone->setFixedWidth(100);
    comboBox_timezone->view()->setMinimumWidth(300);
    column->addWidget(checkBox_timesubtract);
    column->addWidget(timeEdit_adjust);
    column->addWidget(comboBox_timezone);
    column->addStretch(1);
    appearance->addLayout(column);
    tabel_widget = Make<QStackedWidget>(groupBox, "tabel_widget");
    tabel_widgetPage1 = Make<QWidget>(tabel_widget, "tabel_widgetPage1");
    tabel_widgetPage2 = Make<QWidget>(tabel_widget, "tabel_widgetPage2");
    tabel_widgetPage3 = Make<QWidget>(tabel_widget, "tabel_widgetPage3");
    tabel_widget->addWidget(tabel_widgetPage1);
    tabel_widget->addWidget(tabel_widgetPage2);
    tabel_widget->addWidget(tabel_widgetPage3);
    appearance->addWidget(tabel_widget, 1);
    top->addWidget(groupBox);
    top->addStretch(1);

    // Page 0: analog.
    auto* analog = new QHBoxLayout(tabel_widgetPage1);
    groupBox_3 = Make<QGroupBox>(tabel_widgetPage1, "groupBox_3");
    auto* scale = new QGridLayout(groupBox_3);
    label_hour = Make<QLabel>(groupBox_3, "label_hour");
    label_minute = Make<QLabel>(groupBox_3, "label_minute");
    label_second = Make<QLabel>(groupBox_3, "label_second");
    pushButton_hour_hand_color = ColorButton(groupBox_3, "pushButton_hour_hand_color");
    pushButton_minute_hand_color = ColorButton(groupBox_3, "pushButton_minute_hand_color");
    pushButton_second_hand_color = ColorButton(groupBox_3, "pushButton_second_hand_color");
    label_hour_scale = Make<QLabel>(groupBox_3, "label_hour_scale");
    comboBox_hour_scale_appear = Make<QComboBox>(groupBox_3, "comboBox_hour_scale_appear");
    pushButton_hour_scale_color = ColorButton(groupBox_3, "pushButton_hour_scale_color");
    label_minute_scale = Make<QLabel>(groupBox_3, "label_minute_scale");
    comboBox_minute_scale_appear = Make<QComboBox>(groupBox_3, "comboBox_minute_scale_appear");
    pushButton_minute_scale_color = ColorButton(groupBox_3, "pushButton_minute_scale_color");
    label_number = Make<QLabel>(groupBox_3, "label_number");
    fontComboBox_hourhandnumber = Make<QFontComboBox>(groupBox_3, "fontComboBox_hourhandnumber");
    comboBox_hourhand_num_size = Make<QComboBox>(groupBox_3, "comboBox_hourhand_num_size");
    scale->addWidget(label_hour, 0, 0);
    scale->addWidget(label_minute, 0, 1);
    scale->addWidget(label_second, 0, 2);
    scale->addWidget(pushButton_hour_hand_color, 1, 0);
    scale->addWidget(pushButton_minute_hand_color, 1, 1);
    scale->addWidget(pushButton_second_hand_color, 1, 2);
    scale->addWidget(label_hour_scale, 2, 0);
    scale->addWidget(comboBox_hour_scale_appear, 2, 1);
    scale->addWidget(pushButton_hour_scale_color, 2, 2);
    scale->addWidget(label_minute_scale, 3, 0);
    scale->addWidget(comboBox_minute_scale_appear, 3, 1);
    scale->addWidget(pushButton_minute_scale_color, 3, 2);
    scale->addWidget(label_number, 4, 0);
    scale->addWidget(fontComboBox_hourhandnumber, 4, 1, 1, 2);
    scale->addWidget(comboBox_hourhand_num_size, 5, 1);
    scale->setRowStretch(6, 1);
    analog->addWidget(groupBox_3);

    groupBox_8 = Make<QGroupBox>(tabel_widgetPage1, "groupBox_8");
    auto* text = new QGridLayout(groupBox_8);
    checkBox_analog_topt = Make<QCheckBox>(groupBox_8, "checkBox_analog_topt");
    analog_lienEdt_toptext = TopText(groupBox_8, "analog_lienEdt_toptext");
    comboBox_ang_text_size = Make<QComboBox>(groupBox_8, "comboBox_ang_text_size");
    fontComboBox_text = Make<QFontComboBox>(groupBox_8, "fontComboBox_text");
    pushButton_text_color_ = ColorButton(groupBox_8, "pushButton_text_color_");
    checkBox_analog_lurn = Make<QCheckBox>(groupBox_8, "checkBox_analog_lurn");
    comboBox_ang_Lunar_size = Make<QComboBox>(groupBox_8, "comboBox_ang_Lunar_size");
    fontComboBox_ang_lunar_ = Make<QFontComboBox>(groupBox_8, "fontComboBox_ang_lunar_");
    analog_comb_style_lurn = Make<QComboBox>(groupBox_8, "analog_comb_style_lurn");
    pushButton_ang_lunar_color = ColorButton(groupBox_8, "pushButton_ang_lunar_color");
    checkBox_analog_date = Make<QCheckBox>(groupBox_8, "checkBox_analog_date");
    comboBox_ang_date_size = Make<QComboBox>(groupBox_8, "comboBox_ang_date_size");
    fontComboBox_ang_date = Make<QFontComboBox>(groupBox_8, "fontComboBox_ang_date");
    analog_comb_style_date = Make<QComboBox>(groupBox_8, "analog_comb_style_date");
    pushButton_ang_date_color = ColorButton(groupBox_8, "pushButton_ang_date_color");
    checkBox_analog_week = Make<QCheckBox>(groupBox_8, "checkBox_analog_week");
    comboBox_ang_week_size = Make<QComboBox>(groupBox_8, "comboBox_ang_week_size");
    fontComboBox_ang_week = Make<QFontComboBox>(groupBox_8, "fontComboBox_ang_week");
    analog_comb_style_week = Make<QComboBox>(groupBox_8, "analog_comb_style_week");
    pushButton_ang_week_color = ColorButton(groupBox_8, "pushButton_ang_week_color");
    checkBox_ang_swp = Make<QCheckBox>(groupBox_8, "checkBox_ang_swp");
    label_13 = Make<QLabel>(groupBox_8, "label_13");
    spinBox_ang_space_ = Spin(groupBox_8, "spinBox_ang_space_", 0, 99);
    text->addWidget(checkBox_analog_topt, 0, 0);
    text->addWidget(analog_lienEdt_toptext, 0, 1, 1, 4);
    text->addWidget(comboBox_ang_text_size, 1, 1);
    text->addWidget(fontComboBox_text, 1, 2);
    text->addWidget(pushButton_text_color_, 1, 4);
    int row = 2;
    for (const auto& line :
         {std::make_tuple(checkBox_analog_lurn, comboBox_ang_Lunar_size, fontComboBox_ang_lunar_,
                          analog_comb_style_lurn, pushButton_ang_lunar_color),
          std::make_tuple(checkBox_analog_date, comboBox_ang_date_size, fontComboBox_ang_date,
                          analog_comb_style_date, pushButton_ang_date_color),
          std::make_tuple(checkBox_analog_week, comboBox_ang_week_size, fontComboBox_ang_week,
                          analog_comb_style_week, pushButton_ang_week_color)}) {
        text->addWidget(std::get<0>(line), row, 0);
        text->addWidget(std::get<1>(line), row, 1);
        text->addWidget(std::get<2>(line), row, 2);
        text->addWidget(std::get<3>(line), row, 3);
        text->addWidget(std::get<4>(line), row, 4);
        ++row;
    }
    text->addWidget(checkBox_ang_swp, row, 0, 1, 2);
    text->addWidget(label_13, row, 2);
    text->addWidget(spinBox_ang_space_, row, 3);
    analog->addWidget(groupBox_8);

    // Page 1: picture clock; the panel lays the buttons out.
    auto* pixmap = new QVBoxLayout(tabel_widgetPage2);
    groupBox_2 = Make<QGroupBox>(tabel_widgetPage2, "groupBox_2");
    toolButton_styleone = Make<QToolButton>(groupBox_2, "toolButton_styleone");
    toolButton_styletwo = Make<QToolButton>(groupBox_2, "toolButton_styletwo");
    toolButton_stylethree = Make<QToolButton>(groupBox_2, "toolButton_stylethree");
    toolButton_stylefour = Make<QToolButton>(groupBox_2, "toolButton_stylefour");
    toolButton_stylefive = Make<QToolButton>(groupBox_2, "toolButton_stylefive");
    pixmap->addWidget(groupBox_2);

    // Page 2: digital.
    auto* digital = new QHBoxLayout(tabel_widgetPage3);
    groupBox_6 = Make<QGroupBox>(tabel_widgetPage3, "groupBox_6");
    groupBox_6->setMinimumWidth(200);
    auto* options = new QGridLayout(groupBox_6);
    label_12 = Make<QLabel>(groupBox_6, "label_12");
    spinBox_dig_Space_ = Spin(groupBox_6, "spinBox_dig_Space_", 0, 99);
    checkBox_week_exchang_date = Make<QCheckBox>(groupBox_6, "checkBox_week_exchang_date");
    checkBox_digi_line = Make<QCheckBox>(groupBox_6, "checkBox_digi_line");
    digital_radBt_24h = Make<QRadioButton>(groupBox_6, "digital_radBt_24h");
    digital_radBt_12h = Make<QRadioButton>(groupBox_6, "digital_radBt_12h");
    digital_radBt_24h->setChecked(true);
    options->addWidget(label_12, 0, 0);
    options->addWidget(spinBox_dig_Space_, 0, 1);
    options->addWidget(checkBox_week_exchang_date, 1, 0, 1, 2);
    options->addWidget(checkBox_digi_line, 2, 0, 1, 2);
    options->addWidget(digital_radBt_24h, 3, 0);
    options->addWidget(digital_radBt_12h, 3, 1);
    options->setRowStretch(4, 1);
    digital->addWidget(groupBox_6);

    gropbox = Make<QGroupBox>(tabel_widgetPage3, "gropbox");
    auto* lines = new QGridLayout(gropbox);
    checkBox_digi_toptext = Make<QCheckBox>(gropbox, "checkBox_digi_toptext");
    digital_lienEdt_toptext = TopText(gropbox, "digital_lienEdt_toptext");
    digital_comb_size_topt = Make<QComboBox>(gropbox, "digital_comb_size_topt");
    digital_comb_Font_topt = Make<QFontComboBox>(gropbox, "digital_comb_Font_topt");
    pushButton_dig_toptext_color = ColorButton(gropbox, "pushButton_dig_toptext_color");
    checkBox_digi_date = Make<QCheckBox>(gropbox, "checkBox_digi_date");
    digital_comb_size_date = Make<QComboBox>(gropbox, "digital_comb_size_date");
    digital_comb_Font_date = Make<QFontComboBox>(gropbox, "digital_comb_Font_date");
    digital_comb_style_date = Make<QComboBox>(gropbox, "digital_comb_style_date");
    pushButton_dig_date_color = ColorButton(gropbox, "pushButton_dig_date_color");
    checkBox_digi_time = Make<QCheckBox>(gropbox, "checkBox_digi_time");
    digital_comb_size_time = Make<QComboBox>(gropbox, "digital_comb_size_time");
    digital_comb_Font_time = Make<QFontComboBox>(gropbox, "digital_comb_Font_time");
    digital_comb_style_time = Make<QComboBox>(gropbox, "digital_comb_style_time");
    pushButton_dig_time_color = ColorButton(gropbox, "pushButton_dig_time_color");
    checkBox_digi_week = Make<QCheckBox>(gropbox, "checkBox_digi_week");
    digital_comb_size_week = Make<QComboBox>(gropbox, "digital_comb_size_week");
    digital_comb_Font_week = Make<QFontComboBox>(gropbox, "digital_comb_Font_week");
    digital_comb_style_week = Make<QComboBox>(gropbox, "digital_comb_style_week");
    pushButton_dig_week_color = ColorButton(gropbox, "pushButton_dig_week_color");
    checkBox_digi_Lunar = Make<QCheckBox>(gropbox, "checkBox_digi_Lunar");
    digital_comb_size_lurn = Make<QComboBox>(gropbox, "digital_comb_size_lurn");
    digital_comb_Font_lurn = Make<QFontComboBox>(gropbox, "digital_comb_Font_lurn");
    digital_comb_style_lurn = Make<QComboBox>(gropbox, "digital_comb_style_lurn");
    pushButton_dig_lunar_color = ColorButton(gropbox, "pushButton_dig_lunar_color");
    lines->addWidget(checkBox_digi_toptext, 0, 0);
    lines->addWidget(digital_lienEdt_toptext, 0, 1, 1, 4);
    lines->addWidget(digital_comb_size_topt, 1, 1);
    lines->addWidget(digital_comb_Font_topt, 1, 2);
    lines->addWidget(pushButton_dig_toptext_color, 1, 4);
    row = 2;
    for (const auto& line :
         {std::make_tuple(checkBox_digi_date, digital_comb_size_date, digital_comb_Font_date,
                          digital_comb_style_date, pushButton_dig_date_color),
          std::make_tuple(checkBox_digi_time, digital_comb_size_time, digital_comb_Font_time,
                          digital_comb_style_time, pushButton_dig_time_color),
          std::make_tuple(checkBox_digi_week, digital_comb_size_week, digital_comb_Font_week,
                          digital_comb_style_week, pushButton_dig_week_color),
          std::make_tuple(checkBox_digi_Lunar, digital_comb_size_lurn, digital_comb_Font_lurn,
                          digital_comb_style_lurn, pushButton_dig_lunar_color)}) {
        lines->addWidget(std::get<0>(line), row, 0);
        lines->addWidget(std::get<1>(line), row, 1);
        lines->addWidget(std::get<2>(line), row, 2);
        lines->addWidget(std::get<3>(line), row, 3);
        lines->addWidget(std::get<4>(line), row, 4);
        ++row;
    }
    digital->addWidget(gropbox);

    retranslateUi(panel);
    tabel_widget->setCurrentIndex(2);
}

void VClockForm::retranslateUi(QWidget*) {
    auto tr = [](const char* text) { return QCoreApplication::translate("Vclockwidget", text); };
    groupBox_7->setTitle(tr("Area"));
    label->setText(tr("X"));
    label_6->setText(tr("Y"));
    label_8->setText(tr("Width"));
    label_10->setText(tr("Height"));
    label_11->setText(tr("Transparency"));
    groupBox->setTitle(tr("Clock Appearance And Timezone Option"));
    radioButton_analog_clock->setText(tr("Analog Clock"));
    radioButton_digital_clock->setText(tr("Digital Clock"));
    radioButton_pixmap_clock->setText(tr("Pixmap Clock"));
    checkBox_timesubtract->setText(tr("T-adjust(-)"));
    groupBox_3->setTitle(tr("Scale Setting"));
    label_hour->setText(tr("Hour "));
    label_minute->setText(tr("Minute"));
    label_second->setText(tr("Second"));
    label_hour_scale->setText(tr("Hour Scale"));
    label_minute_scale->setText(tr("Minute Scale"));
    label_number->setText(tr("Set Number"));
    groupBox_8->setTitle(tr("Text Setting"));
    checkBox_analog_topt->setText(tr("Top text"));
    checkBox_analog_lurn->setText(tr("Lunar "));
    checkBox_analog_date->setText(tr("Date"));
    checkBox_analog_week->setText(tr("Week "));
    checkBox_ang_swp->setText(tr("Swap Date and Week location"));
    label_13->setText(tr("Space"));
    label_12->setText(tr("Space"));
    checkBox_week_exchang_date->setText(tr("Date and Week location swap"));
    checkBox_digi_line->setText(tr("Multi/single line swap"));
    digital_radBt_24h->setText(tr("24H"));
    digital_radBt_12h->setText(tr("12H"));
    checkBox_digi_toptext->setText(tr("Top text"));
    checkBox_digi_date->setText(tr("Date"));
    checkBox_digi_time->setText(tr("Time"));
    checkBox_digi_week->setText(tr("Week"));
    checkBox_digi_Lunar->setText(tr("Luna"));
}

}  // namespace Clockzone
}  // namespace Vl

#include "sensorcontrolwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include "drawimage.h"
#include "vdialogs.h"
#include "vnotify.h"
#include "vtranslation.h"

namespace Vl {
namespace VL_SENSOR_NAMESPACE {

namespace {

#if defined(VL_HUMIDITY)
const char* const kFormContext = "Humiditycontrolwidget";
const char* const kFormName = "Humiditycontrolwidget";
#else
const char* const kFormContext = "TemperatureControlWidget";
const char* const kFormName = "TemperatureControlWidget";
#endif

QString FormTr(const char* text) { return Vl::VTranslation::instance()->translate(kFormContext, text); }

template <typename T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QSpinBox* SpinBox(const char* name, int low, int high, int value = 0) {
    auto* box = Named(new QSpinBox, name);
    box->setRange(low, high);
    box->setValue(value);
    box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return box;
}

QComboBox* SizeList(const char* name) {
    auto* box = Named(new QComboBox, name);
    box->setMaximumWidth(69);
    for (int size = 7; size <= 100; ++size)
        box->addItem(QString::number(size));
    return box;
}

QPushButton* ColourButton(const char* name) {
    auto* button = Named(new QPushButton, name);
    button->setMaximumSize(40, 15);
    button->setFlat(true);
    button->setAutoFillBackground(true);
    return button;
}

// Object names and captions of the labels, in the order they are built.
const char* const kLabels[][2] = {
    {"label_x", "X"},
    {"label_y", "Y"},
    {"label_width", "Width"},
    {"label_height", "Height"},
    {"label_Trans", "Transparency"},
    {"label_toptext", "Top Text"},
#if defined(VL_HUMIDITY)
    {"label_tempFont", "Humidity Font"},
    {"label_textFont", "Text Font"},
    {"label_adjust", "Humidity Adjust"},
    {"label", "Space"},
#else
    {"label_tempFont", "Temp Font"},
    {"label_textFont", "Text Font"},
    {"label_adjust", "Adjust"},
    {"label", "Space"},
    {"label_unit", "Temp Unit"},
#endif
};
constexpr int kLabelCount = int(sizeof(kLabels) / sizeof(kLabels[0]));

}  // namespace

SensorControlWidget* SensorControlWidget::instance() {
    static SensorControlWidget* panel = new SensorControlWidget;
    return panel;
}

SensorControlWidget::SensorControlWidget() : QWidget(nullptr) {
    BuildForm();
    Tanslate();
    connect(x_, QOverload<int>::of(&QSpinBox::valueChanged), this, &SensorControlWidget::AreaXValueChanged);
    connect(y_, QOverload<int>::of(&QSpinBox::valueChanged), this, &SensorControlWidget::AreaYValueChanged);
    connect(width_, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &SensorControlWidget::AreaWidthValueChanged);
    connect(height_, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &SensorControlWidget::AreaHeightValueChanged);
    connect(transparency_, &QSlider::valueChanged, this, &SensorControlWidget::TransparencyValueChanged);
    connect(top_text_, &QLineEdit::textChanged, this, &SensorControlWidget::TopTextTextChanged);
#if !defined(VL_HUMIDITY)
    connect(centigrade_, &QRadioButton::clicked, this, &SensorControlWidget::CentigradeClicked);
    connect(fahrenheit_, &QRadioButton::clicked, this, &SensorControlWidget::FahremheitClicked);
#endif
    connect(temp_font_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SensorControlWidget::TempFontIndexChange);
    connect(temp_size_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SensorControlWidget::TempSizeIndexChange);
    connect(text_font_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SensorControlWidget::TextFontIndexChange);
    connect(text_size_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SensorControlWidget::TextSizeIndexChange);
    connect(temp_color_, &QPushButton::clicked, this, &SensorControlWidget::TempColorXChanged);
    connect(text_color_, &QPushButton::clicked, this, &SensorControlWidget::TextColorXChanged);
    connect(adjust_, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &SensorControlWidget::AdjustValueChanged);
    connect(multiple_, &QCheckBox::clicked, this, &SensorControlWidget::MultiDisplay);
    connect(swap_, &QCheckBox::clicked, this, &SensorControlWidget::SwapDisplayArea);
    connect(space_, QOverload<int>::of(&QSpinBox::valueChanged), this, &SensorControlWidget::SetSpace);
    connect(Vl::VTranslation::instance(), &Vl::VTranslation::LanguageChanged, this,
            &SensorControlWidget::Tanslate);
    connect(Vl::VNotify::instance(), &Vl::VNotify::SendScreen, this, &SensorControlWidget::BeginToSend);
}

void SensorControlWidget::BuildForm() {
    setObjectName(QLatin1String(kFormName));
    resize(846, 224);
    setMinimumHeight(224);
    for (int i = 0; i < kLabelCount; ++i)
        caption_labels_[i] = Named(new QLabel, kLabels[i][0]);
    auto* grid = new QGridLayout(this);
    auto* area_box = Named(new QGroupBox, "groupBox_Area");
    auto* area = new QGridLayout(area_box);
    x_ = SpinBox("spinBox_x", 0, 9999);
    y_ = SpinBox("spinBox_y", 0, 9999);
    width_ = SpinBox("spinBox_w", 8, 9999, 50);
    height_ = SpinBox("spinBox_h", 8, 9999, 50);
    transparency_ = Named(new QSlider(Qt::Horizontal), "horizontalSlider_transparency");
    transparency_->setRange(0, 100);
    transparency_label_ = Named(new QLabel(QStringLiteral("100%")), "label_transparency");
    transparency_label_->setMinimumWidth(30);
    QSpinBox* boxes[] = {x_, y_, width_, height_};
    for (int row = 0; row < 4; ++row) {
        area->addWidget(caption_labels_[row], row, 0);
        area->addWidget(boxes[row], row, 1, 1, 2);
    }
    area->addWidget(caption_labels_[4], 4, 0, 1, 3);
    area->addWidget(transparency_, 5, 0, 1, 2);
    area->addWidget(transparency_label_, 5, 2);
    area->setRowStretch(6, 1);
    grid->addWidget(area_box, 0, 0);

    auto* parameter_box = Named(new QGroupBox, "groupBox_paramrter");
    parameter_box->setMinimumWidth(350);
    auto* parameter = new QGridLayout(parameter_box);
    top_text_ = Named(new QLineEdit, "lineEdit_topText");
    parameter->addWidget(caption_labels_[5], 0, 0);
    parameter->addWidget(top_text_, 0, 1, 1, 3);
    int row = 1;
#if !defined(VL_HUMIDITY)
    auto* units = new QHBoxLayout;
    units->setObjectName(QStringLiteral("horizontalLayout"));
    centigrade_ = Named(new QRadioButton, "radioButton_centigrade");
    centigrade_->setMaximumWidth(15);
    fahrenheit_ = Named(new QRadioButton, "radioButton_fahrenheit");
    fahrenheit_->setMaximumWidth(15);
    auto* c = Named(new QLabel, "label_C");
    c->setPixmap(QPixmap(QStringLiteral(":/Image/c.png")));
    auto* f = Named(new QLabel, "label_F");
    f->setPixmap(QPixmap(QStringLiteral(":/Image/f.png")));
    units->addWidget(centigrade_);
    units->addWidget(c);
    units->addWidget(fahrenheit_);
    units->addWidget(f);
    units->addStretch(1);
    parameter->addWidget(caption_labels_[10], row, 0);
    parameter->addLayout(units, row, 1, 1, 3);
    ++row;
#endif
    multiple_ = Named(new QCheckBox, "checkBox_mulit");
    swap_ = Named(new QCheckBox, "checkBox_swapArea");
    parameter->addWidget(multiple_, row, 1);
    parameter->addWidget(swap_, row, 2, 1, 2);
    ++row;
    temp_font_ = Named(new QFontComboBox, "comboBox_tempFont");
    temp_font_->setMaximumWidth(150);
    temp_font_->setCurrentFont(QFont(QStringLiteral("宋体")));
    temp_size_ = SizeList("comboBox_tempSize");
    temp_color_ = ColourButton("pushButton_tempColor");
    parameter->addWidget(caption_labels_[6], row, 0);
    parameter->addWidget(temp_font_, row, 1);
    parameter->addWidget(temp_size_, row, 2);
    parameter->addWidget(temp_color_, row, 3);
    ++row;
    text_font_ = Named(new QFontComboBox, "comboBox_textFont");
    text_font_->setMaximumWidth(150);
    text_size_ = SizeList("comboBox_textSize");
    text_color_ = ColourButton("pushButton_textColor");
    parameter->addWidget(caption_labels_[7], row, 0);
    parameter->addWidget(text_font_, row, 1);
    parameter->addWidget(text_size_, row, 2);
    parameter->addWidget(text_color_, row, 3);
    ++row;
#if defined(VL_HUMIDITY)
    adjust_ = SpinBox("spinBox_adjust", -50, 100);
#else
    adjust_ = SpinBox("spinBox_adjust", -50, 99);
#endif
    adjust_->setMaximumWidth(60);
    space_ = SpinBox("spinBox_sapce", 0, 99);
    parameter->addWidget(caption_labels_[8], row, 0);
    parameter->addWidget(adjust_, row, 1);
    parameter->addWidget(caption_labels_[9], row, 2);
    parameter->addWidget(space_, row, 3);
    parameter->setRowStretch(row + 1, 1);
    grid->addWidget(parameter_box, 0, 1);
    grid->setColumnStretch(2, 1);
}

void SensorControlWidget::Tanslate() {
    setWindowTitle(FormTr("Form"));
    findChild<QGroupBox*>(QStringLiteral("groupBox_Area"))->setTitle(FormTr("Area"));
    findChild<QGroupBox*>(QStringLiteral("groupBox_paramrter"))->setTitle(FormTr("Parameter settings"));
    for (int i = 0; i < kLabelCount; ++i)
        caption_labels_[i]->setText(FormTr(kLabels[i][1]));
    multiple_->setText(FormTr("multiple"));
    swap_->setText(FormTr("Exchange position"));
}

void SensorControlWidget::ShowColour(QPushButton* button, int stored) {
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, DrawImage::StoredColour(stored));
    button->setPalette(palette);
}

void SensorControlWidget::SetNode(Vl::VNode* node) {
    node_ = node;
    if (!node)
        return;
    if (Vl::VNode* screen = node->GetRelationNode(Vl::VLevel(1))) {
        for (const char* key : {"width", "height"}) {
            const int limit = screen->GetAttributeToInt(QLatin1String(key));
            if (node->GetAttributeToInt(QLatin1String(key)) > limit)
                node->SetAttribute(QLatin1String(key), limit, false);
        }
    }
    loading_ = true;
    connect(node, &Vl::VNode::AttributeChanged, this, &SensorControlWidget::OnAttributeChanged,
            Qt::UniqueConnection);
    auto value = [node](const char* key) { return node->GetAttributeToInt(QLatin1String(key)); };
    x_->setValue(value("x"));
    y_->setValue(value("y"));
    width_->setValue(value("width"));
    height_->setValue(value("height"));
    transparency_->setValue(value("transparency"));
    top_text_->setText(node->GetAttribute(QStringLiteral("toptext")));
#if !defined(VL_HUMIDITY)
    if (value("Centigrade") != 0)
        centigrade_->setChecked(true);
    if (value("Fahrenheit") != 0)
        fahrenheit_->setChecked(true);
#endif
    adjust_->setValue(value("adjust"));
    temp_size_->setCurrentIndex(value("tempSize") - 7);
    text_size_->setCurrentIndex(value("textSize") - 7);
    temp_font_->setCurrentIndex(value("tempFontIndex"));
    text_font_->setCurrentIndex(value("textFontIndex"));
    ShowColour(temp_color_, value("tempColor"));
    ShowColour(text_color_, value("textColor"));
    multiple_->setChecked(value("multiple") != 0);
    swap_->setChecked(value("swapArea") != 0);
    space_->setValue(value("space"));
    transparency_label_->setText(QString::number(value("transparency")) + QLatin1Char('%'));
    loading_ = false;
}

void SensorControlWidget::OnAttributeChanged(const QString& attribute) {
    if (!node_)
        return;
    const int value = node_->GetAttributeToInt(attribute);
    if (attribute == QLatin1String("x"))
        x_->setValue(value);
    else if (attribute == QLatin1String("y"))
        y_->setValue(value);
    else if (attribute == QLatin1String("width"))
        width_->setValue(value);
    else if (attribute == QLatin1String("height"))
        height_->setValue(value);
}

void SensorControlWidget::AreaXValueChanged(int) {
    if (!Editing())
        return;
    if (Vl::VNode* screen = node_->GetRelationNode(Vl::VLevel(1))) {
        const int W = screen->GetAttributeToInt(QStringLiteral("width"));
        if (width_->value() + x_->value() >= W)
            x_->setValue(W - width_->value());
    }
    node_->SetAttribute(QStringLiteral("x"), x_->value(), false);
}

void SensorControlWidget::AreaYValueChanged(int) {
    if (!Editing())
        return;
    if (Vl::VNode* screen = node_->GetRelationNode(Vl::VLevel(1))) {
        const int H = screen->GetAttributeToInt(QStringLiteral("height"));
        if (height_->value() + y_->value() >= H)
            y_->setValue(H - height_->value());
    }
    node_->SetAttribute(QStringLiteral("y"), y_->value(), false);
}

void SensorControlWidget::AreaWidthValueChanged(int) {
    if (!Editing())
        return;
    if (Vl::VNode* screen = node_->GetRelationNode(Vl::VLevel(1))) {
        const int W = screen->GetAttributeToInt(QStringLiteral("width"));
        if (width_->value() + x_->value() >= W)
            width_->setValue(W - x_->value());
    }
    node_->SetAttribute(QStringLiteral("width"), width_->value(), false);
}

void SensorControlWidget::AreaHeightValueChanged(int) {
    if (!Editing())
        return;
    if (Vl::VNode* screen = node_->GetRelationNode(Vl::VLevel(1))) {
        const int H = screen->GetAttributeToInt(QStringLiteral("height"));
        if (height_->value() + y_->value() >= H)
            height_->setValue(H - y_->value());
    }
    node_->SetAttribute(QStringLiteral("height"), height_->value(), false);
}

void SensorControlWidget::TransparencyValueChanged(int value) {
    if (!Editing())
        return;
    node_->SetAttribute(QStringLiteral("transparency"), value, false);
    transparency_label_->setText(QString::number(value) + QLatin1Char('%'));
}

void SensorControlWidget::TopTextTextChanged(const QString& text) {
    if (Editing())
        node_->SetAttribute(QStringLiteral("toptext"), text, false);
}

#if !defined(VL_HUMIDITY)
void SensorControlWidget::CentigradeClicked() {
    if (!Editing() || !centigrade_->isChecked())
        return;
    node_->SetAttribute(QStringLiteral("Centigrade"), 1, false);
    node_->SetAttribute(QStringLiteral("Fahrenheit"), 0, false);
}

void SensorControlWidget::FahremheitClicked() {
    if (!Editing() || !fahrenheit_->isChecked())
        return;
    node_->SetAttribute(QStringLiteral("Fahrenheit"), 1, false);
    node_->SetAttribute(QStringLiteral("Centigrade"), 0, false);
}
#endif

void SensorControlWidget::TempFontIndexChange(int index) {
    if (!Editing())
        return;
    node_->SetAttribute(QStringLiteral("tempFont"), temp_font_->itemText(index), false);
    node_->SetAttribute(QStringLiteral("tempFontIndex"), index, false);
}

void SensorControlWidget::TempSizeIndexChange(int index) {
    if (Editing())
        node_->SetAttribute(QStringLiteral("tempSize"), index + 7, false);
}

void SensorControlWidget::TextFontIndexChange(int index) {
    if (!Editing())
        return;
    node_->SetAttribute(QStringLiteral("textFont"), text_font_->itemText(index), false);
    node_->SetAttribute(QStringLiteral("textFontIndex"), index, false);
}

void SensorControlWidget::TextSizeIndexChange(int index) {
    if (Editing())
        node_->SetAttribute(QStringLiteral("textSize"), index + 7, false);
}

void SensorControlWidget::ChooseColour(const char* key, QPushButton* button) {
    if (!Editing())
        return;
    const QColor chosen =
        Vl::VDialogs::Color(this, DrawImage::StoredColour(node_->GetAttributeToInt(QLatin1String(key))));
    if (!chosen.isValid())
        return;
    const int stored = chosen.blue() * 65536 + chosen.green() * 256 + chosen.red();
    ShowColour(button, stored);
    node_->SetAttribute(QLatin1String(key), stored, false);
}

void SensorControlWidget::TempColorXChanged() { ChooseColour("tempColor", temp_color_); }

void SensorControlWidget::TextColorXChanged() { ChooseColour("textColor", text_color_); }

void SensorControlWidget::AdjustValueChanged(int value) {
    if (Editing())
        node_->SetAttribute(QStringLiteral("adjust"), value, false);
}

void SensorControlWidget::MultiDisplay() {
    if (Editing())
        node_->SetAttribute(QStringLiteral("multiple"), multiple_->isChecked() ? 1 : 0, true);
}

void SensorControlWidget::SwapDisplayArea() {
    if (Editing())
        node_->SetAttribute(QStringLiteral("swapArea"), swap_->isChecked() ? 1 : 0, true);
}

void SensorControlWidget::SetSpace(int value) {
    if (Editing())
        node_->SetAttribute(QStringLiteral("space"), value, false);
}

void SensorControlWidget::BeginToSend(Vl::VNode* node) {
    QSet<QString> stems;
    RenderTree(node, &stems);
}

void SensorControlWidget::RenderTree(Vl::VNode* node, QSet<QString>* stems) {
    if (!node)
        return;
    if (node->level() == Vl::VLevel(3) && node->type() == AreaType()) {
        // Copied areas keep their names: the second of a pair gets its own set.
        EnsureGlyphNames(node);
        if (stems->contains(GlyphStem(node)))
            AssignStem(node, FreeStem(node->id(), *stems));
        stems->insert(GlyphStem(node));
        DrawImage::instance()->RenderImages(node);
    }
    const QList<Vl::VNode*> children = node->children();
    for (Vl::VNode* child : children)
        RenderTree(child, stems);
}

}  // namespace VL_SENSOR_NAMESPACE
}  // namespace Vl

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

#include "areacolor.h"
#include "areaform.h"
#include "areageometry.h"
#include "drawimage.h"
#include "vdialogs.h"
#include "vnotify.h"
#include "vtranslation.h"

namespace Vl {
namespace VL_SENSOR_NAMESPACE {

using Vl::Area::Named;
using Vl::Area::NamedSpinBox;

namespace {

QString FormTr(const char* text) { return Vl::VTranslation::instance()->translate(Kind().form, text); }

QComboBox* SizeList(const char* name) {
    auto* box = Named<QComboBox>(name);
    box->setMaximumWidth(69);
    for (int size = 7; size <= 100; ++size)
        box->addItem(QString::number(size));
    return box;
}

QPushButton* ColourButton(const char* name) {
    auto* button = Named<QPushButton>(name);
    button->setMaximumSize(40, 15);
    button->setFlat(true);
    button->setAutoFillBackground(true);
    return button;
}

// Object names and captions of the labels, in the order they are built.
QList<QPair<const char*, const char*>> Captions(const SensorKind& kind) {
    QList<QPair<const char*, const char*>> captions{{"label_x", "X"},
                                                    {"label_y", "Y"},
                                                    {"label_width", "Width"},
                                                    {"label_height", "Height"},
                                                    {"label_Trans", "Transparency"},
                                                    {"label_toptext", "Top Text"},
                                                    {"label_tempFont", kind.font_caption},
                                                    {"label_textFont", "Text Font"},
                                                    {"label_adjust", kind.adjust_caption},
                                                    {"label", "Space"}};
    if (kind.units)
        captions.append(QPair<const char*, const char*>("label_unit", "Temp Unit"));
    return captions;
}

}  // namespace

SensorControlWidget* SensorControlWidget::instance() {
    static SensorControlWidget* panel = new SensorControlWidget(Kind());
    return panel;
}

SensorControlWidget::SensorControlWidget(const SensorKind& kind) : QWidget(nullptr), kind_(kind) {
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
    if (kind_.units) {
        connect(centigrade_, &QRadioButton::clicked, this, &SensorControlWidget::CentigradeClicked);
        connect(fahrenheit_, &QRadioButton::clicked, this, &SensorControlWidget::FahremheitClicked);
    }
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
    setObjectName(QLatin1String(kind_.form));
    resize(846, 224);
    setMinimumHeight(224);
    auto* area_box = new Vl::Area::AreaBox(Vl::Area::AreaBox::kOneBoxARow);
    x_ = area_box->x;
    y_ = area_box->y;
    width_ = area_box->width;
    height_ = area_box->height;
    transparency_ = area_box->alpha;
    transparency_label_ = area_box->alpha_tips;
    // The area box's captions come first in the caption list.
    QLabel* area_captions[] = {area_box->x_label, area_box->y_label, area_box->width_label,
                               area_box->height_label, area_box->alpha_label};
    const auto captions = Captions(kind_);
    for (int i = 0; i < captions.size(); ++i)
        caption_labels_.append(i < 5 ? area_captions[i] : Named<QLabel>(captions[i].first));
    auto* grid = new QGridLayout(this);
    grid->addWidget(area_box, 0, 0);

    auto* parameter_box = Named<QGroupBox>("groupBox_paramrter");
    parameter_box->setMinimumWidth(350);
    auto* parameter = new QGridLayout(parameter_box);
    top_text_ = Named<QLineEdit>("lineEdit_topText");
    parameter->addWidget(caption_labels_[5], 0, 0);
    parameter->addWidget(top_text_, 0, 1, 1, 3);
    int row = 1;
    if (kind_.units) {
        auto* units = new QHBoxLayout;
        units->setObjectName(QStringLiteral("horizontalLayout"));
        centigrade_ = Named<QRadioButton>("radioButton_centigrade");
        centigrade_->setMaximumWidth(15);
        fahrenheit_ = Named<QRadioButton>("radioButton_fahrenheit");
        fahrenheit_->setMaximumWidth(15);
        auto* c = Named<QLabel>("label_C");
        c->setPixmap(QPixmap(QStringLiteral(":/Image/c.png")));
        auto* f = Named<QLabel>("label_F");
        f->setPixmap(QPixmap(QStringLiteral(":/Image/f.png")));
        units->addWidget(centigrade_);
        units->addWidget(c);
        units->addWidget(fahrenheit_);
        units->addWidget(f);
        units->addStretch(1);
        parameter->addWidget(caption_labels_[10], row, 0);
        parameter->addLayout(units, row, 1, 1, 3);
        ++row;
    }
    multiple_ = Named<QCheckBox>("checkBox_mulit");
    swap_ = Named<QCheckBox>("checkBox_swapArea");
    parameter->addWidget(multiple_, row, 1);
    parameter->addWidget(swap_, row, 2, 1, 2);
    ++row;
    temp_font_ = Named<QFontComboBox>("comboBox_tempFont");
    temp_font_->setMaximumWidth(150);
    temp_font_->setCurrentFont(QFont(QStringLiteral("宋体")));
    temp_size_ = SizeList("comboBox_tempSize");
    temp_color_ = ColourButton("pushButton_tempColor");
    parameter->addWidget(caption_labels_[6], row, 0);
    parameter->addWidget(temp_font_, row, 1);
    parameter->addWidget(temp_size_, row, 2);
    parameter->addWidget(temp_color_, row, 3);
    ++row;
    text_font_ = Named<QFontComboBox>("comboBox_textFont");
    text_font_->setMaximumWidth(150);
    text_size_ = SizeList("comboBox_textSize");
    text_color_ = ColourButton("pushButton_textColor");
    parameter->addWidget(caption_labels_[7], row, 0);
    parameter->addWidget(text_font_, row, 1);
    parameter->addWidget(text_size_, row, 2);
    parameter->addWidget(text_color_, row, 3);
    ++row;
    adjust_ = NamedSpinBox("spinBox_adjust", -50, kind_.adjust_most, 0);
    adjust_->setMaximumWidth(60);
    space_ = NamedSpinBox("spinBox_sapce", 0, 99, 0);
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
    const auto captions = Captions(kind_);
    for (int i = 0; i < captions.size(); ++i)
        caption_labels_[i]->setText(FormTr(captions[i].second));
    multiple_->setText(FormTr("multiple"));
    swap_->setText(FormTr("Exchange position"));
}

void SensorControlWidget::ShowColour(QPushButton* button, int stored) {
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, Vl::Area::ColorFromKey(stored));
    button->setPalette(palette);
}

void SensorControlWidget::SetNode(Vl::VNode* node) {
    node_ = node;
    if (!node)
        return;
    Vl::Area::CapSizeToScreen(node);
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
    if (kind_.units && value("Centigrade") != 0)
        centigrade_->setChecked(true);
    if (kind_.units && value("Fahrenheit") != 0)
        fahrenheit_->setChecked(true);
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

void SensorControlWidget::AreaXValueChanged(int) { FitAndWrite(Vl::Area::kEditX, x_, "x"); }

void SensorControlWidget::AreaYValueChanged(int) { FitAndWrite(Vl::Area::kEditY, y_, "y"); }

void SensorControlWidget::AreaWidthValueChanged(int) { FitAndWrite(Vl::Area::kEditWidth, width_, "width"); }

void SensorControlWidget::AreaHeightValueChanged(int) {
    FitAndWrite(Vl::Area::kEditHeight, height_, "height");
}

void SensorControlWidget::FitAndWrite(int edit, QSpinBox* box, const char* key) {
    // A rescale's values are already inside the new screen; fitting them
    // to the boxes not yet updated would move the area.
    if (!Editing() || Vl::Area::Rescaling())
        return;
    const QRect area(x_->value(), y_->value(), width_->value(), height_->value());
    const int value = Vl::Area::Fitted(Vl::Area::Edit(edit), area, Vl::Area::ScreenOf(node_));
    // Setting the box runs this again with the value that fits.
    if (value != box->value())
        box->setValue(value);
    node_->SetAttribute(QLatin1String(key), box->value(), false);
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
        Vl::VDialogs::Color(this, Vl::Area::ColorFromKey(node_->GetAttributeToInt(QLatin1String(key))));
    if (!chosen.isValid())
        return;
    const int stored = Vl::Area::KeyFromColor(chosen);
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

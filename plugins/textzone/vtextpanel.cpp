#include "vtextpanel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>

#include "textedit.h"
#include "vdynamicimage.h"
#include "vtranslation.h"

namespace Vl {
namespace VNodeSubtitle {

namespace {

QPointer<VControlWidget> g_panel;

constexpr int kMoveLeft = Vl::VDynamicImage::EN_ContinuousMoveLeft;
constexpr int kMoveRight = Vl::VDynamicImage::EN_ContinuousMoveRight;
constexpr int kMoveUp = Vl::VDynamicImage::EN_ContinuousMoveUp;

QString Tr(const char* text) { return QCoreApplication::translate("VNodeSubtitleVControlWidget", text); }

QSpinBox* SpinBox(const char* name, int low, int high, int value) {
    auto* box = new QSpinBox;
    box->setObjectName(QLatin1String(name));
    box->setRange(low, high);
    box->setValue(value);
    return box;
}

QLabel* Label(const char* name) {
    auto* label = new QLabel;
    label->setObjectName(QLatin1String(name));
    return label;
}

template <typename T>
T* Named(const char* name) {
    auto* widget = new T;
    widget->setObjectName(QLatin1String(name));
    return widget;
}

}  // namespace

VControlWidget* VControlWidget::instance() {
    if (!g_panel)
        g_panel = new VControlWidget;
    return g_panel;
}

void VControlWidget::Release() {
    // Plug-ins may be unloaded after the application object is gone, when
    // widgets can no longer be destroyed.
    if (QCoreApplication::instance())
        delete g_panel.data();
}

VControlWidget::VControlWidget() : QWidget(nullptr) {
    BuildForm();
    connect(x_, &QSpinBox::editingFinished, this, &VControlWidget::OnXChange);
    connect(y_, &QSpinBox::editingFinished, this, &VControlWidget::OnYChange);
    connect(width_, &QSpinBox::editingFinished, this, &VControlWidget::OnWidthChange);
    connect(height_, &QSpinBox::editingFinished, this, &VControlWidget::OnHeightChange);
    connect(alpha_, &QSlider::valueChanged, this, &VControlWidget::OnAlphaChange);
    connect(display_effects_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VControlWidget::OnDisplayEffects);
    connect(clear_effects_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VControlWidget::OnClearSreenEffects);
    connect(display_interval_, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &VControlWidget::OnDisplayInterval);
    connect(clear_interval_, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &VControlWidget::OnClearInterval);
    connect(remain_interval_, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &VControlWidget::OnRemainInterval);
    connect(speed_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &VControlWidget::OnSpeed);
    connect(no_effect_, &QPushButton::clicked, this, &VControlWidget::OnNoEffect);
    connect(random_, &QPushButton::clicked, this, &VControlWidget::OnRandom);
    connect(move_left_, &QRadioButton::clicked, this, &VControlWidget::ContinuousMoveLeft);
    connect(move_right_, &QRadioButton::clicked, this, &VControlWidget::ContinuousMoveRight);
    connect(move_up_, &QRadioButton::clicked, this, &VControlWidget::ContinuousMoveUp);
    connect(continuous_, &QCheckBox::clicked, this, &VControlWidget::ContinuousMovement);
    connect(head_to_tail_, &QCheckBox::clicked, this, &VControlWidget::HeadCloseToTail);
    connect(Vl::VTranslation::instance(), &Vl::VTranslation::LanguageChanged, this,
            &VControlWidget::Translate);
    // The effect names are filled on the next turn of the event loop.
    QTimer::singleShot(0, this, &VControlWidget::Translate);
    updating_ = true;
}

VControlWidget::~VControlWidget() = default;

void VControlWidget::BuildForm() {
    setObjectName(QStringLiteral("VNodeSubtitleVControlWidget"));
    resize(978, 286);
    setMinimumWidth(926);
    auto* row = new QHBoxLayout(this);

    area_box_ = Named<QGroupBox>("groupBox");
    auto* area = new QGridLayout(area_box_);
    x_label_ = Label("label");
    y_label_ = Label("label_2");
    width_label_ = Label("label_3");
    height_label_ = Label("label_4");
    alpha_label_ = Label("label_5");
    x_ = SpinBox("X", 0, 9999, 0);
    y_ = SpinBox("Y", 0, 9999, 0);
    width_ = SpinBox("Width", 8, 9999, 50);
    height_ = SpinBox("Height", 8, 9999, 50);
    alpha_ = Named<QSlider>("Alpha");
    alpha_->setOrientation(Qt::Horizontal);
    alpha_->setRange(0, 100);
    alpha_tips_ = Label("AlphaTips");
    alpha_tips_->setText(QStringLiteral("100%"));
    alpha_tips_->setMinimumWidth(30);
    area->addWidget(x_label_, 0, 0);
    area->addWidget(x_, 0, 1);
    area->addWidget(y_label_, 0, 2);
    area->addWidget(y_, 0, 3);
    area->addWidget(width_label_, 1, 0);
    area->addWidget(width_, 1, 1);
    area->addWidget(height_label_, 1, 2);
    area->addWidget(height_, 1, 3);
    area->addWidget(alpha_label_, 2, 0, 1, 4);
    area->addWidget(alpha_, 3, 0, 1, 3);
    area->addWidget(alpha_tips_, 3, 3);
    area->setRowStretch(4, 1);
    row->addWidget(area_box_);

    effect_box_ = Named<QGroupBox>("groupBox_2");
    auto* effect = new QVBoxLayout(effect_box_);
    auto* checks = new QHBoxLayout;
    continuous_ = Named<QCheckBox>("ContinuousMovement");
    head_to_tail_ = Named<QCheckBox>("HeadCloseToTail");
    checks->addWidget(continuous_);
    checks->addWidget(head_to_tail_);
    effect->addLayout(checks);
    pages_ = Named<QStackedWidget>("stackedWidget");

    auto* normal = Named<QWidget>("page");
    auto* normal_layout = new QVBoxLayout(normal);
    auto* presets = new QHBoxLayout;
    no_effect_ = Named<QPushButton>("NoEffect");
    random_ = Named<QPushButton>("Random");
    presets->addWidget(no_effect_);
    presets->addWidget(random_);
    normal_layout->addLayout(presets);
    auto* grid = new QGridLayout;
    display_label_ = Label("label_6");
    clear_label_ = Label("label_7");
    hold_label_ = Label("label_8");
    display_unit_ = Label("label_9");
    clear_unit_ = Label("label_10");
    hold_unit_ = Label("label_11");
    display_effects_ = Named<QComboBox>("DisplayEffects");
    clear_effects_ = Named<QComboBox>("ClearSreenEffects");
    for (QComboBox* box : {display_effects_, clear_effects_})
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    display_interval_ = SpinBox("DisplayInterval", 1, 1000, 5);
    clear_interval_ = SpinBox("ClearInterval", 1, 1000, 5);
    remain_interval_ = SpinBox("RemainInterval", 1, 999999999, 50);
    grid->addWidget(display_label_, 0, 0);
    grid->addWidget(display_effects_, 0, 1);
    grid->addWidget(display_interval_, 0, 2);
    grid->addWidget(display_unit_, 0, 3);
    grid->addWidget(clear_label_, 1, 0);
    grid->addWidget(clear_effects_, 1, 1);
    grid->addWidget(clear_interval_, 1, 2);
    grid->addWidget(clear_unit_, 1, 3);
    grid->addWidget(hold_label_, 2, 0);
    grid->addWidget(remain_interval_, 2, 1, 1, 2);
    grid->addWidget(hold_unit_, 2, 3);
    normal_layout->addLayout(grid);
    normal_layout->addStretch(1);
    pages_->addWidget(normal);

    auto* moving = Named<QWidget>("page_2");
    auto* moving_layout = new QVBoxLayout(moving);
    move_left_ = Named<QRadioButton>("ContinuousMoveLeft");
    move_right_ = Named<QRadioButton>("ContinuousMoveRight");
    move_up_ = Named<QRadioButton>("ContinuousMoveUp");
    directions_ = new QButtonGroup(this);
    for (QRadioButton* button : {move_left_, move_right_, move_up_}) {
        directions_->addButton(button);
        moving_layout->addWidget(button);
    }
    move_left_->setChecked(true);
    auto* speed_row = new QHBoxLayout;
    speed_label_ = Label("label_12");
    speed_ = Named<QComboBox>("Speed");
    speed_->addItems({QStringLiteral("1/5"), QStringLiteral("1/4"), QStringLiteral("1/3"),
                      QStringLiteral("1/2"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                      QStringLiteral("4"), QStringLiteral("5")});
    speed_->setCurrentIndex(4);
    speed_row->addWidget(speed_label_);
    speed_row->addWidget(speed_, 1);
    moving_layout->addLayout(speed_row);
    moving_layout->addStretch(1);
    pages_->addWidget(moving);
    pages_->setCurrentIndex(1);
    effect->addWidget(pages_);
    row->addWidget(effect_box_);

    editor_box_ = Named<QGroupBox>("groupBox_3");
    auto* editor_layout = new QVBoxLayout(editor_box_);
    editor_layout->setContentsMargins(2, 2, 2, 2);
    editor_ = new TextEdit(editor_box_);
    editor_->setObjectName(QStringLiteral("Editer"));
    editor_layout->addWidget(editor_);
    row->addWidget(editor_box_, 1);
}

void VControlWidget::Translate() {
    updating_ = false;
    setWindowTitle(Tr("Form"));
    area_box_->setTitle(Tr("Area"));
    effect_box_->setTitle(Tr("Effect"));
    editor_box_->setTitle(Tr("Editor"));
    x_label_->setText(Tr("X"));
    y_label_->setText(Tr("Y"));
    width_label_->setText(Tr("Width"));
    height_label_->setText(Tr("Height"));
    alpha_label_->setText(Tr("Transparency"));
    continuous_->setText(Tr("Continuous Movement"));
    head_to_tail_->setText(Tr("Head Close To Tail"));
    no_effect_->setText(Tr("No Effect"));
    random_->setText(Tr("Random"));
    display_label_->setText(Tr("Display"));
    clear_label_->setText(Tr("Clear"));
    hold_label_->setText(Tr("Hold"));
    for (QLabel* unit : {display_unit_, clear_unit_, hold_unit_})
        unit->setText(Tr("0.1S"));
    move_left_->setText(Tr("Continuous Move Left"));
    move_right_->setText(Tr("Continuous Move Right"));
    move_up_->setText(Tr("Continuous Move Up"));
    speed_label_->setText(Tr("Speed"));
    display_effects_->clear();
    display_effects_->addItems(Vl::VDynamicImage::DispEffectList());
    clear_effects_->clear();
    clear_effects_->addItems(Vl::VDynamicImage::ClearEffectList());
    SetNode(node_);
    updating_ = true;
}

void VControlWidget::SetNode(Vl::VNode* node) {
    if (!node)
        return;
    updating_ = false;
    node_ = node;
    if (Vl::VNode* screen = node->GetRelationNode(Vl::VLevel(1))) {
        const int screen_w = screen->GetAttributeToInt(QStringLiteral("width"));
        const int screen_h = screen->GetAttributeToInt(QStringLiteral("height"));
        if (node->GetAttributeToInt(QStringLiteral("Width")) > screen_w)
            node->SetAttribute(QStringLiteral("Width"), screen_w, false);
        if (node->GetAttributeToInt(QStringLiteral("Height")) > screen_h)
            node->SetAttribute(QStringLiteral("Height"), screen_h, false);
    }
    connect(node, &Vl::VData::AttributeChanged, this, &VControlWidget::OnAttributeChanged,
            Qt::UniqueConnection);
    editor_->SetNode(node);

    x_->setValue(node->GetAttributeToInt(QStringLiteral("X")));
    y_->setValue(node->GetAttributeToInt(QStringLiteral("Y")));
    width_->setValue(node->GetAttributeToInt(QStringLiteral("Width")));
    height_->setValue(node->GetAttributeToInt(QStringLiteral("Height")));
    alpha_->setValue(node->GetAttributeToInt(QStringLiteral("Alpha")));
    alpha_tips_->setText(node->GetAttribute(QStringLiteral("Alpha")) + QLatin1Char('%'));

    const int effect = node->GetAttributeToInt(QStringLiteral("DisplayEffects"));
    if (effect == kMoveLeft || effect == kMoveRight || effect == kMoveUp) {
        QRadioButton* chosen = effect == kMoveLeft    ? move_left_
                               : effect == kMoveRight ? move_right_
                                                      : move_up_;
        chosen->setChecked(true);
        continuous_->setChecked(true);
        pages_->setCurrentIndex(1);
    } else {
        continuous_->setChecked(false);
        display_effects_->setCurrentIndex(effect);
        display_interval_->setValue(node->GetAttributeToInt(QStringLiteral("DisplayInterval")));
        clear_effects_->setCurrentIndex(node->GetAttributeToInt(QStringLiteral("ClearSreenEffects")));
        clear_interval_->setValue(node->GetAttributeToInt(QStringLiteral("ClearInterval")));
        remain_interval_->setValue(int(qBound<double>(
            INT_MIN, node->GetAttribute(QStringLiteral("RemainInterval")).toDouble(), INT_MAX)));
        pages_->setCurrentIndex(0);
    }
    speed_->setCurrentIndex(node->GetAttributeToInt(QStringLiteral("Speed")));
    head_to_tail_->setChecked(node->GetAttributeToInt(QStringLiteral("HeadCloseToTail")) != 0);
    updating_ = true;
    QTimer::singleShot(0, this, &VControlWidget::OnAlphaChange);
}

void VControlWidget::OnAttributeChanged(const QString& attribute) {
    // Areas bound earlier stay connected; only the bound one counts.
    if (!node_ || (sender() && sender() != node_))
        return;
    // Notices also arrive while SetNode fills the panel (the editor writes
    // when it is bound): filling must not end here.
    const bool was_updating = updating_;
    updating_ = false;
    for (QSpinBox* box : {x_, y_, width_, height_})
        if (attribute == box->objectName())
            box->setValue(node_->GetAttributeToInt(attribute));
    updating_ = was_updating;
}

void VControlWidget::Write(const QString& key, int value) { node_->SetAttribute(key, value, false); }

int VControlWidget::ClampToScreen(int value, int other, const char* extent) const {
    Vl::VNode* screen = node_->GetRelationNode(Vl::VLevel(1));
    if (!screen)
        return value;
    const int limit = screen->GetAttributeToInt(QLatin1String(extent));
    return value + other > limit ? limit - other : value;
}

void VControlWidget::OnXChange() {
    if (!CanWrite())
        return;
    const int x = ClampToScreen(x_->value(), width_->value(), "width");
    x_->setValue(x);
    Write(QStringLiteral("X"), x);
}

void VControlWidget::OnYChange() {
    if (!CanWrite())
        return;
    const int y = ClampToScreen(y_->value(), height_->value(), "height");
    y_->setValue(y);
    Write(QStringLiteral("Y"), y);
}

void VControlWidget::OnWidthChange() {
    if (!CanWrite())
        return;
    const int w = ClampToScreen(width_->value(), x_->value(), "width");
    width_->setValue(w);
    Write(QStringLiteral("Width"), w);
}

void VControlWidget::OnHeightChange() {
    if (!CanWrite())
        return;
    const int h = ClampToScreen(height_->value(), y_->value(), "height");
    height_->setValue(h);
    Write(QStringLiteral("Height"), h);
}

void VControlWidget::OnAlphaChange() {
    if (!CanWrite())
        return;
    Write(QStringLiteral("Alpha"), alpha_->value());
    alpha_tips_->setText(QString::number(alpha_->value()) + QLatin1Char('%'));
}

void VControlWidget::OnDisplayEffects(int index) {
    if (CanWrite() && index >= 0)
        Write(QStringLiteral("DisplayEffects"), index);
}

void VControlWidget::OnDisplayInterval(int value) {
    if (CanWrite())
        Write(QStringLiteral("DisplayInterval"), value);
}

void VControlWidget::OnClearSreenEffects(int index) {
    if (CanWrite() && index >= 0)
        Write(QStringLiteral("ClearSreenEffects"), index);
}

void VControlWidget::OnClearInterval(int value) {
    if (CanWrite())
        Write(QStringLiteral("ClearInterval"), value);
}

void VControlWidget::OnRemainInterval(int value) {
    if (CanWrite())
        node_->SetAttribute(QStringLiteral("RemainInterval"), QString::number(value), false);
}

void VControlWidget::OnNoEffect() {
    if (!CanWrite())
        return;
    display_effects_->setCurrentIndex(Vl::VDynamicImage::EN_Immediately);
    clear_effects_->setCurrentIndex(Vl::VDynamicImage::EN_DontClearScreen);
}

void VControlWidget::OnRandom() {
    if (!CanWrite())
        return;
    display_effects_->setCurrentIndex(0);
    clear_effects_->setCurrentIndex(0);
}

void VControlWidget::OnSpeed(int index) {
    if (CanWrite())
        Write(QStringLiteral("Speed"), index);
}

void VControlWidget::ContinuousMoveLeft() {
    if (CanWrite() && move_left_->isChecked())
        Write(QStringLiteral("DisplayEffects"), kMoveLeft);
}

void VControlWidget::ContinuousMoveRight() {
    if (CanWrite() && move_right_->isChecked())
        Write(QStringLiteral("DisplayEffects"), kMoveRight);
}

void VControlWidget::ContinuousMoveUp() {
    if (CanWrite() && move_up_->isChecked())
        Write(QStringLiteral("DisplayEffects"), kMoveUp);
}

void VControlWidget::ContinuousMovement() {
    if (!CanWrite())
        return;
    if (continuous_->isChecked()) {
        pages_->setCurrentIndex(1);
        const int effect = node_->GetAttributeToInt(QStringLiteral("DisplayEffects"));
        if (effect == kMoveLeft || effect == kMoveRight || effect == kMoveUp)
            return;
        move_left_->setChecked(true);
        Write(QStringLiteral("DisplayEffects"), kMoveLeft);
        return;
    }
    pages_->setCurrentIndex(0);
    int index = display_effects_->currentIndex();
    if (index < 0) {
        index = 0;
        display_effects_->setCurrentIndex(0);
    }
    Write(QStringLiteral("DisplayEffects"), index);
}

void VControlWidget::HeadCloseToTail() {
    if (CanWrite())
        Write(QStringLiteral("HeadCloseToTail"), head_to_tail_->isChecked() ? 1 : 0);
}

}  // namespace VNodeSubtitle
}  // namespace Vl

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

#include "areageometry.h"
#include "textedit.h"
#include "vdynamicimage.h"
#include "vtranslation.h"

namespace Vl {
namespace VNodeSubtitle {

using Vl::Area::Named;
using Vl::Area::NamedSpinBox;

namespace {

QPointer<VControlWidget> g_panel;

constexpr int kMoveLeft = Vl::VDynamicImage::EN_ContinuousMoveLeft;
constexpr int kMoveRight = Vl::VDynamicImage::EN_ContinuousMoveRight;
constexpr int kMoveUp = Vl::VDynamicImage::EN_ContinuousMoveUp;

QString Tr(const char* text) { return QCoreApplication::translate("VNodeSubtitleVControlWidget", text); }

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
    connect(area_box_->x, &QSpinBox::editingFinished, this, &VControlWidget::OnXChange);
    connect(area_box_->y, &QSpinBox::editingFinished, this, &VControlWidget::OnYChange);
    connect(area_box_->width, &QSpinBox::editingFinished, this, &VControlWidget::OnWidthChange);
    connect(area_box_->height, &QSpinBox::editingFinished, this, &VControlWidget::OnHeightChange);
    connect(area_box_->alpha, &QSlider::valueChanged, this, &VControlWidget::OnAlphaChange);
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

    area_box_ = new Vl::Area::AreaBox(Vl::Area::AreaBox::kPositionRows);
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
    display_label_ = Named<QLabel>("label_6");
    clear_label_ = Named<QLabel>("label_7");
    hold_label_ = Named<QLabel>("label_8");
    display_unit_ = Named<QLabel>("label_9");
    clear_unit_ = Named<QLabel>("label_10");
    hold_unit_ = Named<QLabel>("label_11");
    display_effects_ = Named<QComboBox>("DisplayEffects");
    clear_effects_ = Named<QComboBox>("ClearSreenEffects");
    for (QComboBox* box : {display_effects_, clear_effects_})
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    display_interval_ = NamedSpinBox("DisplayInterval", 1, 1000, 5, false);
    clear_interval_ = NamedSpinBox("ClearInterval", 1, 1000, 5, false);
    remain_interval_ = NamedSpinBox("RemainInterval", 1, 999999999, 50, false);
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
    speed_label_ = Named<QLabel>("label_12");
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
    effect_box_->setTitle(Tr("Effect"));
    editor_box_->setTitle(Tr("Editor"));
    area_box_->Translate(Tr);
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
    Vl::Area::CapSizeToScreen(node);
    connect(node, &Vl::VData::AttributeChanged, this, &VControlWidget::OnAttributeChanged,
            Qt::UniqueConnection);
    editor_->SetNode(node);

    area_box_->x->setValue(node->GetAttributeToInt(QStringLiteral("X")));
    area_box_->y->setValue(node->GetAttributeToInt(QStringLiteral("Y")));
    area_box_->width->setValue(node->GetAttributeToInt(QStringLiteral("Width")));
    area_box_->height->setValue(node->GetAttributeToInt(QStringLiteral("Height")));
    area_box_->alpha->setValue(node->GetAttributeToInt(QStringLiteral("Alpha")));
    area_box_->alpha_tips->setText(node->GetAttribute(QStringLiteral("Alpha")) + QLatin1Char('%'));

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
    for (QSpinBox* box : {area_box_->x, area_box_->y, area_box_->width, area_box_->height})
        if (attribute == box->objectName())
            box->setValue(node_->GetAttributeToInt(attribute));
    updating_ = was_updating;
}

void VControlWidget::Write(const QString& key, int value) { node_->SetAttribute(key, value, false); }

void VControlWidget::OnXChange() { FitAndWrite(Vl::Area::kEditX, QStringLiteral("X")); }

void VControlWidget::OnYChange() { FitAndWrite(Vl::Area::kEditY, QStringLiteral("Y")); }

void VControlWidget::OnWidthChange() { FitAndWrite(Vl::Area::kEditWidth, QStringLiteral("Width")); }

void VControlWidget::OnHeightChange() { FitAndWrite(Vl::Area::kEditHeight, QStringLiteral("Height")); }

void VControlWidget::FitAndWrite(int edit, const QString& key) {
    if (CanWrite())
        Write(key, area_box_->Fit(Vl::Area::Edit(edit), Vl::Area::ScreenOf(node_)));
}

void VControlWidget::OnAlphaChange() {
    if (!CanWrite())
        return;
    Write(QStringLiteral("Alpha"), area_box_->alpha->value());
    area_box_->alpha_tips->setText(QString::number(area_box_->alpha->value()) + QLatin1Char('%'));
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

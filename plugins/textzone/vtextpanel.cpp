/*
 * Moves values both ways between one bound text area and the form. ShowNode copies the node's
 * attributes into the widgets, and the edit handlers send what the user changes back through
 * SetAttribute. Both directions share node_ and updating_: handlers write only while updating_ is
 * true, so code that fills the form sets it false first and true again afterwards. Changes made to
 * the node elsewhere come back through OnAttributeChanged, which refreshes the position and size
 * boxes. A language change refills the form by the same route as a selection, without binding the
 * editor again.
 */
#include "vtextpanel.h"

#include "ui_vtextpanel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QTimer>

#include "areageometry.h"
#include "textedit.h"
#include "vdynamicimage.h"
#include "vtranslation.h"

namespace Vl {
namespace VNodeSubtitle {

namespace {

// The scroll directions are stored under the same "DisplayEffects" key as the effects from the
// combo box, so a node has one or the other.
constexpr int kMoveLeft = Vl::VDynamicImage::EN_ContinuousMoveLeft;
constexpr int kMoveRight = Vl::VDynamicImage::EN_ContinuousMoveRight;
constexpr int kMoveUp = Vl::VDynamicImage::EN_ContinuousMoveUp;

QString Tr(const char* text) { return QCoreApplication::translate("VNodeSubtitleVControlWidget", text); }

}  // namespace

VControlWidget::VControlWidget() : QWidget(nullptr), ui_(new Ui::VNodeSubtitleVControlWidget) {
    ui_->setupUi(this);
    // The editor takes the focus as it is made; the panel opens on its first
    // box instead, as it always has.
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    const Vl::Area::EffectBox* effects = this->effects();
    Vl::Area::AreaBox* area = this->area();
    area->KeepOnScreen([this] { return Vl::Area::ScreenOf(node_); });
    // The geometry boxes report on Enter or loss of focus, not on each keystroke: typing 120 is
    // fitted once, not as 1, 12 and 120.
    connect(area->x, &QSpinBox::editingFinished, this, &VControlWidget::OnXChange);
    connect(area->y, &QSpinBox::editingFinished, this, &VControlWidget::OnYChange);
    connect(area->width, &QSpinBox::editingFinished, this, &VControlWidget::OnWidthChange);
    connect(area->height, &QSpinBox::editingFinished, this, &VControlWidget::OnHeightChange);
    connect(area->alpha, &VSpinBox::ValueChanged, this, &VControlWidget::OnAlphaChange);
    // These signals also fire when code changes the box, so their handlers depend on updating_ to
    // tell filling from editing.
    connect(effects->display_effects, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VControlWidget::OnDisplayEffects);
    connect(effects->clear_effects, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VControlWidget::OnClearSreenEffects);
    connect(effects->display_interval, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &VControlWidget::OnDisplayInterval);
    connect(effects->clear_interval, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &VControlWidget::OnClearInterval);
    connect(effects->remain_interval, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &VControlWidget::OnRemainInterval);
    connect(ui_->Speed, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &VControlWidget::OnSpeed);
    connect(effects->no_effect, &QPushButton::clicked, this, &VControlWidget::OnNoEffect);
    connect(effects->random, &QPushButton::clicked, this, &VControlWidget::OnRandom);
    // clicked comes from the user, not from setChecked, so ShowNode can tick these buttons without
    // running their handlers.
    connect(ui_->ContinuousMoveLeft, &QRadioButton::clicked, this, &VControlWidget::ContinuousMoveLeft);
    connect(ui_->ContinuousMoveRight, &QRadioButton::clicked, this, &VControlWidget::ContinuousMoveRight);
    connect(ui_->ContinuousMoveUp, &QRadioButton::clicked, this, &VControlWidget::ContinuousMoveUp);
    connect(ui_->ContinuousMovement, &QCheckBox::clicked, this, &VControlWidget::ContinuousMovement);
    connect(ui_->HeadCloseToTail, &QCheckBox::clicked, this, &VControlWidget::HeadCloseToTail);
    connect(Vl::VTranslation::instance(), &Vl::VTranslation::LanguageChanged, this,
            &VControlWidget::Translate);
    // The effect names are filled on the next turn of the event loop.
    QTimer::singleShot(0, this, &VControlWidget::Translate);
    // Writing still waits for a node: CanWrite stays false until SetNode binds one.
    updating_ = true;
}

VControlWidget::~VControlWidget() {
    // A box that still has focus ends its edit now, while the form is whole,
    // not when the widgets go after it.
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    // Frees only the struct of pointers; the widgets are children of the panel and go with it.
    delete ui_;
}

TextEdit* VControlWidget::editor() const { return ui_->Editer; }

Vl::Area::AreaBox* VControlWidget::area() const { return ui_->groupBox; }

Vl::Area::EffectBox* VControlWidget::effects() const { return ui_->page; }

void VControlWidget::Translate() {
    // Writes are shut while the texts are refilled, so that an index moved by the refill does not
    // reach the node. ShowNode then puts the node's own values back.
    updating_ = false;
    ui_->retranslateUi(this);
    area()->Translate(Tr);
    effects()->Translate(Tr);
    // The editor translates itself: bound again, it would read its
    // document anew, calling one removed during the read merely missing.
    ShowNode(node_, false);
    // Without a node ShowNode returns early and leaves the flag as it was, so it is set again
    // here.
    updating_ = true;
}

void VControlWidget::SetNode(Vl::VNode* node) { ShowNode(node, true); }

void VControlWidget::ShowNode(Vl::VNode* node, bool bind_editor) {
    // A null node leaves the earlier binding and the shown values as they are.
    if (!node)
        return;
    updating_ = false;
    node_ = node;
    // Comes before Width and Height are read below, so the boxes show the size the node has after
    // this call.
    Vl::Area::CapSizeToScreen(node);
    // Selecting the same area again would otherwise add a second connection and deliver each
    // notice twice.
    connect(node, &Vl::VData::AttributeChanged, this, &VControlWidget::OnAttributeChanged,
            Qt::UniqueConnection);
    if (bind_editor)
        ui_->Editer->SetNode(node);

    area()->x->setValue(node->GetAttributeToInt(QStringLiteral("X")));
    area()->y->setValue(node->GetAttributeToInt(QStringLiteral("Y")));
    area()->width->setValue(node->GetAttributeToInt(QStringLiteral("Width")));
    area()->height->setValue(node->GetAttributeToInt(QStringLiteral("Height")));
    area()->alpha->setValue(node->GetAttributeToInt(QStringLiteral("Alpha")));

    const int effect = node->GetAttributeToInt(QStringLiteral("DisplayEffects"));
    // A scroll effect is shown on page 1 of the stack through the radio buttons. Any other value
    // is taken as an index into the effect list on page 0.
    if (effect == kMoveLeft || effect == kMoveRight || effect == kMoveUp) {
        QRadioButton* chosen = effect == kMoveLeft    ? ui_->ContinuousMoveLeft
                               : effect == kMoveRight ? ui_->ContinuousMoveRight
                                                      : ui_->ContinuousMoveUp;
        chosen->setChecked(true);
        ui_->ContinuousMovement->setChecked(true);
        ui_->stackedWidget->setCurrentIndex(1);
    } else {
        ui_->ContinuousMovement->setChecked(false);
        effects()->display_effects->setCurrentIndex(effect);
        effects()->display_interval->setValue(node->GetAttributeToInt(QStringLiteral("DisplayInterval")));
        effects()->clear_effects->setCurrentIndex(
            node->GetAttributeToInt(QStringLiteral("ClearSreenEffects")));
        effects()->clear_interval->setValue(node->GetAttributeToInt(QStringLiteral("ClearInterval")));
        effects()->ShowHold(node->GetAttribute(QStringLiteral("RemainInterval")));
        ui_->stackedWidget->setCurrentIndex(0);
    }
    ui_->Speed->setCurrentIndex(node->GetAttributeToInt(QStringLiteral("Speed")));
    ui_->HeadCloseToTail->setChecked(node->GetAttributeToInt(QStringLiteral("HeadCloseToTail")) != 0);
    updating_ = true;
    // Runs on the next turn of the event loop, when writes are open again. If the alpha box then
    // holds another number than the node, the box's number is stored; if they agree, nothing is
    // written.
    QTimer::singleShot(0, this, [this] { OnAlphaChange(area()->alpha->value()); });
}

void VControlWidget::OnAttributeChanged(const QString& attribute) {
    // Areas bound earlier stay connected; only the bound one counts.
    if (!node_ || (sender() && sender() != node_))
        return;
    // Notices also arrive while SetNode fills the panel (the editor writes
    // when it is bound): filling must not end here.
    const bool was_updating = updating_;
    updating_ = false;
    // The attribute is matched by object name, so these four boxes must be named exactly like
    // their keys in the form. Other attributes pass without effect.
    for (QSpinBox* box : {area()->x, area()->y, area()->width, area()->height})
        if (attribute == box->objectName())
            box->setValue(node_->GetAttributeToInt(attribute));
    updating_ = was_updating;
}

// Uses node_ unchecked: callers test CanWrite first.
void VControlWidget::Write(const QString& key, int value) { node_->SetAttribute(key, value, false); }

void VControlWidget::OnXChange() { FitAndWrite(Vl::Area::kEditX, QStringLiteral("X")); }

void VControlWidget::OnYChange() { FitAndWrite(Vl::Area::kEditY, QStringLiteral("Y")); }

void VControlWidget::OnWidthChange() { FitAndWrite(Vl::Area::kEditWidth, QStringLiteral("Width")); }

void VControlWidget::OnHeightChange() { FitAndWrite(Vl::Area::kEditHeight, QStringLiteral("Height")); }

// Only the edited key is written. `edit` and `key` must name the same box, or one box's value
// would land under another's key.
void VControlWidget::FitAndWrite(int edit, const QString& key) {
    if (CanWrite())
        Write(key, area()->Fit(Vl::Area::Edit(edit), Vl::Area::ScreenOf(node_)));
}

void VControlWidget::OnAlphaChange(int value) {
    // Equal values are skipped, so the delayed call from ShowNode does not write to an area merely
    // because it was selected.
    if (CanWrite() && node_->GetAttributeToInt(QStringLiteral("Alpha")) != value)
        Write(QStringLiteral("Alpha"), value);
}

void VControlWidget::OnDisplayEffects(int index) {
    // A combo box reports -1 when it has no current item, as when its list is emptied; that is not
    // an effect to store.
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
    // Nothing is written here: boxes changed by the choice signal their own handlers, which write
    // the keys. ChooseRandom below works the same way.
    effects()->ChooseNoEffect();
}

void VControlWidget::OnRandom() {
    if (!CanWrite())
        return;
    effects()->ChooseRandom();
}

void VControlWidget::OnSpeed(int index) {
    if (CanWrite())
        Write(QStringLiteral("Speed"), index);
}

void VControlWidget::ContinuousMoveLeft() {
    if (CanWrite() && ui_->ContinuousMoveLeft->isChecked())
        Write(QStringLiteral("DisplayEffects"), kMoveLeft);
}

void VControlWidget::ContinuousMoveRight() {
    if (CanWrite() && ui_->ContinuousMoveRight->isChecked())
        Write(QStringLiteral("DisplayEffects"), kMoveRight);
}

void VControlWidget::ContinuousMoveUp() {
    if (CanWrite() && ui_->ContinuousMoveUp->isChecked())
        Write(QStringLiteral("DisplayEffects"), kMoveUp);
}

void VControlWidget::ContinuousMovement() {
    if (!CanWrite())
        return;
    if (ui_->ContinuousMovement->isChecked()) {
        ui_->stackedWidget->setCurrentIndex(1);
        const int effect = node_->GetAttributeToInt(QStringLiteral("DisplayEffects"));
        // The node already scrolls, so its direction is kept.
        if (effect == kMoveLeft || effect == kMoveRight || effect == kMoveUp)
            return;
        // setChecked sends no clicked signal, so the default direction has to be written
        // explicitly.
        ui_->ContinuousMoveLeft->setChecked(true);
        Write(QStringLiteral("DisplayEffects"), kMoveLeft);
        return;
    }
    ui_->stackedWidget->setCurrentIndex(0);
    int index = effects()->display_effects->currentIndex();
    if (index < 0) {
        index = 0;
        effects()->display_effects->setCurrentIndex(0);
    }
    // The combo box kept its index while the area scrolled and so sends no signal now. With index
    // 3 in the box, 3 is written here and replaces the scroll effect.
    Write(QStringLiteral("DisplayEffects"), index);
}

void VControlWidget::HeadCloseToTail() {
    if (CanWrite())
        Write(QStringLiteral("HeadCloseToTail"), ui_->HeadCloseToTail->isChecked() ? 1 : 0);
}

}  // namespace VNodeSubtitle
}  // namespace Vl

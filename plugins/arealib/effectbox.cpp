#include "effectbox.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "areaform.h"
#include "areaspin.h"
#include "vdynamicimage.h"
#include "veffectnames.h"

namespace Vl {
namespace Area {

EffectBox::EffectBox(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    auto* presets = new QHBoxLayout;
    auto* grid = new QGridLayout;
    column->addLayout(presets);
    column->addLayout(grid);
    column->addStretch(1);
    // Controls join the box as they are laid out, which gives the tab order.
    no_effect = Named<QPushButton>("NoEffect");
    random = Named<QPushButton>("Random");
    presets->addWidget(no_effect);
    presets->addWidget(random);
    display_label = new QLabel;
    clear_label = new QLabel;
    hold_label = new QLabel;
    display_unit = new QLabel;
    clear_unit = new QLabel;
    hold_unit = new QLabel;
    display_effects = Named<QComboBox>("DisplayEffects");
    display_effects->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    clear_effects = Named<QComboBox>("ClearSreenEffects");
    display_interval = NamedSpinBox("DisplayInterval", 1, 1000, 5);
    clear_interval = NamedSpinBox("ClearInterval", 1, 1000, 5);
    remain_interval = NamedSpinBox("RemainInterval", 1, 999999999, 50);
    grid->addWidget(display_label, 0, 0);
    grid->addWidget(display_effects, 0, 1);
    grid->addWidget(display_interval, 0, 2);
    grid->addWidget(display_unit, 0, 3);
    grid->addWidget(clear_label, 1, 0);
    grid->addWidget(clear_effects, 1, 1);
    grid->addWidget(clear_interval, 1, 2);
    grid->addWidget(clear_unit, 1, 3);
    grid->addWidget(hold_label, 2, 0);
    grid->addWidget(remain_interval, 2, 1, 1, 2);
    grid->addWidget(hold_unit, 2, 3);

    setForm(kTextArea);
}

void EffectBox::setForm(Form form) {
    const bool text = form == kTextArea;
    // The names each panel's captions have always had.
    const char* const text_names[] = {"label_6", "label_7", "label_8", "label_9", "label_10", "label_11"};
    const char* const picture_names[] = {"Display",   "label_6",   "label_7",
                                         "Display_2", "Display_3", "Display_4"};
    QLabel* const captions[] = {display_label, clear_label, hold_label, display_unit, clear_unit, hold_unit};
    for (int i = 0; i < 6; ++i)
        captions[i]->setObjectName(QLatin1String(text ? text_names[i] : picture_names[i]));
    const int widest_list = text ? QWIDGETSIZE_MAX : 250;
    display_effects->setMaximumWidth(widest_list);
    clear_effects->setMaximumWidth(widest_list);
    clear_effects->setSizeAdjustPolicy(text ? QComboBox::AdjustToContents
                                            : QComboBox::AdjustToContentsOnFirstShow);
    remain_interval->setMinimum(text ? 1 : 0);
    remain_interval->setMaximumWidth(text ? QWIDGETSIZE_MAX : 180);
}

void EffectBox::Translate(const std::function<QString(const char*)>& tr) {
    no_effect->setText(tr("No Effect"));
    random->setText(tr("Random"));
    display_label->setText(tr("Display"));
    clear_label->setText(tr("Clear"));
    hold_label->setText(tr("Hold"));
    display_interval->set_label(tr("Display"));
    clear_interval->set_label(tr("Clear"));
    remain_interval->set_label(tr("Hold"));
    for (QLabel* unit : {display_unit, clear_unit, hold_unit})
        unit->setText(tr("0.1S"));
    display_effects->clear();
    display_effects->addItems(Vl::VEffectNames::DisplayList());
    clear_effects->clear();
    clear_effects->addItems(Vl::VEffectNames::ClearList());
}

void EffectBox::ChooseNoEffect() {
    display_effects->setCurrentIndex(Vl::VDynamicImage::EN_Immediately);
    clear_effects->setCurrentIndex(Vl::VDynamicImage::EN_DontClearScreen);
}

void EffectBox::ChooseRandom() {
    display_effects->setCurrentIndex(0);
    clear_effects->setCurrentIndex(0);
}

void EffectBox::ShowHold(const QString& stored) {
    remain_interval->setValue(
        int(qBound<double>(remain_interval->minimum(), stored.toDouble(), remain_interval->maximum())));
}

}  // namespace Area
}  // namespace Vl

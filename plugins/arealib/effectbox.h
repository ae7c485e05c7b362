// The effect controls the text and picture panels share: the No Effect and
// Random presets, the display and the clear effect with their times, and
// the hold time between them. The panel writes what they show.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <QWidget>

#include "vcheckedspinbox.h"

#include <functional>

namespace Vl {
namespace Area {

class EffectBox : public QWidget {
public:
    // Text areas: captions named "label_6" to "label_11", the hold is at
    // least 1. Picture items: captions "Display", "label_6", "label_7",
    // "Display_2" to "Display_4", the hold may be 0, the lists and the hold
    // box are narrower. In both a typed time out of range is refused.
    enum Form { kTextArea, kPictureItem };

    // A text area's box; Designer forms set the form with setForm.
    explicit EffectBox(QWidget* parent = nullptr);
    void setForm(Form form);

    QPushButton* no_effect;
    QPushButton* random;
    QLabel* display_label;
    QLabel* clear_label;
    QLabel* hold_label;
    QLabel* display_unit;
    QLabel* clear_unit;
    QLabel* hold_unit;
    QComboBox* display_effects;
    QComboBox* clear_effects;
    Vl::VCheckedSpinBox* display_interval;
    Vl::VCheckedSpinBox* clear_interval;
    Vl::VCheckedSpinBox* remain_interval;

    // Sets the captions through the panel's translation and fills both
    // lists with the effect names anew (nothing chosen).
    void Translate(const std::function<QString(const char*)>& tr);
    // The presets behind "No Effect" (shown at once, never cleared) and
    // "Random" (both effects chosen by the player).
    void ChooseNoEffect();
    void ChooseRandom();
    // Shows a stored hold time: read as a number, cut toward zero and kept
    // inside the box's range.
    void ShowHold(const QString& stored);
};

}  // namespace Area
}  // namespace Vl

#pragma once

#include <QSpinBox>

#include <functional>
#include <initializer_list>
#include <utility>

#include "pcbase_global.h"

namespace Vl {

// A spin box that never changes what is typed into it. Qt's own box drops
// the key that would leave its range, so 70000 in a port box became 7000
// without a word; this one keeps the text, and when the edit ends on a
// number outside the range (or no number) it refuses it with the reason
// and shows the value it had before, which is the one that stays.
//
// What it shows is what its listeners get: a step (arrow, wheel, button)
// ends the edit at once (editingFinished), and a number still being typed
// is ended, taken or refused, when the editor host tells its editors to
// write what they hold (VNotify::SaveEdits), before every window action.
class VL_PCBASE_EXPORT VCheckedSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit VCheckedSpinBox(QWidget* parent = nullptr);

    // How the refusal names the field ("Port"); none by default.
    void set_label(const QString& label) { label_ = label; }

    // What a typed number must also keep to right now, beyond the box's
    // fixed range (an area's X on its screen), and why, for the refusal.
    // The arrows stop there too; the value the box holds is never refused.
    struct Bounds {
        int low;
        int high;
        QString why;
    };
    void set_bounds(std::function<Bounds()> bounds) { bounds_ = std::move(bounds); }

    // Steps land on multiples of singleStep(), for a value only those fit
    // (a video's height goes in fours): from 30 in fours, down is 28 and up
    // is 32. Off by default.
    void set_steps_on_multiples(bool on) { steps_on_multiples_ = on; }

    // True when the text shown is the box's value. Otherwise the text is
    // refused with its reason, the box shows its value again and the
    // answer is false: callers ask before they use value().
    bool Check();
    // Check() for each box in turn until one refuses: a form's button asks
    // before it reads the boxes (a tool button takes no focus, so no box
    // ends its edit by itself).
    static bool CheckAll(std::initializer_list<VCheckedSpinBox*> boxes);

    // The reason text is refused for, empty when it is a value in range.
    QString Reason(const QString& text) const;

    // Ends a number still being typed, as the end of the edit does: taken
    // (editingFinished when the value changed) or refused.
    void EndEdit();

protected:
    QValidator::State validate(QString& text, int& pos) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;

private:
    Bounds Allowed() const;
    // True while the user typed a text that is not the one the value
    // shows: typing not yet taken.
    bool Pending() const;
    // Where steps from the value go, within what is allowed now; the value
    // itself where no step fits.
    int StepTarget(int steps) const;

    QString label_;
    QString typed_;  // the text the user's last edit left
    std::function<Bounds()> bounds_;
    bool steps_on_multiples_ = false;
};

}  // namespace Vl

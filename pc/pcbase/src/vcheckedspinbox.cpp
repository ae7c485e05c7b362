#include "vcheckedspinbox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>

#include "vdialogs.h"
#include "vnotify.h"
#include "vtranslation.h"

namespace Vl {

namespace {

QString T(const char* text) { return VTranslation::instance()->translate("VCheckedSpinBox", text); }

// The number part of text, without the box's prefix and suffix.
QString Bare(const QString& text, const QString& prefix, const QString& suffix) {
    QString bare = text.trimmed();
    if (!prefix.isEmpty() && bare.startsWith(prefix))
        bare.remove(0, prefix.size());
    if (!suffix.isEmpty() && bare.endsWith(suffix))
        bare.chop(suffix.size());
    return bare.trimmed();
}

}  // namespace

VCheckedSpinBox::VCheckedSpinBox(QWidget* parent) : QSpinBox(parent) {
    // A number is taken when its edit ends: typing 4096 passes through 4,
    // 40 and 409, which are nobody's choice.
    setKeyboardTracking(false);
    connect(VNotify::instance(), &VNotify::SaveEdits, this, &VCheckedSpinBox::EndEdit);
    // What the user's last edit left. The validator may rewrite a typed text
    // (a blank over the number leaves the suffix alone), and the line edit
    // then forgets that it was modified.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) { typed_ = text; });
}

QValidator::State VCheckedSpinBox::validate(QString& text, int& pos) const {
    const QValidator::State state = QSpinBox::validate(text, pos);
    if (state != QValidator::Invalid)
        return state;
    // Any run of digits stays as typed; the end of the edit judges it.
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]*$"));
    return digits.match(Bare(text, prefix(), suffix())).hasMatch() ? QValidator::Intermediate
                                                                   : QValidator::Invalid;
}

VCheckedSpinBox::Bounds VCheckedSpinBox::Allowed() const {
    if (!bounds_)
        return {minimum(), maximum(), QString()};
    Bounds b = bounds_();
    b.low = qMax(b.low, minimum());
    b.high = qMin(b.high, maximum());
    return b;
}

QString VCheckedSpinBox::Reason(const QString& text) const {
    const QString bare = Bare(text, prefix(), suffix());
    bool ok = false;
    const qlonglong number = bare.toLongLong(&ok);
    const Bounds allowed = Allowed();
    // What the box already holds was taken before; leaving it alone is no
    // new choice to judge.
    if (ok && (number == value() || (number >= allowed.low && number <= allowed.high)))
        return QString();
    QString range = allowed.low <= allowed.high
                        ? T("enter a whole number from %1 to %2").arg(allowed.low).arg(allowed.high)
                        : T("no number fits here");
    if (!allowed.why.isEmpty())
        range += QStringLiteral(" (") + allowed.why + QLatin1Char(')');
    const QString what = bare.isEmpty() ? T("No number was given") : T("%1 is not allowed").arg(bare);
    const QString head = label_.isEmpty() ? what : label_ + QStringLiteral(": ") + what;
    return head + QStringLiteral("; ") + range + QLatin1Char('.');
}

bool VCheckedSpinBox::Check() {
    const QString reason = Reason(lineEdit()->text());
    if (reason.isEmpty()) {
        // Typing is taken when its edit ends; a caller about to read the
        // value ends it here.
        interpretText();
        return true;
    }
    // The value before the edit is the one that stays, and shows again
    // before the reason does. The reason does not wait for its reader: the
    // box may be gone by then (a cell editor closes with its edit).
    setValue(value());
    VDialogs::Notice(this, QMessageBox::Warning, T("Warning"), reason);
    return false;
}

bool VCheckedSpinBox::Pending() const {
    // Only what the user typed: a box never shown has no text yet.
    if (!lineEdit()->isModified() && (typed_.isNull() || lineEdit()->text() != typed_))
        return false;
    const QString shown = !specialValueText().isEmpty() && value() == minimum()
                              ? specialValueText()
                              : prefix() + textFromValue(value()) + suffix();
    return lineEdit()->text() != shown;
}

void VCheckedSpinBox::EndEdit() {
    if (!Pending())
        return;
    const int before = value();
    if (Check() && value() != before)
        emit editingFinished();
}

bool VCheckedSpinBox::CheckAll(std::initializer_list<VCheckedSpinBox*> boxes) {
    for (VCheckedSpinBox* box : boxes)
        if (!box->Check())
            return false;
    return true;
}

void VCheckedSpinBox::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !Check()) {
        // Refused: the dialog's OK does not run on it.
        event->accept();
        return;
    }
    QSpinBox::keyPressEvent(event);
}

void VCheckedSpinBox::focusOutEvent(QFocusEvent* event) {
    const bool window_left =
        event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason;
    if (window_left && !Reason(lineEdit()->text()).isEmpty()) {
        // Another window came up or the dialog is closing: the typing
        // waits as it is, to be judged when the user ends it.
        QWidget::focusOutEvent(event);
        return;
    }
    Check();
    QSpinBox::focusOutEvent(event);
}

int VCheckedSpinBox::StepTarget(int steps) const {
    const qlonglong now = value();
    const qlonglong step = singleStep();
    if (steps == 0 || step <= 0)
        return int(now);
    // Rounded to a multiple towards the step, then stepped: 30 in fours is
    // 28 down and 32 up.
    const auto below = [step](qlonglong v) {
        return v >= 0 ? v / step * step : -((-v + step - 1) / step) * step;
    };
    const auto above = [below, step](qlonglong v) { return below(v) == v ? v : below(v) + step; };
    const bool multiples = steps_on_multiples_;
    qlonglong wanted = now + qlonglong(steps) * step;
    if (multiples)
        wanted = (steps > 0 ? below(now) : above(now)) + qlonglong(steps) * step;
    // The steps go no further than a typed number may, and never push a
    // value that is already beyond back across.
    const Bounds allowed = Allowed();
    if (steps > 0) {
        const qlonglong high = multiples ? below(allowed.high) : allowed.high;
        return int(qMin(wanted, qMax(now, high)));
    }
    const qlonglong low = multiples ? above(allowed.low) : allowed.low;
    return int(qMax(wanted, qMin(now, low)));
}

void VCheckedSpinBox::stepBy(int steps) {
    const int before = value();
    // A number being typed is judged first: the step goes on from it, or
    // not at all.
    if (Pending() && !Check())
        return;
    if (bounds_ || steps_on_multiples_) {
        const int target = StepTarget(steps);
        if (target != value()) {
            setValue(target);
            selectAll();
        }
    } else if (steps != 0) {
        QSpinBox::stepBy(steps);
    }
    // A step is a whole edit: the number shown is the one to keep, now, not
    // when the focus leaves (a save in between took the old one).
    if (value() != before)
        emit editingFinished();
}

QAbstractSpinBox::StepEnabled VCheckedSpinBox::stepEnabled() const {
    StepEnabled enabled = QSpinBox::stepEnabled();
    if ((!bounds_ && !steps_on_multiples_) || isReadOnly())
        return enabled;
    if (StepTarget(1) == value())
        enabled &= ~StepUpEnabled;
    if (StepTarget(-1) == value())
        enabled &= ~StepDownEnabled;
    return enabled;
}

}  // namespace Vl

#include "vcheckedspinbox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>

#include "vdialogs.h"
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

QString VCheckedSpinBox::Reason(const QString& text) const {
    const QString bare = Bare(text, prefix(), suffix());
    bool ok = false;
    const qlonglong number = bare.toLongLong(&ok);
    if (ok && number >= minimum() && number <= maximum())
        return QString();
    const QString range = T("enter a whole number from %1 to %2.").arg(minimum()).arg(maximum());
    const QString what = bare.isEmpty() ? T("No number was given") : T("%1 is not allowed").arg(bare);
    const QString head = label_.isEmpty() ? what : label_ + QStringLiteral(": ") + what;
    return head + QStringLiteral("; ") + range;
}

bool VCheckedSpinBox::Check() {
    const QString reason = Reason(lineEdit()->text());
    if (reason.isEmpty())
        return true;
    if (refusing_)
        return false;
    refusing_ = true;
    // The value before the edit is the one that stays, and shows again
    // before the reason does.
    setValue(value());
    VDialogs::Message(this, QMessageBox::Warning, T("Warning"), reason);
    refusing_ = false;
    return false;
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

}  // namespace Vl

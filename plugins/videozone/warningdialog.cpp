/*
 * Asks the user a question with two buttons and a check box, using texts the caller passes in. The
 * buttons end the dialog as accepted or rejected, while each click on the box is reported at once,
 * whichever button follows.
 */
#include "warningdialog.h"

#include "ui_warningdialog.h"

namespace Vl {
namespace Videozone {

WarningDialog::WarningDialog(QWidget* parent) : QDialog(parent), ui_(new Ui::WarningDialog) {
    ui_->setupUi(this);
    connect(ui_->pushButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->pushButton_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // clicked() reacts to the user, not to setChecked() in code.
    connect(ui_->checkBoxNotPrompt, &QCheckBox::clicked, this, &WarningDialog::SetPrompt);
}

WarningDialog::~WarningDialog() { delete ui_; }

void WarningDialog::SetTexts(const QString& title, const QString& message, const QString& checkText,
                             const QString& okText, const QString& cancelText) {
    setWindowTitle(title);
    ui_->textEdit->setText(message);
    ui_->checkBoxNotPrompt->setText(checkText);
    ui_->pushButtonOk->setText(okText);
    ui_->pushButton_Cancel->setText(cancelText);
}

void WarningDialog::SetPrompt() { emit SetSymbol(ui_->checkBoxNotPrompt->isChecked() ? 1 : 0); }

}  // namespace Videozone
}  // namespace Vl

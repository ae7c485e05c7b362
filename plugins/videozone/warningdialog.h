// The one-time warning shown before the first videos go into an empty
// playlist: a read-only message, Ok, Cancel and a "do not tell me again" box.
#pragma once

#include <QDialog>

namespace Ui {
class WarningDialog;
}

namespace Vl {
namespace Videozone {

class WarningDialog : public QDialog {
    Q_OBJECT

public:
    explicit WarningDialog(QWidget* parent = nullptr);
    ~WarningDialog() override;

    void SetTexts(const QString& title, const QString& message, const QString& checkText,
                  const QString& okText, const QString& cancelText);

    const Ui::WarningDialog* form() const { return ui_; }

signals:
    // 1 while the box is ticked, else 0; sent at every click, so the choice
    // holds whichever button ends the dialog.
    void SetSymbol(int value);

private slots:
    void SetPrompt();

private:
    Ui::WarningDialog* ui_;
};

}  // namespace Videozone
}  // namespace Vl

// The editor's own settings (prompts, settings password, automatic relay
// log-in) and the settings-password prompt.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QStringList>

#include "setupgui_global.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QGroupBox;
class QLabel;

namespace Vl {
class VCheckedSpinBox;

// Accepted codes live in the setting "PasswdCodes" as salted PBKDF2 digests
// ("pbkdf2-sha256:<iterations>:<salt hex>:<digest hex>"); while that key is
// absent the two factory codes apply.
namespace PasswdCodes {
SETUPGUI_EXPORT QStringList Stored();
SETUPGUI_EXPORT bool Accepts(const QString& code);
// A digest line for code, with a fresh salt.
SETUPGUI_EXPORT QString Digest(const QString& code, int iterations = 20000);
}  // namespace PasswdCodes

class SETUPGUI_EXPORT VPassWd : public QDialog {
    Q_OBJECT
public:
    explicit VPassWd(QWidget* center_over);
    ~VPassWd() override;

signals:
    void PasswordCorrect();

private slots:
    void OK();
    void Cancel();

private:
    QLineEdit* password_;
};

class SETUPGUI_EXPORT VSysSetting : public QDialog {
    Q_OBJECT
public:
    explicit VSysSetting(QWidget* center_over);
    ~VSysSetting() override;

signals:
    // The relay log-in data changed: the host should log in afresh.
    void reconnectServer();
    // The user turned automatic log-in off: drop its relay-server connection.
    void disconnectServer();

public slots:
    void OnOK();
    void OnCancel();
    void OnTranslate();
    void OnResetSetting();
    void OnUsePasswd();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildForm();

    QCheckBox* save_prompt_;
    QCheckBox* delete_prompt_;
    QCheckBox* use_passwd_;
    QGroupBox* group_;
    QCheckBox* auto_login_;
    QLabel* auto_login_note_;
    QLabel* user_label_;
    QLabel* password_label_;
    QLabel* server_label_;
    QLabel* port_label_;
    QLineEdit* user_name_;
    QLineEdit* password_;
    QLineEdit* server_;
    VCheckedSpinBox* port_;
    QPushButton* reset_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

}  // namespace Vl

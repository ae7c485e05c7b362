/*
 * Keeps the editor's settings in the QSettings object reached through Store() and checks the
 * settings password against salted PBKDF2 digests. VSysSetting fills its form from the store when
 * built; OnOK writes it back, compares the log-in data with what was stored and emits
 * reconnectServer or disconnectServer. The password tick and the reset are written at once,
 * without waiting for OK. Clearing that tick runs VPassWd, which asks PasswdCodes::Accepts, and
 * that tries the code against the lines from PasswdCodes::Stored in turn.
 */
#include "vsyssetting.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPasswordDigestor>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

#include "vappconfig.h"
#include "vcorefunctions.h"
#include "vsetupdialog.h"
#include "vcheckedspinbox.h"
#include "vtranslation.h"

namespace Vl {

using VlSetup::Named;

namespace {

QSettings* Store() {
    // Called for its effect alone, before the static pointer is read.
    VAppConfig::instance();
    return VAppConfig::s_setting;
}

// The factory codes, never in clear text.
const char* const kFactoryCodes[] = {
    "pbkdf2-sha256:20000:4075f39d79792d6d55b43054e55fabe4:"
    "ece4ed387096451e507a4eee565a52887a3c390c988edd06462cf1de08fafd40",
    "pbkdf2-sha256:20000:121b9ac7dacdb5437c0df6ac6f74b8eb:"
    "06eb4c41d62d4fd1d56eccd8e3a30a6ca92d12121eb6bf9ab79b2ca23d4b97e4",
};

// Takes the salt and iteration count out of the stored line, derives a digest from the typed code
// with them and compares the two. A line of another form counts as no match and not as an error,
// so one bad entry does not stop the others from being tried.
bool Matches(const QString& line, const QByteArray& code) {
    const QStringList parts = line.split(QLatin1Char(':'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
    const QByteArray want = QByteArray::fromHex(parts[3].toLatin1());
    // fromHex gives an empty array for an empty part, which is refused here: an empty digest would
    // leave the loop below nothing to compare. The upper limit keeps a stored line from tying up
    // the dialog with an endless derivation.
    if (!ok || iterations < 1 || iterations > 10000000 || salt.isEmpty() || want.isEmpty())
        return false;
    // Asks for as many bytes as the stored digest has: 64 hex digits are 32 bytes, so 32 are
    // derived.
    const QByteArray got = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, code, salt,
                                                              iterations, quint64(want.size()));
    // Whole-length comparison, no early exit on the first differing byte.
    unsigned diff = 0;
    // Each differing bit is gathered into diff and stays there: 0x41 against 0x43 leaves 0x02,
    // whatever the later bytes are.
    for (int i = 0; i < want.size(); ++i)
        diff |= unsigned(quint8(got[i]) ^ quint8(want[i]));
    return got.size() == want.size() && diff == 0;
}

}  // namespace

namespace PasswdCodes {

QStringList Stored() {
    QSettings* s = Store();
    // The presence of the key decides, not its content: a stored list without entries accepts no
    // code at all, and the factory codes do not come back.
    if (s->contains(QStringLiteral("PasswdCodes")))
        return s->value(QStringLiteral("PasswdCodes")).toStringList();
    QStringList codes;
    for (const char* c : kFactoryCodes)
        codes << QLatin1String(c);
    return codes;
}

// Each line tried costs a full derivation, since each has its own salt. A wrong code therefore
// takes longest: with the factory list, two runs of 20000 iterations.
bool Accepts(const QString& code) {
    const QByteArray bytes = code.toUtf8();
    for (const QString& line : Stored())
        if (Matches(line, bytes))
            return true;
    return false;
}

// The result has the form that Matches takes apart. Matches refuses counts below 1 or above
// 10000000, so a line made with such a count would not be accepted later.
QString Digest(const QString& code, int iterations) {
    QByteArray salt(16, '\0');
    // fillRange counts in 32-bit words: 4 words fill the 16 bytes of salt. system() draws on the
    // operating system's random source.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), 4);
    const QByteArray key =
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, code.toUtf8(), salt, iterations, 32);
    return QStringLiteral("pbkdf2-sha256:%1:%2:%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(key.toHex()));
}

}  // namespace PasswdCodes

namespace {

// The context and the English text together are the key for the translation, so text must be the
// untranslated wording.
void Warn(QWidget* parent, const char* context, const char* text) {
    QMessageBox::warning(parent, VTranslation::instance()->translate(context, "Warning"),
                         VTranslation::instance()->translate(context, text), QMessageBox::Ok);
}

// Writes the settings to their file; when they do not get there, says so
// over parent with the system's reason. They then hold until the editor
// ends.
bool Stored(QWidget* parent) {
    QString reason;
    if (VAppConfig::StoreSettings(&reason))
        return true;
    // Path and reason go in through one arg call, so a "%2" inside the path is not taken for the
    // place of the reason.
    QMessageBox::warning(
        parent, VTranslation::instance()->translate("VSysSetting", "Warning"),
        VTranslation::instance()
            ->translate("VSysSetting",
                        "The settings cannot be stored in %1: %2. They hold until the editor ends.")
            .arg(QDir::toNativeSeparators(Store()->fileName()), reason),
        QMessageBox::Ok);
    return false;
}

}  // namespace

VPassWd::VPassWd(QWidget* center_over) : QDialog(nullptr) {
    setObjectName(QStringLiteral("VPassWd"));
    resize(255, 103);
    auto T = [](const char* t) { return VTranslation::instance()->translate("VPassWd", t); };
    setWindowTitle(T("Password"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(Named(new QLabel(T("Password"), this), "label"));
    password_ = Named(new QLineEdit(this), "password");
    password_->setEchoMode(QLineEdit::Password);
    row->addWidget(password_);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    auto* ok = Named(new QPushButton(T("OK"), this), "OK");
    auto* cancel = Named(new QPushButton(T("Cancel"), this), "Cancel");
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // The flags are set before the window is placed and shown, since changing them later would
    // hide it.
    VlSetup::NoMinMaxButtons(this);
    connect(cancel, &QPushButton::clicked, this, &VPassWd::Cancel);
    connect(ok, &QPushButton::clicked, this, &VPassWd::OK);
    VlSetup::CentreOver(this, center_over);
    setModal(true);
}

VPassWd::~VPassWd() = default;

// A wrong code leaves the prompt open for another try; the caller sees Accepted after a match
// alone.
void VPassWd::OK() {
    if (PasswdCodes::Accepts(password_->text()))
        accept();
    else
        Warn(this, "VPassWd", "Password Error!");
}

void VPassWd::Cancel() { reject(); }

VSysSetting::VSysSetting(QWidget* center_over) : QDialog(nullptr) {
    // Makes the widgets that the lines below fill and connect, so it has to come first.
    BuildForm();
    VlSetup::NoMinMaxButtons(this);
    QSettings* s = Store();
    delete_prompt_->setChecked(s->value(QStringLiteral("DeletePrompt"), false).toBool());
    save_prompt_->setChecked(s->value(QStringLiteral("SavePrompt"), false).toBool());
    use_passwd_->setChecked(VAppConfig::instance()->UsePasswd());
    auto_login_->setChecked(VAppConfig::instance()->AutoLogin());
    // The stored password has no counterpart here: the store holds a digest, which cannot be
    // turned back into text. The field stays blank, and OnOK reads a blank field as "keep the
    // stored one".
    user_name_->setText(s->value(QStringLiteral("UserName")).toString());
    server_->setText(s->value(QStringLiteral("Server")).toString());
    port_->setValue(s->value(QStringLiteral("ServerPort"), 0).toInt());

    connect(ok_, &QPushButton::clicked, this, &VSysSetting::OnOK);
    connect(cancel_, &QPushButton::clicked, this, &VSysSetting::OnCancel);
    connect(reset_, &QPushButton::clicked, this, &VSysSetting::OnResetSetting);
    connect(VTranslation::instance(), &VTranslation::LanguageChanged, this, &VSysSetting::OnTranslate);
    // Connected to clicked and not to toggled: setChecked() in the constructor, in OnResetSetting
    // and in OnUsePasswd itself then brings up no password prompt.
    connect(use_passwd_, &QCheckBox::clicked, this, &VSysSetting::OnUsePasswd);
    VlSetup::CentreOver(this, center_over);
    setAttribute(Qt::WA_ShowModal);
}

VSysSetting::~VSysSetting() = default;

void VSysSetting::BuildForm() {
    setObjectName(QStringLiteral("VSysSetting"));
    resize(276, 287);
    auto* layout = new QVBoxLayout(this);
    save_prompt_ = Named(new QCheckBox(this), "SavePrompt");
    delete_prompt_ = Named(new QCheckBox(this), "DeletePrompt");
    use_passwd_ = Named(new QCheckBox(this), "UsePasswd");
    layout->addWidget(save_prompt_);
    layout->addWidget(delete_prompt_);
    layout->addWidget(use_passwd_);
    group_ = Named(new QGroupBox(this), "groupBox");
    auto* grid = new QGridLayout(group_);
    auto_login_ = Named(new QCheckBox(group_), "AutoLogin");
    grid->addWidget(auto_login_, 0, 0);
    // The search of the local network rests while the log-in is on.
    auto_login_note_ = Named(new QLabel(group_), "AutoLoginNote");
    auto_login_note_->setWordWrap(true);
    grid->addWidget(auto_login_note_, 0, 1);
    user_label_ = Named(new QLabel(group_), "label");
    user_name_ = Named(new QLineEdit(group_), "UserName");
    password_label_ = Named(new QLabel(group_), "label_2");
    password_ = Named(new QLineEdit(group_), "Password");
    password_->setEchoMode(QLineEdit::Password);
    server_label_ = Named(new QLabel(group_), "label_3");
    server_ = Named(new QLineEdit(group_), "Server");
    port_label_ = Named(new QLabel(group_), "label_4");
    port_ = Named(new VCheckedSpinBox(group_), "Port");
    port_->setRange(1, 65535);
    grid->addWidget(user_label_, 1, 0);
    grid->addWidget(user_name_, 1, 1);
    grid->addWidget(password_label_, 2, 0);
    grid->addWidget(password_, 2, 1);
    grid->addWidget(server_label_, 3, 0);
    grid->addWidget(server_, 3, 1);
    grid->addWidget(port_label_, 4, 0);
    grid->addWidget(port_, 4, 1);
    layout->addWidget(group_);
    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    reset_ = Named(new QPushButton(this), "ResetSetting");
    ok_ = Named(new QPushButton(this), "OK");
    cancel_ = Named(new QPushButton(this), "Cancel");
    // Return goes through keyPressEvent, not a default button.
    for (QPushButton* b : {reset_, ok_, cancel_}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    // Puts the texts in before the height is measured; with an empty note the window would come
    // out too low.
    OnTranslate();
    // The note wraps: the window is as tall as its width needs.
    setMinimumHeight(heightForWidth(width()));
}

// Runs once while the form is built and again on each change of language. It touches texts alone,
// so what the user has entered stays.
void VSysSetting::OnTranslate() {
    auto T = [](const char* t) { return VTranslation::instance()->translate("VSysSetting", t); };
    setWindowTitle(T("System Setting"));
    save_prompt_->setText(T("Save Warning"));
    delete_prompt_->setText(T("Delete Warning"));
    use_passwd_->setText(T("Use Password"));
    group_->setTitle(T("Auto Login"));
    auto_login_->setText(T("Use"));
    auto_login_note_->setText(
        T("While on, the local network is not searched: only cards reached through the "
          "relay server are listed."));
    user_label_->setText(T("User Name"));
    password_label_->setText(T("Password"));
    server_label_->setText(T("Server"));
    port_label_->setText(T("Port"));
    // The box needs its caption as well, to name itself when it refuses a number.
    port_->set_label(T("Port"));
    reset_->setText(T("Reset Setting"));
    ok_->setText(T("OK"));
    cancel_->setText(T("Cancel"));
}

void VSysSetting::keyPressEvent(QKeyEvent* event) {
    // The base class is not called, so QDialog's own handling of Escape and Return does not run
    // beside this one.
    VlSetup::CloseOrAccept(this, event->key(), [this] { OnOK(); });
}

// Drops what the form holds. A changed password tick or a reset is already in the store by then
// and is not taken back.
void VSysSetting::OnCancel() { close(); }

void VSysSetting::OnUsePasswd() {
    // Qt has toggled the box before this runs, so an unticked box means the user is trying to turn
    // the password off. That needs the password; turning it on does not. When the prompt is
    // cancelled the tick returns, and true is what gets stored below.
    if (!use_passwd_->isChecked()) {
        VPassWd prompt(this);
        if (prompt.exec() != QDialog::Accepted)
            use_passwd_->setChecked(true);
    }
    Store()->setValue(QStringLiteral("UsePasswd"), use_passwd_->isChecked());
    Stored(this);
}

void VSysSetting::OnResetSetting() {
    // The reset comes first, then the two prompts are read back, so the form shows what the store
    // now holds.
    VAppConfig::ResetSetting();
    Stored(this);
    QSettings* s = Store();
    delete_prompt_->setChecked(s->value(QStringLiteral("DeletePrompt"), false).toBool());
    save_prompt_->setChecked(s->value(QStringLiteral("SavePrompt"), false).toBool());
    use_passwd_->setChecked(true);
}

void VSysSetting::OnOK() {
    // Checked before anything is written, and also with the log-in off, so a refused port leaves
    // the store as it was.
    if (!port_->Check())
        return;
    QString server = server_->text();
    // The address matters only for the log-in, so with that off the field is not checked. The
    // check is given a copy; what is stored below is the field's own text.
    if (auto_login_->isChecked() && IsValidIP(server) == 2) {
        Warn(this, "VSysSetting", "Server address is incorrect!");
        server_->setFocus();
        return;
    }
    QSettings* s = Store();
    s->setValue(QStringLiteral("SavePrompt"), save_prompt_->isChecked());
    s->setValue(QStringLiteral("DeletePrompt"), delete_prompt_->isChecked());
    // Has to be read before the new value is written, or the change from on to off, or off to on,
    // could no longer be seen.
    const bool was_auto = VAppConfig::instance()->AutoLogin();
    s->setValue(QStringLiteral("AutoLogin"), auto_login_->isChecked());

    // The log-in fields are stored in this branch alone: edits made while the log-in is off are
    // dropped on OK.
    if (auto_login_->isChecked()) {
        const QString password = password_->text();
        // An empty field gives an empty digest, which is neither compared nor stored.
        const QByteArray digest = password.isEmpty()
                                      ? QByteArray()
                                      : QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5);
        // Pressing OK with nothing edited does not disturb a running log-in. Turning the log-in on
        // counts as a change by itself, even with the same four values, because was_auto is then
        // false.
        const bool changed =
            user_name_->text() != s->value(QStringLiteral("UserName")).toString() ||
            (!password.isEmpty() && digest != s->value(QStringLiteral("Password")).toByteArray()) ||
            server_->text() != s->value(QStringLiteral("Server")).toString() ||
            port_->value() != s->value(QStringLiteral("ServerPort"), 0).toInt() || !was_auto;
        if (changed) {
            s->setValue(QStringLiteral("UserName"), user_name_->text());
            if (!password.isEmpty())
                s->setValue(QStringLiteral("Password"), digest);
            s->setValue(QStringLiteral("Server"), server_->text());
            s->setValue(QStringLiteral("ServerPort"), port_->value());
            // The digest logs in as well as the password would: only the
            // owner may read the store.
            s->sync();
            // Comes after sync(), which writes the file out: a new store may have no file before
            // that, and there would be nothing to set the rights on.
            QFile::setPermissions(s->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            // Emitted after the values are in the store, so a host that reads them in its slot
            // finds the new ones.
            emit reconnectServer();
        }
    } else if (was_auto) {
        // Only the log-in this box had made is ended here: a relay link the
        // editor was started with is not this dialog's.
        emit disconnectServer();
    }
    // Open on a failure: OK tries again, Cancel keeps them for this session.
    if (Stored(this))
        close();
}

}  // namespace Vl

// Opens the smart-setting wizard on a card: the user picks the card, this
// dialog opens a settings session on it and gives the connected socket to
// the wizard; when the wizard's window is gone the session is ended (the card
// then puts its stored settings on the display hardware).
#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QPointer>

class QComboBox;
class QLabel;
class QPushButton;
class QSocketNotifier;
class QTimer;
class VDeviceDirectory;
class VSmartSetting;

class VSmartSettingOpener : public QDialog {
    Q_OBJECT
public:
    // The settings store keys: the last saved file and the card kind.
    static const char kLastFileKey[];
    static const char kCardKindKey[];
    static constexpr int kLogInTimeoutMs = 5000;

    // Lists the cards of directory.
    VSmartSettingOpener(const VDeviceDirectory* directory, QWidget* center_over);
    ~VSmartSettingOpener() override;

signals:
    // The wizard, once the card's session has been handed to it.
    void WizardOpened(VSmartSetting* wizard);

private slots:
    void RefreshDevices();
    void OkClicked();

private:
    void Writable();
    void Readable();
    // Appends at most `most` bytes the card sent to the answer; false when
    // none came yet or the connection is gone (then the dialog says so).
    bool TakeAnswer(size_t most);
    // The session is open: the card's own file is asked for first.
    void SessionOpen();
    void ReadDump();
    void Fail(const QString& why);
    void CloseSocket();
    // card_file: the card's own setting file, empty for none. The run starts
    // from the PC's last saved file, else from card_file; the screen size is
    // always the card's.
    void OpenWizard(const QByteArray& card_file);
    // The PC's last saved smart-setting file, empty when none was saved.
    static QString LastFile();

    QPointer<QWidget> center_over_;
    const VDeviceDirectory* directory_;
    QList<QPair<QString, QString>> devices_;  // id, shown text
    QComboBox* device_list_ = nullptr;
    QLabel* tips_ = nullptr;
    QPushButton* ok_ = nullptr;
    QTimer* timeout_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    QByteArray answer_;
    int fd_ = -1;
    bool wrapped_ = false;
    // The chosen card's screen size as its search answer tells it, in the
    // screen-size record's form.
    quint32 reported_screen_ = 0;
};

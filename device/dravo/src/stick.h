// What the player does about USB sticks and copies: a program coming in
// (from a stick or a PC) stops play behind the loading animation, the
// stick's tips cross the screen, a pulled stick brings the flash program
// back, and the control server hears of the stick and its settings file.
#pragma once

#include <QObject>
#include <QString>

namespace Vl {

class VAppConfig;
class VBrightness;
class VMessageBox;
class VMonitorUsb;
class VRotation;
class VServerSender;
class VTimeSwitch;

namespace Card {
class VCommandRunner;
}

class VStick : public QObject {
    Q_OBJECT

public:
    VStick(VRotation* rotation, VTimeSwitch* time_switch, VMessageBox* box, VBrightness* brightness,
           VServerSender* server, VAppConfig* config, Card::VCommandRunner* runner,
           QObject* parent = nullptr);

    // Follows the stick monitor's signals.
    void Attach(VMonitorUsb* usb);
    // A transfer has ended. on_stick: the server wrote it to the stick's
    // program folder (it chose the folder when the transfer began). The
    // program folder to load from is then the stick's, while the stick is
    // still mounted and holds a screen file; else flash's.
    void ChooseReceivedFolder(bool on_stick);
    // Asks the server to take the stick's settings file when it differs
    // from the card's.
    void SendSettingFileIfChanged();

signals:
    // The screen file is to be read again.
    void ReloadAsked();

public slots:
    // A copy from a stick, or a transfer from a PC, begins.
    void BeginCopy();
    // A copy from the stick has ended (see VMonitorUsb::FinishCopy).
    void CopyFinished();
    // A block device went away.
    void PullOut();
    // The stick is mounted (true) or gone (false).
    void StateChanged(bool is_mount);
    // A stick tip crosses the screen (VMessageBox::ShowUsbTip).
    void ShowTip(const QString& image, int show_time);

private:
    VRotation* rotation_;
    VTimeSwitch* time_switch_;
    VMessageBox* box_;
    VBrightness* brightness_;
    VServerSender* server_;
    VAppConfig* config_;
    Card::VCommandRunner* runner_;
    VMonitorUsb* usb_ = nullptr;
};

}  // namespace Vl

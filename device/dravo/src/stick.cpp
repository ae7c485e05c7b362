#include "stick.h"

#include "brightness.h"
#include "cardfile.h"
#include "messagebox.h"
#include "rotation.h"
#include "serverlink.h"
#include "timeswitch.h"
#include "vmonitorusb.h"

#include "vappconfig.h"

#include "vl/card/commandrunner.h"
#include "vl/card/log.h"
#include "vl/wire/dravo.h"

#include <QDebug>
#include <QFileInfo>
#include <QThread>

namespace Vl {

VStick::VStick(VRotation* rotation, VTimeSwitch* time_switch, VMessageBox* box, VBrightness* brightness,
               VServerSender* server, VAppConfig* config, Card::VCommandRunner* runner, QObject* parent)
    : QObject(parent),
      rotation_(rotation),
      time_switch_(time_switch),
      box_(box),
      brightness_(brightness),
      server_(server),
      config_(config),
      runner_(runner) {
    // The tip stands alone: the one-second check would start the next
    // program behind it. Every end of the message box loads again, which
    // restarts the check.
    connect(box_, &VMessageBox::TakingScreen, this, [this] {
        time_switch_->Stop();
        rotation_->StopPlay(true);
    });
    connect(box_, &VMessageBox::TipFinished, this, &VStick::ReloadAsked);
}

void VStick::Attach(VMonitorUsb* usb) {
    usb_ = usb;
    connect(usb, &VMonitorUsb::UsbPullOut, this, &VStick::PullOut);
    connect(usb, &VMonitorUsb::NewUsbInsert, this, &VStick::ReloadAsked);
    connect(
        usb, &VMonitorUsb::BeginCopy, this,
        [this, usb] {
            BeginCopy();
            usb->CopyMayStart();
        },
        Qt::QueuedConnection);
    connect(usb, &VMonitorUsb::FinishCopy, this, &VStick::CopyFinished);
    connect(usb, &VMonitorUsb::USBTips, this, &VStick::ShowTip);
    connect(usb, &VMonitorUsb::UsbDevStateChang, this, &VStick::StateChanged);
}

void VStick::BeginCopy() {
    qDebug() << "BeginCopy thread ID = " << QThread::currentThread();
    time_switch_->Stop();
    rotation_->StopPlay(false);
    box_->ShowLoading();
}

void VStick::CopyFinished() {
    // A copy that put the new program in place sent its tip first: the
    // tip's last pass ends the message box and loads. A failed copy, or a
    // tip whose picture is missing, leaves only the loading screen.
    if (box_->scrolling())
        return;
    box_->End();
    emit ReloadAsked();
}

void VStick::ShowTip(const QString& image, int show_time) { box_->ShowUsbTip(image, show_time); }

void VStick::PullOut() {
    VL_ENTER();
    const bool box_shown = box_->shown();
    if (box_shown)
        box_->End();
    if (config_->PlayUSBFile()) {
        runner_->Run({"killall", "-9", "mplayer"});
        config_->set_factory_dir(QString());
        emit ReloadAsked();
    } else {
        brightness_->LoadFile();
        if (box_shown)
            emit ReloadAsked();
    }
    VL_EXIT();
}

void VStick::StateChanged(bool is_mount) {
    if (!server_->Connected())
        return;
    qDebug("DRavo::EN_UsbDevStateChang");
    server_->Send(Wire::EN_UsbDevStateChang, is_mount ? 1 : 0, "UsbDevStateChang");
}

void VStick::ChooseReceivedFolder(bool on_stick) {
    // What a pulled stick left at the mount point is no program of the card.
    // Nor is the old one on a stick the server found too small or too full:
    // it sent the program to flash.
    const QString stick = QStringLiteral("/home/root/usb_dev/vorel/");
    if (on_stick && usb_ && usb_->StickMounted() && CardFileExists(stick + QStringLiteral("config.qvx"))) {
        config_->set_factory_dir(stick);
        return;
    }
    if (config_->PlayUSBFile())
        config_->set_factory_dir(QString());
}

void VStick::SendSettingFileIfChanged() {
    if (!server_->Connected())
        return;
    const QString stick = CardFile(QStringLiteral("/home/root/usb_dev/vorel/setting.ss"));
    if (!QFileInfo::exists(stick))
        return;
    if (config_->IsSameFile(stick, CardFile(QStringLiteral("/boot/setting.ss"))))
        return;
    qDebug("DRavo::EN_UpdateSettingFile");
    server_->Send(Wire::EN_UpdateSettingFile, 0, "UpdateSettingFile send");
}

}  // namespace Vl

// The USB-stick monitor: watches the kernel's device events, mounts sticks,
// writes the device information file to them, installs a firmware package
// from them, and plays the stick's program or copies it into flash.
//
// The scans, mounts, copies and upgrades run in the monitor's own thread;
// device events arrive in the thread that made the monitor (the player's
// GUI thread). The two talk through queued signals and atomic flags.
#pragma once

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <string>

#include "vl/card/firmware.h"

class QSocketNotifier;

namespace Vl {

class VAppConfig;

namespace Card {
class VCommandRunner;
class VUsbStick;
}  // namespace Card

// Locked while a stick copy runs.
extern QMutex wait_mutex_;

class VMonitorUsb : public QThread {
    Q_OBJECT

public:
    static VMonitorUsb* instance();
    ~VMonitorUsb() override;

    // The card's sticks; opens their device events. Replaces the previous
    // ones. The program folder is switched in config; mounts and copies go
    // through runner.
    void UseStick(std::unique_ptr<Card::VUsbStick> stick, VAppConfig* config, Card::VCommandRunner* runner);
    // One scan of the block devices in the calling thread.
    void AnalyzePartitions();
    // The player has stopped playing for a copy (its answer to BeginCopy):
    // the new program may now replace the old one.
    void CopyMayStart();
    // A stick is mounted and has not been pulled out since: only then may
    // the player play from the stick's program folder.
    bool StickMounted() const { return mounted_ && !removal_pending_; }
    // Ends the monitor's thread and waits for it. The application's end
    // calls it: the thread reads the card root and the settings, which the
    // process's static destructors free after that.
    void Stop();

signals:
    void UsbPullOut();
    void NewUsbInsert();
    void BeginCopy();
    // A copy from the stick has ended, whether or not it replaced the
    // program. One that did sent its CopyFinish tip just before: the player
    // loads again once the tip has passed; otherwise it leaves its loading
    // screen and loads at once.
    void FinishCopy();
    void USBTips(QString image, int show_time);
    void UsbDevStateChang(bool is_mount);

public slots:
    void Init();
    void onActivated(int fd);

protected:
    void run() override;

private:
    VMonitorUsb();

    bool MoutUsb(const QString& name);
    void Unmount();
    void GetSysInfo();
    void CheckUpgrade();
    quint32 GetCurrentVersion();
    bool DoUpgrade(const QString& path);
    bool IsSameDev(const std::string& model);
    void DetectFile();
    void UpdateSettingFile();
    void CopyFileToFlash();
    bool NeedCopy(const QString& dir);
    void WaitForPlayer();

    std::atomic<bool> is_play_in_usb_{false};
    std::atomic<bool> not_match_tip_shown_{false};
    std::atomic<int> scan_count_{0};
    std::atomic<bool> upgraded_{false};         // this insertion has started an upgrade
    std::atomic<bool> removal_pending_{false};  // a block device went away
    std::atomic<int> scan_interval_ms_{3000};   // between the scans of an insertion ("usb_scan_ms")
    std::atomic<bool> stopping_{false};
    std::atomic<bool> mounted_{false};
    QString mounting_node_;
    QString mounted_device_;  // what Unmount takes away; monitor thread only
    int hotplug_sock_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QWaitCondition copy_condition_;
    std::unique_ptr<Card::VUsbStick> stick_;
    VAppConfig* config_;
    Card::VCommandRunner* runner_;
    Card::VFirmwareLock firmware_lock_;

    QMutex loop_mutex_;  // the loop's wait, woken by device events
    QWaitCondition loop_wake_;
    QMutex begin_mutex_;
    QWaitCondition begin_handled_;
    bool player_stopped_ = false;
};

}  // namespace Vl

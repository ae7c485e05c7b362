// The USB-stick monitor as the player sees it: the start-up scan and the
// signals the main window follows. The stick handling itself (mounting,
// copying programs and settings, playing from the stick) is not built yet;
// the scan only asks the stick backend for partitions and takes none, so the
// player plays from flash.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace Vl {

namespace Card {
class VUsbStick;
}

class VMonitorUsb : public QObject {
    Q_OBJECT

public:
    static VMonitorUsb* instance();
    ~VMonitorUsb() override;

    // The card's sticks as the scans see them; replaces the previous ones.
    void UseStick(std::unique_ptr<Card::VUsbStick> stick);
    // One scan of the block devices in the calling thread.
    void AnalyzePartitions();

signals:
    void UsbPullOut();
    void NewUsbInsert();
    void BeginCopy();
    void USBTips(QString image, int show_time);
    void UsbDevStateChang(bool is_mount);

private:
    VMonitorUsb();
    std::unique_ptr<Card::VUsbStick> stick_;
};

}  // namespace Vl

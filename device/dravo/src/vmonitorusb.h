// The USB-stick monitor as the player sees it: the start-up scan and the
// signals the main window follows. The stick handling itself (mounting,
// copying programs and settings, playing from the stick) is not built yet;
// this object never finds a stick, so the player plays from flash.
#pragma once

#include <QObject>
#include <QString>

namespace Vl {

class VMonitorUsb : public QObject {
    Q_OBJECT

public:
    static VMonitorUsb* instance();
    // One scan of the block devices in the calling thread.
    void AnalyzePartitions() {}

signals:
    void UsbPullOut();
    void NewUsbInsert();
    void BeginCopy();
    void USBTips(QString image, int show_time);
    void UsbDevStateChang(bool is_mount);

private:
    VMonitorUsb() = default;
};

}  // namespace Vl

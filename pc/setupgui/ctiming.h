// The time correction dialog: the chosen card's clock beside the PC's, and
// OK sets the card's clock to the PC's time or to the time entered. The
// time travels as an instant, so neither side's time zone shifts it.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QList>

#include "setupgui_global.h"
#include "vdeviceinfo.h"

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QRadioButton;
class Tcplink;
class TcplinkCauses;
class VDeviceDirectory;
namespace Vl {
class VClock;
class VClockTimer;
}  // namespace Vl

class SETUPGUI_EXPORT CTiming : public QDialog {
    Q_OBJECT
public:
    // Lists the directory's cards. Centred over center_over, which is not
    // its parent. The clock gives the PC's time and the one-second tick (the
    // system clock when null).
    CTiming(const VDeviceDirectory* directory, QWidget* center_over, Vl::VClock* clock = nullptr);
    ~CTiming() override;

public slots:
    void GetTime(QString id, QDateTime time);
    void GetTimeFailure(int error_id);
    void SetTimeSuccess();
    void SetTimeFailure(int error_id);

private slots:
    void Init();
    void ChangeDev(int index);
    void UpdateTime();
    void OnAccessSystem();
    void ManuallyAdjust();
    void OnOK();
    void OnCancel();

private:
    void BuildForm();
    QString CurrentId() const;

    const VDeviceDirectory* directory_;
    Vl::VClock* clock_;
    Vl::VClockTimer* tick_;
    QList<VDeviceInfo> devices_;
    Tcplink* link_;
    TcplinkCauses* causes_;
    bool initialising_ = true;
    bool card_time_ = false;
    bool setting_edited_ = false;  // the user changed the time to set
    bool following_ = false;       // the tick moves it, not the user

    QComboBox* device_list_;
    QLabel* id_label_;
    QRadioButton* access_system_;
    QRadioButton* manually_adjust_;
    QDateTimeEdit* computer_time_;
    QDateTimeEdit* device_time_;
    QDateTimeEdit* setting_time_;
    QLabel* tips_;
    QPushButton* ok_;
};

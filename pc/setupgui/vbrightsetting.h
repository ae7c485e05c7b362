// The brightness dialog: one fixed brightness ("Default"), up to three
// levels that start at times of day ("Custom"), or the card's light sensor
// ("Automatic"). It reads the chosen card's brightness file, and OK writes
// the choice as "luminance_file" in the work folder: in project mode that is
// all (the host takes the file), in device mode the file is also sent to
// the card and the dialog stays open.
#pragma once

#include <QDialog>
#include <QList>

#include "setupgui_global.h"
#include "vdeviceinfo.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimeEdit;
class Tcplink;
class TcplinkCauses;
class VDeviceDirectory;

namespace Vl {

class VNode;

class SETUPGUI_EXPORT VBrightSetting : public QDialog {
    Q_OBJECT
public:
    // Lists the directory's cards. project_mode: OK only writes the file
    // and closes. The dialog is centred over center_over, which is not its
    // parent.
    VBrightSetting(const VDeviceDirectory* directory, bool project_mode, QWidget* center_over);
    ~VBrightSetting() override;

    // Where OK writes the file.
    static QString FilePath();

signals:
    void frameClosed();

public slots:
    void SetDevBrightSuccess();
    void SetDevBrightFailure(int error_id);
    void GetDevBrightSuccess(QString id, QString filename);
    void GetDevBrightFailure(QString id);

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void OnButtuClick(QWidget* w);
    void OnTimeChange(QWidget* w);
    void OnSliderChange(QWidget* w);
    void OK();
    void Cancel();
    void ExistingDevice(int index);

private:
    void BuildForm();
    void createConnect();
    void InitUI(Vl::VNode* node);

    bool project_mode_;
    bool tooltips_ = false;
    QList<VDeviceInfo> devices_;
    Tcplink* link_;
    TcplinkCauses* causes_;

    QComboBox* device_list_;
    QLabel* id_label_;
    QRadioButton* default_button_;
    QRadioButton* custom_button_;
    QRadioButton* automatic_button_;
    QLabel* automatic_tips_;
    QWidget* custom_panel_;
    QCheckBox* use_[3];
    QTimeEdit* time_[3];
    QSlider* slot_slider_[3];
    QLineEdit* slot_value_[3];
    QSlider* default_slider_;
    QLineEdit* default_value_;
    QLabel* tips_;
    QPushButton* ok_;
};

}  // namespace Vl

// The screen parameters: controller model, size in pixels and boot logo,
// for a new screen (optionally taken from a card found on the network) or
// an existing one. OK hands the result over through CreateScreen.
#pragma once

#include <QDialog>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSize>
#include <QString>
#include <QVariant>

#include "setupgui_global.h"
#include "vcheckedspinbox.h"
#include "vdeviceinfo.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class VDeviceDirectory;

namespace Vl {

struct SETUPGUI_EXPORT ScreenSettingInfo {
    QString model;
    int width = -1;
    int height = -1;
    QString device_id;
    QString device_name;
    int device_light = -1;
    bool flag = false;
    QString boot_logo;
    QString extra;
};

// One controller model: its name, the most pixels it drives, its largest
// sides, its description and its picture.
struct ScreenModel {
    const char* name;
    int range;
    int max_width;
    int max_height;
    const char* description;
    const char* picture;
};
SETUPGUI_EXPORT const QList<ScreenModel>& ScreenModels();
// Why a screen of the model cannot be width x height, naming the value and
// the limit; empty when a card of that model can show it. A model not in
// the list is held to the largest any model drives.
SETUPGUI_EXPORT QString ScreenSizeFault(const QString& model, int width, int height);
// The widest and the highest screen any model drives.
SETUPGUI_EXPORT QSize LargestScreen();

class SETUPGUI_EXPORT VScreenSetting : public QDialog {
    Q_OBJECT
public:
    // Offers the directory's cards to take the size from.
    VScreenSetting(const VDeviceDirectory* directory, QWidget* center_over);
    ~VScreenSetting() override;

    void SetScreenInfo(ScreenSettingInfo& info);
    void SetCanCancel(bool can_cancel) { can_cancel_ = can_cancel; }

signals:
    void CreateScreen(Vl::ScreenSettingInfo info);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void OnModule(int index);
    void OnOK();
    void OnCancel();
    void ExistingDevice(int index);
    void BootLogo();
    void Choose();
    void Preview();
    void UseDev();
    void Width();
    void Height();

private:
    void BuildForm();
    QSize CorrectionSize(int width, int height) const;
    // The most a typed width (or height) may be beside the other side on
    // the chosen model.
    VCheckedSpinBox::Bounds ModelBounds(bool width) const;
    void LogoFromMap(const QString& id);

    ScreenSettingInfo info_;
    QList<VDeviceInfo> devices_;
    QHash<QString, QVariant> logos_;
    bool can_cancel_ = true;

    QLabel* device_label_;
    QComboBox* device_list_;
    QLabel* id_label_;
    QCheckBox* use_dev_;
    QComboBox* dev_type_;
    VCheckedSpinBox* width_;
    VCheckedSpinBox* height_;
    QTextEdit* info_box_;
    QLabel* pixmap_;
    QCheckBox* boot_logo_;
    QLineEdit* boot_logo_path_;
    QPushButton* choose_;
    QPushButton* preview_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

}  // namespace Vl

Q_DECLARE_METATYPE(Vl::ScreenSettingInfo)

// The screen-test dialog: test patterns on the chosen cards, several at once
// if the user likes. Begin opens a card's test channel through a link of its own; from then on
// each change of the selected tab's settings reaches the card selected in
// the card box as one block, 100 ms after the last change.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>

#include "setupgui_global.h"
#include "vdeviceinfo.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class Tcplink;
class TcplinkCauses;
class VDeviceDirectory;

namespace Vl {

class VClock;
class VClockTimer;

class SETUPGUI_EXPORT VTestcard : public QDialog {
    Q_OBJECT
public:
    // Tab order is the block type of the tab's test.
    enum Tab { kGrayTab = 0, kBandTab = 1, kGridTab = 2, kMultiPointsTab = 3 };
    static constexpr int kDebounceMs = 100;
    static constexpr int kPictureMs = 1000;

    // Tests the directory's cards. widget only places the dialog; the clock
    // runs the debounce and the multi-points pictures (the system clock when
    // null).
    VTestcard(const VDeviceDirectory* directory, QWidget* widget, Vl::VClock* clock = nullptr);
    ~VTestcard() override;

    // Colour word of a block: red | green << 8 | blue << 16.
    static int ColorToInt(const QColor& colour);

public slots:
    void ConnectSuccess(QString id);
    void SendDebugDataFailure(QString id, int error_id);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void OnSlider(QWidget* slider);
    void OnSpinBox(QWidget* spin_box);
    void OnRadioButton(QWidget* radio_button);
    void OnCheckBox(QWidget* check_box);
    void OnBtn(QWidget* btn);
    void ReadPageData();
    void ChangeTestMode(int index);
    void ChangeDev(int index);
    void OnBegin();
    void OnStop();
    void UpdataMultiPointsTestUi();

private:
    struct TestLink {
        bool usable = true;
        Tcplink* link = nullptr;
        int width = 0;
        int height = 0;
        bool running = true;
    };

    void BuildForm();
    void InitUi();
    // Brings a slider and its spin box into line and restarts the debounce.
    void Follow(QWidget* changed);
    // A new link for card row, with the dialog's slots on its signals.
    Tcplink* OpenLink(int row);
    void SendTypeOnly(TestLink* entry, int type);
    void ShowPicture(bool second);

    const VDeviceDirectory* directory_;
    bool sync_guard_ = false;
    QByteArray block_;
    QList<VDeviceInfo> devices_;
    QColor back_color_;
    QMap<QString, TestLink*> links_;
    TcplinkCauses* causes_;
    QString current_id_;
    Vl::VClock* clock_;
    Vl::VClockTimer* debounce_ = nullptr;
    Vl::VClockTimer* picture_timer_ = nullptr;
    bool picture_phase_ = false;

    QComboBox* device_list_ = nullptr;
    QLabel* id_label_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QRadioButton* auto_test_ = nullptr;
    QRadioButton* by_setting_ = nullptr;
    QSpinBox* gray_spin_[3] = {};
    QSlider* gray_slider_[3] = {};
    QLabel* band_picture_ = nullptr;
    QSpinBox* grid_spin_[3] = {};
    QSlider* grid_slider_[3] = {};
    QLabel* back_label_ = nullptr;
    QAbstractButton* back_button_ = nullptr;
    QRadioButton* single_ = nullptr;
    QRadioButton* dual_ = nullptr;
    QRadioButton* tri_ = nullptr;
    QSpinBox* space_ = nullptr;
    QSpinBox* time_ = nullptr;
    QCheckBox* horizontal_ = nullptr;
    QCheckBox* vertical_ = nullptr;
    QCheckBox* left_bias_ = nullptr;
    QCheckBox* right_bias_ = nullptr;
    QWidget* multi_points_ = nullptr;
    QPushButton* begin_ = nullptr;
    QPushButton* stop_ = nullptr;
};

}  // namespace Vl

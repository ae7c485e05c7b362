// The properties panel of program nodes: play mode, schedule (weekdays or
// calendar days, optional daily window), background and background music.
// One panel per process; the plug-in binds it to the selected program and
// every edit goes into that node at once.
#pragma once

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "vnode.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSettings;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;
class QToolButton;

namespace Vl {

class VClock;
class VClockTimer;

namespace VNodeProgram {

class VControlWidget : public QWidget {
    Q_OBJECT

public:
    static VControlWidget* instance();

    // Binds the panel to a program and shows its keys. Binding writes only
    // "Month" (the calendar page shown) and re-announces the music keys
    // with their own values, so a preview restarts its music.
    void SetNode(Vl::VNode* node);
    Vl::VNode* node() const { return node_; }
    // The new screen size, for the bound program's preview.
    void ResizeNodeContent(QSize old_size, QSize new_size, Vl::VNode* node);
    QString DisplayName() const { return display_name_; }

    // Where the daily-window warning reads the time (the system clock by
    // default); the panel does not own it.
    void SetClock(Vl::VClock* clock);

    ~VControlWidget() override;

public slots:
    void DetectionTime();
    void Translate();

private:
    VControlWidget();
    void BuildControls();
    void OnPlayModelChanged();
    void OnBgModelChanged();
    void OnBgColorSelected();
    void OnBgImageSelected();
    void OnChangBgAlpha(int value);
    void OnSpecifiedTimePeriodClick();
    void OnPlayTimeClick(QWidget* w);
    void OnTimePeriodChange(QTimeEdit* edit);
    void OnCheckMusicChanged();
    void OnChoseMusicSelected();
    void OnSetMusicVolume(int volume);
    void OnspinboxEditFinshed();
    void ChangeDateMode(QRadioButton* sender);
    void ON_Month_Changed(int index);
    void ON_DateClicked(int day);
    void ON_DateQuickSetup(QToolButton* sender);
    void EnableMusic(bool on);
    // False (nothing may be written) while binding or without a node.
    bool Writable() const { return node_ && !loading_; }

    QString display_name_;
    QPointer<Vl::VNode> node_;
    bool loading_ = false;
    QStringList weekday_texts_;
    QSettings* settings_ = nullptr;
    Vl::VClock* clock_ = nullptr;
    Vl::VClockTimer* window_timer_ = nullptr;
    int current_month_ = 0;

    QGroupBox* play_group_ = nullptr;
    QRadioButton* loop_times_ = nullptr;
    QRadioButton* fixed_time_ = nullptr;
    QSpinBox* play_count_ = nullptr;
    QTimeEdit* play_time_ = nullptr;
    QCheckBox* specified_time_ = nullptr;
    QTimeEdit* start_time_ = nullptr;
    QTimeEdit* end_time_ = nullptr;
    QLabel* window_warning_ = nullptr;

    QGroupBox* background_group_ = nullptr;
    QRadioButton* color_mode_ = nullptr;
    QRadioButton* image_mode_ = nullptr;
    QLabel* color_swatch_ = nullptr;
    QToolButton* color_button_ = nullptr;
    QLineEdit* image_edit_ = nullptr;
    QToolButton* image_button_ = nullptr;
    QLabel* alpha_caption_ = nullptr;
    QSlider* alpha_slider_ = nullptr;
    QLabel* alpha_label_ = nullptr;
    QCheckBox* music_check_ = nullptr;
    QLineEdit* music_edit_ = nullptr;
    QToolButton* music_button_ = nullptr;
    QLabel* volume_caption_ = nullptr;
    QSlider* volume_slider_ = nullptr;
    QLabel* volume_label_ = nullptr;

    QRadioButton* by_week_ = nullptr;
    QRadioButton* by_date_ = nullptr;
    QRadioButton* unlimit_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QGroupBox* week_group_ = nullptr;
    QList<QCheckBox*> weekday_boxes_;
    QGroupBox* month_group_ = nullptr;
    QLabel* month_caption_ = nullptr;
    QComboBox* month_box_ = nullptr;
    QToolButton* select_all_ = nullptr;
    QToolButton* unselect_all_ = nullptr;
    QToolButton* invert_select_ = nullptr;
    QGroupBox* day_group_ = nullptr;
    QList<QCheckBox*> day_boxes_;
};

}  // namespace VNodeProgram
}  // namespace Vl

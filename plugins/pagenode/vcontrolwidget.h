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
class QSpinBox;
class QStackedWidget;
class QTimeEdit;
class QToolButton;

namespace Ui {
class ProgramPanel;
}

namespace Vl {

class IEditorHost;
class VColorBox;
class VClock;
class VClockTimer;

namespace VNodeProgram {

class VControlWidget : public QWidget {
    Q_OBJECT

public:
    // host tells which areas play sound, so music beside them is refused;
    // without one none is taken to.
    explicit VControlWidget(Vl::IEditorHost* host = nullptr);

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

    Vl::IEditorHost* host_;
    QString display_name_;
    QPointer<Vl::VNode> node_;
    bool loading_ = false;
    QStringList weekday_texts_;
    QSettings* settings_ = nullptr;
    Vl::VClock* clock_ = nullptr;
    Vl::VClockTimer* window_timer_ = nullptr;
    int current_month_ = 0;

    ::Ui::ProgramPanel* ui_ = nullptr;    // the controls (vcontrolwidget.ui)
    Vl::VColorBox* color_box_ = nullptr;  // the background colour
    QList<QCheckBox*> weekday_boxes_;     // Sunday first
    QList<QCheckBox*> day_boxes_;         // day 1 first
};

}  // namespace VNodeProgram
}  // namespace Vl

// The properties panel of screens: controller model, size and bound cards;
// the four on/off groups of the time switch (local time on screen, UTC in
// the node) with their warnings; the project file renamed with the screen.
#pragma once

#include <QPointer>
#include <QTime>
#include <QWidget>

#include "vnode.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QStandardItemModel;
class QTableView;
class QTimeEdit;

namespace Vl {

class IEditorHost;
class VClock;
class VClockTimer;

namespace VNodeScreen {

class VControlWidget : public QWidget {
    Q_OBJECT

public:
    // host names the bound cards as the search hears them; without one the
    // names stored in the screen are shown.
    explicit VControlWidget(Vl::IEditorHost* host = nullptr);
    ~VControlWidget() override;

    // Binds the panel to a screen and shows it. A new screen gains
    // "en_time_swicht" and "ts_en_1" .. "ts_en_4" (all "0") and an empty
    // list "communication".
    void SetNode(Vl::VNode* node);
    Vl::VNode* node() const { return node_; }

    // Where the "screen off now" notice reads the time (the system clock by
    // default); the panel does not own it.
    void SetClock(Vl::VClock* clock);

    // True when the two on/off groups (local times) overlap. A group whose
    // on time is not before its off time has its off time moved 12 hours
    // on (past noon: it overlaps nothing).
    static bool GroupsConflict(QTime on1, QTime off1, QTime on2, QTime off2);
    // True when now lies outside the group [on, off]; a group that does
    // not run forward (on >= off) never counts as outside.
    static bool IsOutsideGroup(QTime on, QTime off, QTime now);

public slots:
    void Translate();
    void OnListChanged(const QString& list, int index);
    void OnAttributeChanged(const QString& attribute);

private:
    void BuildControls();
    void OnButtuClick(QCheckBox* box);
    void OnTimeChange(QTimeEdit* edit);
    void UpdateTimeSwichtTipe();
    void CheckGroupConflict(int group);
    void FillDeviceTable(bool refresh_names);
    void ShowSize();
    void RenameProjectFile();

    Vl::IEditorHost* host_;
    QPointer<Vl::VNode> node_;
    // The bound screen's name before the change being handled: what a
    // refused rename gives back.
    QString name_;
    QStandardItemModel* model_ = nullptr;
    bool listening_ = false;
    Vl::VClock* clock_ = nullptr;
    Vl::VClockTimer* tips_timer_ = nullptr;

    QGroupBox* info_group_ = nullptr;
    QLabel* device_caption_ = nullptr;
    QLabel* device_ = nullptr;
    QLabel* size_caption_ = nullptr;
    QLabel* screen_size_ = nullptr;
    QTableView* table_ = nullptr;
    QGroupBox* switch_group_ = nullptr;
    QCheckBox* master_ = nullptr;
    QLabel* on_caption_ = nullptr;
    QLabel* off_caption_ = nullptr;
    QCheckBox* use_[4] = {};
    QTimeEdit* on_[4] = {};
    QTimeEdit* off_[4] = {};
    QLabel* conflict_tips_ = nullptr;
    QLabel* off_now_tips_ = nullptr;
};

}  // namespace VNodeScreen
}  // namespace Vl

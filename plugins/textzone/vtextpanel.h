// The properties panel of text areas: one panel for every text node, bound
// to the selected one by SetNode. It edits position, size, opacity, the
// effect keys and the continuous scroll, and holds the area's text editor.
#pragma once

#include <QPointer>
#include <QWidget>

#include "areaform.h"
#include "vnode.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QVBoxLayout;

namespace Vl {
namespace VNodeSubtitle {

class TextEdit;

class VControlWidget : public QWidget {
    Q_OBJECT

public:
    // The one panel of the process, made on first use.
    static VControlWidget* instance();
    // Deletes the panel (the plug-in does so when it goes).
    static void Release();

    void SetNode(Vl::VNode* node);
    Vl::VNode* node() const { return node_; }
    TextEdit* editor() const { return editor_; }

public slots:
    void Translate();
    void OnAttributeChanged(const QString& attribute);

private slots:
    void OnXChange();
    void OnYChange();
    void OnWidthChange();
    void OnHeightChange();
    void OnAlphaChange();
    void OnDisplayEffects(int index);
    void OnDisplayInterval(int value);
    void OnClearSreenEffects(int index);
    void OnClearInterval(int value);
    void OnRemainInterval(int value);
    void OnNoEffect();
    void OnRandom();
    void OnSpeed(int index);
    void ContinuousMoveLeft();
    void ContinuousMoveRight();
    void ContinuousMoveUp();
    void ContinuousMovement();
    void HeadCloseToTail();

private:
    VControlWidget();
    ~VControlWidget() override;

    void BuildForm();
    bool CanWrite() const { return node_ && updating_; }
    void Write(const QString& key, int value);
    // Clamps a position or length against the screen's extent; an area that
    // lies below no screen is not clamped.
    // Keeps the edited box inside the screen and writes it.
    void FitAndWrite(int edit, const QString& key);

    QPointer<Vl::VNode> node_;
    bool updating_ = false;

    Vl::Area::AreaBox* area_box_;
    QGroupBox* effect_box_;
    QGroupBox* editor_box_;
    TextEdit* editor_;
    QCheckBox* continuous_;
    QCheckBox* head_to_tail_;
    QStackedWidget* pages_;
    QPushButton* no_effect_;
    QPushButton* random_;
    QLabel* display_label_;
    QLabel* clear_label_;
    QLabel* hold_label_;
    QLabel* display_unit_;
    QLabel* clear_unit_;
    QLabel* hold_unit_;
    QComboBox* display_effects_;
    QComboBox* clear_effects_;
    QSpinBox* display_interval_;
    QSpinBox* clear_interval_;
    QSpinBox* remain_interval_;
    QRadioButton* move_left_;
    QRadioButton* move_right_;
    QRadioButton* move_up_;
    QButtonGroup* directions_;
    QLabel* speed_label_;
    QComboBox* speed_;
};

}  // namespace VNodeSubtitle
}  // namespace Vl

// The properties panel of text areas: one panel for every text node, bound
// to the selected one by SetNode. It edits position, size, opacity, the
// effect keys and the continuous scroll, and holds the area's text editor.
#pragma once

#include <QPointer>
#include <QWidget>

#include "vnode.h"

namespace Vl {
namespace Area {
class AreaBox;
class EffectBox;
}  // namespace Area
}  // namespace Vl
namespace Ui {
class VNodeSubtitleVControlWidget;
}

namespace Vl {
namespace VNodeSubtitle {

class TextEdit;

class VControlWidget : public QWidget {
    Q_OBJECT

public:
    // The plug-in keeps one.
    VControlWidget();
    ~VControlWidget() override;

    void SetNode(Vl::VNode* node);
    Vl::VNode* node() const { return node_; }
    TextEdit* editor() const;

public slots:
    void Translate();
    void OnAttributeChanged(const QString& attribute);

private slots:
    void OnXChange();
    void OnYChange();
    void OnWidthChange();
    void OnHeightChange();
    void OnAlphaChange(int value);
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
    Vl::Area::AreaBox* area() const;
    Vl::Area::EffectBox* effects() const;
    bool CanWrite() const { return node_ && updating_; }
    // Fills the panel from node; bind_editor binds its text editor too.
    void ShowNode(Vl::VNode* node, bool bind_editor);
    void Write(const QString& key, int value);
    // Clamps a position or length against the screen's extent; an area that
    // lies below no screen is not clamped.
    // Keeps the edited box inside the screen and writes it.
    void FitAndWrite(int edit, const QString& key);

    QPointer<Vl::VNode> node_;
    bool updating_ = false;

    // The form (vtextpanel.ui).
    Ui::VNodeSubtitleVControlWidget* ui_;
};

}  // namespace VNodeSubtitle
}  // namespace Vl

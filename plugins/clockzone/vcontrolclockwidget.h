// The properties panel of clock areas: one per process, bound to the
// selected clock by LoadNode. Every control writes its key into the node at
// once; the preview follows the node. Keys that change the clock's glyph
// images are followed by "drawSource" (forced), which makes the preview
// render them again.
//
// The panel also renders the glyph images of every clock of a screen when
// the host announces a send (BeginToSend).
#pragma once

#include <QHash>
#include <QPointer>
#include <QTime>
#include <QWidget>

#include "vnode.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QFontComboBox;
class QPushButton;
class QSpinBox;
class QToolButton;
class FlowLayout;

namespace Vl {

namespace Clockzone {

class VClockForm;

class vcontrolclockwidget : public QWidget {
    Q_OBJECT

public:
    // The plug-in keeps one.
    vcontrolclockwidget();
    ~vcontrolclockwidget() override;

    // Binds the panel to a clock area and shows its keys. Writes only a
    // "width" or "height" larger than the screen's, clamped to it.
    void LoadNode(Vl::VNode* node);
    Vl::VNode* node() const { return node_; }
    const VClockForm* form() const { return ui_; }

public slots:
    void Tanslate();
    // Renders a new glyph set for every clock area at or below node (the
    // screen about to be sent); other areas are left alone.
    void BeginToSend(Vl::VNode* node);

private slots:
    void OnAttributeChanged(const QString& attribute);

private:
    void FillLists();
    void Connect();
    bool Editing() const { return node_ && !loading_; }
    void Write(const QString& key, int value, bool force);
    void Write(const QString& key, const QString& value, bool force);
    void DrawSource();
    // Keeps the edited box inside the screen and writes key = what it then
    // shows; true when the area ends short of the screen's edge.
    bool FitArea(int edit, QSpinBox* box, const char* key);

    void OnXAreaChanged(int x);
    void OnYAreaChanged(int y);
    void OnWidthChanged(int w);
    void OnHeightChanged(int h);
    void OnTransparencyChanged(int value);
    void OnClockTypeChanged();
    void OnTimeZoneChanged(const QString& text);
    void OnFontNameChanged(QFontComboBox* box, const QString& family);
    void OnFontSizeChanged(QComboBox* box, const QString& text);
    void OnDisplayCountChanged(QCheckBox* box, bool draw);
    void OnClockColorChanged(QPushButton* button);
    void OnTopTextChanged(const char* key, const QString& text);
    void OnPixmapClockStyleChanged(QToolButton* button);
    void OnTimeAdjustChanged(QTime time);
    void OnTimeSubtract();
    void RewriteTimeZone();

    QPointer<Vl::VNode> node_;
    bool loading_ = true;
    VClockForm* ui_ = nullptr;
    FlowLayout* flow_ = nullptr;
    // The key each shared-slot control writes.
    QHash<QObject*, QString> display_keys_, size_keys_, font_keys_, color_keys_;
};

}  // namespace Clockzone
}  // namespace Vl

#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include "pcbase_global.h"

namespace Vl {

// The one frame the host draws around the chosen area on the canvas; it
// holds that area's preview. Only usable once a QApplication exists.
//
// Wrapping a preview that lies on a canvas puts the frame on the same
// canvas, over the preview and a grip's half larger: a dashed outline with
// eight grips. Dragging inside moves the preview, dragging a grip resizes
// it; the preview writes its new geometry into its node itself. Moves and
// sizes stay on the canvas and keep both sides at least kMinSide. The frame
// follows the preview however it moves. The host shows and hides the frame.
class VL_PCBASE_EXPORT VProxyWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinSide = 8;

    static VProxyWidget* instance();

    // The wrapped preview, null when none.
    QWidget* widget() const { return widget_; }
    // Wraps widget (null: none). A widget with a parent makes the frame a
    // child of that parent (which hides it, as any change of parent does).
    void set_widget(QWidget* widget);
    // Side of a grip in canvas pixels; a host that magnifies its canvas
    // gives a smaller one, so the grips keep their size on the screen.
    void set_grip(int pixels);
    int grip() const { return grip_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What a press at a point takes hold of: an edge set of the wrapped
    // widget (both for a corner), all four for a move, none outside it.
    enum Edge { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8, kMove = 15 };

    VProxyWidget();
    int Margin() const;
    // The wrapped widget's rectangle in the frame's own coordinates.
    QRect Inner() const;
    QList<QPair<int, QRect>> Grips() const;
    int HitTest(const QPoint& pos) const;
    void Follow();

    QPointer<QWidget> widget_;
    int grip_ = 6;
    int held_ = 0;
    QPoint press_;  // in the parent's coordinates
    QRect start_;   // the wrapped widget's geometry at the press
};

}  // namespace Vl

// The editor's screen canvas: the previews of one program on a surface of
// the screen's size, seen through a graphics view so that a small screen
// can be magnified (Ctrl+wheel). The selection frame (Vl::VProxyWidget)
// wraps the selected area's preview, which is how a preview knows that
// size changes come from the user and follows them. A press on a preview
// picks its node.
//
// Previews are made by their plug-ins' ShowWidget(), re-parented to the
// surface and never moved or sized by the canvas: each places itself from
// its own node's keys. They live until another program, another set of
// areas or another screen size is shown.
#pragma once

#include <QGraphicsView>
#include <QList>
#include <QPointer>
#include <QSize>

class QGraphicsProxyWidget;
class VPluginRegistry;
namespace Vl {
class VNode;
}

class VCanvasView : public QGraphicsView {
    Q_OBJECT
public:
    explicit VCanvasView(const VPluginRegistry* plugins, QWidget* parent = nullptr);
    ~VCanvasView() override;

    // Shows program's previews on a surface of screen's size; the bare
    // screen without a program, nothing without a screen. The previews
    // shown are kept when they are those of the same program and areas at
    // the same screen size.
    void ShowProgram(Vl::VNode* screen, Vl::VNode* program);
    // Wraps the selection frame round node's preview, or hides the frame
    // when node is not an area shown; returns that preview or null.
    QWidget* Select(Vl::VNode* node);

    // The widget holding the previews, null when nothing is shown.
    QWidget* surface() const { return surface_; }
    QWidget* PreviewOf(Vl::VNode* node) const;
    double zoom() const { return zoom_; }
    // Nearest of the zoom steps to zoom.
    void SetZoom(double zoom);
    static const QList<double>& ZoomSteps();

signals:
    // A press on node's preview: an area, or the program's background.
    void NodeClicked(Vl::VNode* node);
    void ZoomChanged(double zoom);

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Shown {
        QPointer<Vl::VNode> node;
        QPointer<QWidget> preview;
    };
    void Clear();
    Vl::VNode* NodeAt(const QPoint& pos) const;

    const VPluginRegistry* plugins_;
    QGraphicsProxyWidget* proxy_ = nullptr;
    QPointer<QWidget> surface_;
    QList<Shown> shown_;
    QPointer<Vl::VNode> program_;
    QSize size_;
    double zoom_ = 1;
};

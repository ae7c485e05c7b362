// Canvas stand-in of one picture area: loops through the area's items
// (stills via the effect engine, GIFs via QMovie); moving or resizing it on
// the canvas updates the node.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

#include "vdynamicimage.h"
#include "previewgeometry.h"
#include "vnode.h"

class QMovie;
class QTimer;

namespace Vl {

class VNode;

namespace VNodePhoto {

class ScaledPictures;

class VShowWidget : public QLabel {
    Q_OBJECT

public:
    enum Phase { DisplayPhase = 0, ClearPhase = 1, HoldStartPhase = 2, HoldPhase = 4 };

    explicit VShowWidget(Vl::VNode* node, QWidget* parent = nullptr);
    ~VShowWidget() override;

    // The timer periods are ints: longer holds wait the longest period.
    static qint64 CappedMs(qint64 tenths);

    // Read-outs of the player's state.
    Phase phase() const { return phase_; }
    double position() const { return position_; }
    double step() const { return step_; }
    int frame_count() const { return frame_count_; }
    int current_index() const { return current_index_; }
    int clear_effect() const { return clear_effect_; }
    qint64 hold_time() const { return hold_time_; }
    QString file() const { return file_; }
    QTimer* frame_timer() const { return frame_timer_; }
    QTimer* resize_timer() const { return resize_timer_; }
    QMovie* movie() const { return movie_; }
    // True while a picture of the list is still being read.
    bool loading() const;

signals:
    void ComPlay();

public slots:
    void Play();
    void Stop();
    void OnAttributeChanged(const QString& attribute);
    void OnListChanged(const QString& list, int index);
    void ResetEffect();

private slots:
    void OnUpdatePixmap();
    void ResetSize();
    void PlayNextPixmap();
    void OnFrameChanged(int frame);
    void GifPlayFinish();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void LoadItem(int index);
    void ClearPreview();
    void ShowFrame(int i);
    void StartFrames(qint64 duration);
    // Has the list's next pictures read at the area's size ahead of their
    // turn, as many as its cache's share holds.
    void WantAll();

    QPointer<Vl::VNode> node_;
    Vl::Area::PreviewGeometry geometry_;
    Vl::VDynamicImage* engine_;
    int display_effect_ = 2;
    int clear_effect_ = 2;
    qint64 hold_time_ = 50;
    qint64 display_time_ = 5;
    qint64 clear_time_ = 5;
    QTimer* frame_timer_;
    int frame_count_ = 0;
    double position_ = 0;
    Phase phase_ = DisplayPhase;
    QString file_;
    int current_index_ = 0;
    QTimer* resize_timer_;
    QMovie* movie_;
    double alpha_ = 1;
    bool gif_first_loop_ = true;
    double step_ = 0;
    ScaledPictures* pictures_;
    // The picture ResetEffect waits for, empty when none.
    QString waiting_for_;
};

}  // namespace VNodePhoto
}  // namespace Vl

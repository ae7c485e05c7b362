// A video area's preview on the editor's canvas. It plays the area's
// playlist through libvlc into a frame buffer of its own and paints that
// frame centred on black. The panel drives it through command keys written
// into the node; moving or resizing the widget writes the area's place
// back, its size rounded for the encoder (even width, height in fours).
//
// Decoder threads only touch the frame buffer and two atomic flags; the
// buffer is replaced or freed only after the player has been stopped, and
// stopping waits until libvlc's decoder and video threads are gone.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <vector>

#include "previewgeometry.h"
#include "vnode.h"

struct libvlc_media_player_t;
class QMoveEvent;
class QResizeEvent;

namespace Vl {
namespace Videozone {

// The preview's playlist refresh timer.
class timer : public QTimer {
    Q_OBJECT
};

class VShowvideoWidget : public QLabel {
    Q_OBJECT

public:
    explicit VShowvideoWidget(Vl::VNode* node);
    ~VShowvideoWidget() override;

    // What the tests look at.
    bool IsPlaying() const;
    QSize FrameSize() const { return QSize(frame_width_, frame_height_); }
    QString LastPlayed() const { return last_played_; }
    int Counter() const { return counter_; }
    int RefreshInterval() const { return refresh_timer_->interval(); }
    bool RefreshActive() const { return refresh_timer_->isActive(); }
    // The last volume the player was given (-1: none yet); the silent audio
    // outputs report none back.
    int AppliedVolume() const { return applied_volume_; }
    int FramesShown() const { return frames_shown_; }
    static int SharedVolume();

signals:
    // A decoded frame is ready to be shown (emitted from the decoder).
    void pantbgrund();

public slots:
    void PaintVideoImage();
    void updateInterface();
    void ResetSize();
    void OnAttributeChanged(const QString& attribute);
    void OnListChanged(const QString& list, int index);

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static void* LockFrame(void* opaque, void** planes);
    static void DisplayFrame(void* opaque, void* picture);

    void PrepareFrame(float ratio);
    void PlayFile(float ratio);
    void SetVolume(int volume);
    void StopPlayer();
    void ClearPicture();
    void TakeNodeSize();
    Vl::VList* PlayList() const;
    Vl::VNode* Screen() const;

    QPointer<Vl::VNode> node_;
    Vl::Area::PreviewGeometry geometry_;
    libvlc_media_player_t* player_ = nullptr;

    std::vector<uchar> buffer_;
    QImage image_;
    int frame_width_ = 0;
    int frame_height_ = 0;

    QString pending_path_;
    QString last_played_;
    int counter_ = 0;
    int applied_volume_ = -1;
    int frames_shown_ = 0;

    bool playing_ = false;
    mutable bool starting_ = false;  // play() called, libvlc not yet past it
    std::atomic<bool> frame_locked_{true};
    std::atomic<bool> reallocating_{false};
    int painting_suppressed_ = 0;

    timer* refresh_timer_ = nullptr;
    QTimer* size_timer_ = nullptr;
};

}  // namespace Videozone
}  // namespace Vl

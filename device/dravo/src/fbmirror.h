// Copies the player's window into a frame sink at the window's place, for
// cards whose window system does not draw where the screen shows it: on a
// simulated card the composed screen (fb0 over the shown overlay) is then
// what the LED screen would show.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace Vl {
namespace Card {
class VFrameSink;
}

class VFbMirror : public QObject {
    Q_OBJECT

public:
    // Mirrors window into sink every interval_ms while the window is
    // visible. sink must outlive the mirror.
    VFbMirror(QWidget* window, Card::VFrameSink* sink, int interval_ms = 40);
    ~VFbMirror() override;

    // Copies the window now. False when the sink cannot be opened.
    bool Mirror();
    // fb0 was cleared behind the mirror's back: copy the next picture even
    // when the window has not changed.
    void Invalidate() { last_ = QImage(); }
    // Number of copies that changed fb0 since start.
    int frames() const { return frames_; }

signals:
    // A changed picture of the window reached fb0.
    void FrameWritten();

private:
    QPointer<QWidget> window_;
    QTimer timer_;
    Card::VFrameSink* sink_;
    QImage last_;
    QPoint last_pos_;
    int frames_ = 0;
};

}  // namespace Vl

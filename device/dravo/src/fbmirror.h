// On a simulated card nothing draws into "/dev/fb0": the window system is
// offscreen (or a nested X server). This mirror copies the player's window
// into the file-backed fb0 at the window's place, so the composed screen
// (fb0 over the shown overlay) is what the LED screen would show. On a real
// card the window system draws into fb0 itself and the mirror stays off.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace Vl {
namespace Card {
class VFbMapping;
}

class VFbMirror : public QObject {
    Q_OBJECT

public:
    // Mirrors window every interval_ms while the window is visible.
    VFbMirror(QWidget* window, int interval_ms = 40);
    ~VFbMirror() override;

    // Copies the window now. False when fb0 cannot be mapped.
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
    std::unique_ptr<Card::VFbMapping> fb_;
    QImage last_;
    QPoint last_pos_;
    int frames_ = 0;
};

}  // namespace Vl

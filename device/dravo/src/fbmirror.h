// Copies the player's window, and the tip windows over it, into a frame
// sink at their places, for cards whose window system does not draw where
// the screen shows it: on a simulated card the composed screen (fb0 over the
// shown overlay) is then what the LED screen would show. Like the card's
// window system and the screen test, it draws the screen turned a quarter
// clockwise into fb0's memory.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <functional>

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

    // Windows of their own that stand over the window (bottom first); null
    // entries and hidden windows are skipped.
    void SetTopLevels(std::function<QList<QWidget*>()> windows) { top_levels_ = std::move(windows); }
    // True while something else draws into fb0: nothing is copied then,
    // not even the windows over the player's, and nothing is cleared.
    // takeovers counts the times fb0 was taken: a hand-over between two
    // copies is seen too, and the next copy is written whole (the one that
    // gave fb0 back has cleared it).
    void SetScreenTaken(std::function<bool()> taken, std::function<int()> takeovers) {
        screen_taken_ = std::move(taken);
        takeovers_of_ = std::move(takeovers);
    }

    // Copies the shown windows now. False when the sink cannot be opened.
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
    std::function<QList<QWidget*>()> top_levels_;
    std::function<bool()> screen_taken_;
    std::function<int()> takeovers_of_;
    bool taken_ = false;
    int takeovers_ = 0;
    bool given_back_ = false;  // the next frame is the first after a test
    QImage last_;
    QPoint last_pos_;
    QRegion last_covered_;
    int frames_ = 0;
};

}  // namespace Vl

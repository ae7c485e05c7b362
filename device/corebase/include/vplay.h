// The card's play controller: shows each program on a fresh, cleared
// framebuffer, starts its area widgets and ends the program after its
// duration or after its areas reported enough finished cycles.
//
// Two display overlays with one framebuffer each take turns: index 0 is
// "/dev/fb1" behind overlay 1, index 1 is "/dev/fb2" behind overlay 2.
//
// Program lengths and pauses are measured on a VClock: the system clock
// unless a test hands in a VManualClock.
#pragma once

#include <QList>
#include <QObject>

namespace Vl {

class VClock;
class VClockTimer;

enum VPlayState { EN_Play = 0, EN_Stop = 1, EN_Pause = 2 };

class VPlay : public QObject {
    Q_OBJECT

public:
    using VPlayState = Vl::VPlayState;

    // The card's one controller, on the system clock.
    static VPlay* instance();
    // A controller of its own on clock (the system clock when null).
    explicit VPlay(VClock* clock, QObject* parent = nullptr);

    // Measures from now on with clock (the system clock when null). A
    // running program keeps the time it had left.
    void SetClock(VClock* clock);

    // Starts a program of the areas ids. duration > 0: the program ends
    // after that many milliseconds; otherwise it ends when every area has
    // reported count passes (at least one).
    void Play(QList<int> ids, int duration, int count);
    void SetState(VPlayState state);
    VPlayState state() const { return state_; }

    // Writes "0" (hide) or "1" into both overlay enable files.
    void HideFb(bool hide);
    // Fills the framebuffer (a card path such as "/dev/fb1") with zeros.
    void CleanFB(const char* device);
    // Card path of the framebuffer now shown.
    const char* CurrentFb() const;
    // Same as CurrentFb(); named for the screen-test library's error line.
    const char* IdleFb() const;

signals:
    void PlayNext();
    void Start();
    void Stop();
    void Pause();

public slots:
    // Area id has shown all it holds once more.
    void Complete(int id);

private:
    void DurationElapsed();
    // Writes value into the enable file of overlay 1 or 2; logs the command
    // after tag when one is given.
    void WriteOverlay(int overlay, int value, const char* tag);
    void StopTimer();

    QList<int> ids_;
    QList<int> completed_;
    // Programs of short areas start and end many times a second: each set
    // of areas is logged the first time it plays (node ids are new with
    // each screen file, so a new screen is logged again).
    bool pass_logged_ = false;
    QList<QList<int>> logged_plays_;
    VPlayState state_ = EN_Stop;
    int fb_index_ = 0;
    VClock* clock_ = nullptr;
    VClockTimer* timer_ = nullptr;
    int play_count_ = 0;
    int duration_ = 0;
    qint64 paused_at_ = 0;  // clock_->ElapsedMs() at the last pause
    int remaining_ = 0;
};

}  // namespace Vl

// The message box over the LED screen: the loading animation while a
// program comes in, and the stick's tip pictures that scroll across the
// screen from right to left.
#pragma once

#include <QMovie>
#include <QObject>
#include <QString>

class QLabel;
class QWidget;

namespace Vl {

class VClock;
class VClockTimer;
class VPlay;

namespace Card {
class VTestcard;
}

class VMessageBox : public QObject {
    Q_OBJECT

public:
    static constexpr int kScrollStepMs = 30;

    // The box stands over window (the player's), scrolls on clock's time,
    // clears play's framebuffers for the animation and ends any test of
    // test that holds the screen.
    VMessageBox(QWidget* window, VClock* clock, VPlay* play, Card::VTestcard* test,
                QObject* parent = nullptr);
    ~VMessageBox() override;

    // The loading animation in the middle of the screen.
    void ShowLoading();
    // The picture at the card path image crosses the screen show_time + 1
    // times (-1: until the box ends). False, and nothing shown, when the
    // picture cannot be read.
    bool ShowUsbTip(const QString& image, int show_time);
    // Hides the box and stops what moves in it.
    void End();

    bool shown() const;
    bool loading() const { return movie_.state() == QMovie::Running; }
    // A stick tip is on its way across the screen.
    bool scrolling() const;
    QLabel* label() const { return label_; }
    QWidget* background() const { return background_; }

signals:
    // The picture is read and about to take the whole screen.
    void TakingScreen();
    // The framebuffers were cleared behind the window's back.
    void ScreenCleared();
    // One scroll step went by.
    void Stepped();
    // A tip made its last pass: the box has ended.
    void TipFinished();

private:
    void Step();

    QWidget* window_;
    VPlay* play_;
    Card::VTestcard* test_;
    QLabel* label_ = nullptr;
    QWidget* background_ = nullptr;
    QMovie movie_;
    VClockTimer* timer_ = nullptr;  // one scroll step per run
    int show_time_ = 0;             // passes after the first; -1 endless
    int count_ = 0;
};

}  // namespace Vl

// The small pictures with which the player answers the remote: a big one in
// the middle of the LED screen and a small mark in its top right corner,
// the program number drawn from digit pictures, and the sound switch whose
// state the mute mark shows.
#pragma once

#include <QObject>
#include <QPair>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;

namespace Vl {

class VClock;
class VClockTimer;
class VPlay;

namespace Card {
class VMuteDevice;
class VTestcard;
}  // namespace Card

// Tip pictures (big first, small second) under "/home/root/dravo/image/".
using TipPair = QPair<QString, QString>;
extern const TipPair program_not_exist;
extern const TipPair play_pixmap;
extern const TipPair pause_pixmap;
extern const TipPair play_normal_mode_pixmap;
extern const TipPair play_loop_mode_pixmap;
extern const QStringList mute_pixmap_big;
extern const QStringList mute_pixmap_small;
extern const QStringList bright_pixmap_big_list;
extern const QStringList bright_pixmap_small;
extern const QStringList num_pixmap_big;
extern const QStringList num_pixmap_small;
extern const QSize big_num_size;
extern const QSize small_num_size;

class VTips : public QObject {
    Q_OBJECT

public:
    static constexpr int kTipMs = 5000;

    // The tips wait on clock; the pause mark follows play's state, and is
    // shown, like the mute mark, only while display_on says the display is
    // on; a tip drawn over a test pattern of test has it drawn again.
    VTips(VClock* clock, Card::VMuteDevice* mute, VPlay* play, Card::VTestcard* test,
          std::function<bool()> display_on, QObject* parent = nullptr);
    ~VTips() override;

    // keep: both go after 5 s; otherwise only the big one.
    void Show(const QString& big, const QString& small, bool keep);
    void Show(const TipPair& pair, bool keep) { Show(pair.first, pair.second, keep); }
    void Show(const QPixmap& big, const QPixmap& small, bool keep);
    // A program number (its last two digits).
    void ShowNumber(int number);
    // The tips go; the pause or the mute mark stays when due.
    void Hide();
    // Tips still on their five seconds go at once.
    void HideIfShowing();
    // Remote key 2: sound off, or on again.
    void Mute();
    // The sound switch: 1 when muted; 0 when it cannot be read.
    int MuteState();

    // The LED screen's size as the display settings hold it (128 x 128 when
    // they cannot be read).
    static QSize ScreenSize();

    QLabel* big() const { return big_; }
    QLabel* small() const { return small_; }

signals:
    // A tip pair by picture paths is about to show (big, small).
    void Requested(const QString& big, const QString& small);

private:
    void HideBig();

    Card::VMuteDevice* mute_;
    VPlay* play_;
    Card::VTestcard* test_;
    std::function<bool()> display_on_;
    QLabel* big_ = nullptr;
    QLabel* small_ = nullptr;
    VClockTimer* timer_ = nullptr;
    // Takes only the big tip away; the small mark stays.
    VClockTimer* big_timer_ = nullptr;
    // The card's flag file: no tips at all.
    bool hidden_ = false;
};

}  // namespace Vl

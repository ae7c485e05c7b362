// Plays the pages of a text or picture area: each page enters by its
// display effect, stays for its hold time and leaves by its clear effect
// played backwards; continuous strips scroll through and go straight on.
// Every full pass over the pages is reported to the play controller.
#pragma once

#include "vdynamicimage.h"

#include <QList>
#include <QPixmap>
#include <QWidget>

namespace Vl {

class VClock;
class VClockTimer;
class VNode;

class VPageWidget : public QWidget {
    Q_OBJECT

public:
    struct Page {
        QString path;
        int display_effect = 0;
        qint64 display_ms = 0;
        int clear_effect = 0;
        qint64 clear_ms = 0;
        qint64 hold_ms = 0;
        bool refused = false;  // its picture is more than the card decodes; said once
    };

    // Milliseconds between two animation steps.
    static constexpr int kStepMs = 33;
    // Spreadsheet areas: pages in "FileList", effects on the node.
    static constexpr int kSheetAreaType = 8;

    // Runs its timers on clock, which must outlive the widget.
    VPageWidget(VNode* node, VClock* clock);

    // The pages of node's "EffectsList" (a spreadsheet area's "FileList")
    // in play order, with their files in the program folder; names that
    // would leave the folder are skipped.
    static QList<Page> PagesOf(VNode* node);
    int current_page() const { return current_; }

signals:
    void ComPlay(int id);

public slots:
    void StartPlay();
    void EndPlay();
    void PausePlay();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    enum Phase { Idle, Display, Hold, Clear };

    void StartPage(int index, const QPixmap& under);
    void Step();
    void EndHold();
    void NextPage(const QPixmap& under = QPixmap());
    void Show(int frame);

    int id_;
    double speed_;  // strip pixels per step
    QList<Page> pages_;
    int current_ = -1;
    Phase phase_ = Idle;
    VDynamicImage engine_;
    int count_ = 1;
    double position_ = 0;
    double step_ = 0;
    QPixmap shown_;
    VClockTimer* step_timer_;
    VClockTimer* hold_timer_;
    qint64 paused_hold_ms_ = -1;
    bool paused_step_ = false;
};

}  // namespace Vl

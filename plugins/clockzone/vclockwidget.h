// Shows one clock area: analog (dial, marks, hour numbers, hands, text
// lines), digital (text lines composed from glyphs) or picture clock
// (background and hand pictures), redrawn twice a second.
//
// On the card the widget follows the play controller and reports one
// finished display cycle every 12 redraws; in the editor it is the live
// preview of the area and writes mouse moves and resizes back to the node.
#pragma once

#include <QBrush>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPolygon>
#include <QTimer>

#include "clocklayout.h"
#include "clocksource.h"
#include "vnode.h"

#ifndef VL_CLOCK_DEVICE
#include <memory>

#include "previewgeometry.h"
#endif

namespace Vl {
namespace Clockzone {

class drawClockClassifyImage;

// Hand outlines in the 200 x 200 dial system, origin at the centre.
extern const QPoint hourHand[3];
extern const QPoint minuteHand[3];
extern const QPoint secondHand[3];

// The redraw timer, a class of its own.
class timer : public QTimer {
    Q_OBJECT

public:
    using QTimer::QTimer;
};

class Vclockwidget : public QLabel {
    Q_OBJECT

public:
    explicit Vclockwidget(Vl::VNode* node);
    ~Vclockwidget() override;

    static QColor ReturnQcolor(int c);

    // What the tests and the benchmark look at.
    qreal opacity() const { return opacity_; }
    int tick_count() const { return tick_count_; }
    const ClockLinePositions& line_positions() const { return lines_; }
    bool ticking() const { return tick_timer_->isActive(); }
    int tick_interval() const { return tick_timer_->interval(); }

signals:
    void ComPlay(int id);

public slots:
    void DrawClockDisplayImage();
#ifdef VL_CLOCK_DEVICE
    void StartPaint();
    void EndPaint();
    void PausePlay();
#else
    void OnAttributeChanged(const QString& attribute);
    void ResetSize();

public:
    // Why the clock cannot be drawn (its pictures cannot be written), as
    // the area shows it; empty while it can.
    const QString& failure() const { return failure_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
#endif

private:
    void InitParameters();
    void CalculateTimeZone();
    void InitClockTypePixmap();
    void DrawAnalogText();
    void DrawAnalogClockDial();
    void DrawAnalogHourNumberScale(int type);
    void DrawAnalogClock();
    void DrawDigitalClock();
    void DrawPixmapClock();
    void GetAngDisplayArea();
    void GetDigitalDisplayArea();
    // The shown flags and heights of the text pictures composed now.
    ClockLineSet ComposeLines(bool digital, QImage pictures[kLineCount]);
    void ReadOpacity();
    int DialSide() const { return qMax(width(), height()); }

    QPointer<Vl::VNode> node_;
    drawClockClassifyImage* composer_;
    QString image_dir_;
#ifndef VL_CLOCK_DEVICE
    // Renders the glyph pictures the clock is drawn from.
    void RenderGlyphs();
    void ShowFailure();
    QString failure_;
    QTimer* resize_timer_ = nullptr;
    std::unique_ptr<Vl::Area::PreviewGeometry> geometry_;
#endif
    QPainter painter_;
    timer* tick_timer_;
    qreal opacity_ = 1.0;
    QPixmap scratch_;

    QDateTime now_;
    int year_ = 0, month_ = 0, day_ = 0, hour_ = 0, minute_ = 0, second_ = 0, week_ = 1;
    ZoneOffset zone_;

    QImage hour_image_, second_image_, center_image_, minute_image_, background_;
    QBrush background_brush_;

    ClockLinePositions lines_;
    QPixmap text_layer_;
    QPixmap dial_;
    int tick_count_ = 0;
    int clock_type_ = 0;
    QString date_text_;
};

}  // namespace Clockzone
}  // namespace Vl

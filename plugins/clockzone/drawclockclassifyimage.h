// Composes the pictures of a clock's texts (time, date, weekday, lunar date,
// top text) from the clock's glyph images by cutting cells out of the strips
// and pasting them side by side.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <QString>

#include "clocksource.h"
#include "vnode.h"

namespace Vl {
namespace Clockzone {

class drawClockClassifyImage : public QObject {
    Q_OBJECT

public:
    drawClockClassifyImage();
    ~drawClockClassifyImage() override;

    // Binds the node, reads its zone and adjustment and loads its glyph
    // images. Call again after the set was rendered anew or the zone changed.
    void InitParameters(Vl::VNode* node);
    void CalculateTimeZone();
    void GetLunarDate();

    QImage GetTopTextPixmap();
    QImage GetWeeKPixmap();
    QImage GetTimePixmap();
    QImage GetDatePixmap();
    // Null outside the range of the lunar table.
    QImage GetLunarPixmap();

    // The instant the last picture was composed for (wall time of the zone).
    int year() const { return year_; }
    int month() const { return month_; }
    int day() const { return day_; }
    int hour() const { return hour_; }
    int minute() const { return minute_; }
    int second() const { return second_; }
    int week() const { return week_; }
    int lunar_month() const { return lunar_month_; }
    int lunar_day() const { return lunar_day_; }

private:
    QImage Load(const QString& suffix) const;
    // Pastes cell `index` (width cell_width) of strip at x of target.
    void PasteCell(QImage* target, int x, const QImage& strip, int index, int cell_width);
    void PasteDigit(QImage* target, int x, const QImage& strip, int digit);
    void PasteImage(QImage* target, int x, const QImage& image);
    QImage NumberPicture(const QImage& strip, int value, int digits);

    QPointer<Vl::VNode> node_;
    QPainter painter_;
    QString image_dir_;
    QString base_;  // image folder + prefix + "ImageNo"

    QImage lunar_;
    QList<QImage> weeks_;
    QImage top_text_;

    int clock_type_ = 0;
    ZoneOffset zone_;

    int lunar_month_ = 0;
    int lunar_day_ = 0;
    int week_ = 1;

    QImage time_number_;
    QImage time_ch_;
    QImage time_char_;
    bool am_pm_said_[2] = {};  // the AM, the PM glyph refused and said so
    int hour_ = 0;
    int minute_ = 0;
    int second_ = 0;

    QList<QImage> months_;
    QImage date_number_;
    QImage date_ch_;
    QImage date_char_;
    int year_ = 0;
    int month_ = 1;
    int day_ = 1;
    QString date_type_key_ = QStringLiteral("analogDateType");
};

}  // namespace Clockzone
}  // namespace Vl

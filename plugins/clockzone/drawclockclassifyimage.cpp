/*
 * Composes the clock's text pictures by pasting cells out of glyph strips rendered beforehand.
 * InitParameters must come first: it loads the strips of one node and works out its offset from
 * UTC. After that the weekday, time, date and lunar pictures read the clock anew at each call,
 * while the top text is returned as loaded. A strip that is missing stays a null image, which the
 * paste helpers skip, so a lost file costs its part of the picture and not the whole clock.
 */
#include "drawclockclassifyimage.h"

#include "clockfolders.h"
#include "glyphset.h"
#include "lunarcalendar.h"

namespace Vl {
namespace Clockzone {

namespace {

// A strip that did not load has width and height 0, and then the picture made for it is null too.
// The fill is needed because a new QImage has undefined pixels.
QImage Transparent(int width, int height) {
    if (width <= 0 || height <= 0)
        return QImage();
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

}  // namespace

drawClockClassifyImage::drawClockClassifyImage() : image_dir_(GlyphFolder()) {}

drawClockClassifyImage::~drawClockClassifyImage() = default;

// An empty base_ marks a node without a valid image number, for which no file is tried. The
// conversion gives the strips the same pixel format as the pictures they are pasted into.
QImage drawClockClassifyImage::Load(const QString& suffix) const {
    if (base_.isEmpty())
        return QImage();
    const QImage image = ReadGlyph(base_ + suffix);
    if (image.isNull())
        return image;
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Keeps the node pointer, so the node must outlive the calls that draw: the time and date pictures
// read their type from it each time. Strips, zone and correction are taken here once, and a change
// to them shows only after another call. A null node leaves the earlier state in place.
void drawClockClassifyImage::InitParameters(Vl::VNode* node) {
    if (!node)
        return;
    node_ = node;
    const QString image_no = node->GetAttribute(QStringLiteral("ImageNo"));
    clock_type_ = node->GetAttributeToInt(QStringLiteral("ClockType"));

    zone_ = ApplyTimeAdjust(ParseTimeZone(node->GetAttribute(QStringLiteral("timeZone"))),
                            node->GetAttribute(QStringLiteral("TimeAdjust")),
                            node->GetAttributeToInt(QStringLiteral("timesubtract")) == 1);

    // Any type other than analog uses the digital glyphs and the digital date type.
    const bool digital = clock_type_ != kAnalogClock;
    base_ = IsValidImageNo(image_no)
                ? image_dir_ + GlyphPrefix(digital ? kDigitalClock : kAnalogClock) + image_no
                : QString();
    date_type_key_ = digital ? QStringLiteral("digitalDateType") : QStringLiteral("analogDateType");

    top_text_ = Load(QStringLiteral("_toptext.png"));
    lunar_ = Load(QStringLiteral("_lunar.png"));
    // Cleared first, because this method may run again for another node. A missing day still adds
    // a null image, so that the index stays the weekday less 1.
    weeks_.clear();
    for (const QString& day : WeekNames())
        weeks_.append(Load(day + QStringLiteral(".png")));

    time_number_ = Load(QStringLiteral("_timeNumber.png"));
    time_ch_ = Load(QStringLiteral("_timeCh.png"));
    time_char_ = Load(QStringLiteral("_timeChar.png"));
    date_number_ = Load(QStringLiteral("_dateNumber.png"));
    date_ch_ = Load(QStringLiteral("_dateCh.png"));
    date_char_ = Load(QStringLiteral("_dateChar.png"));

    months_.clear();
    // Entry 0 is a blank picture two digits wide, the ground for numeric months. With it in front,
    // a month's name is found at its own number, 1 to 12.
    months_.append(Transparent(2 * (date_number_.width() / 10), date_number_.height()));
    for (int m = 1; m <= 12; ++m)
        months_.append(Load(QStringLiteral("_dateEnMonth_%1.png").arg(m)));
}

// Takes all fields from one reading of the clock; separate readings could mix two days around
// midnight.
void drawClockClassifyImage::CalculateTimeZone() {
    const QDateTime now = ClockNow(zone_);
    const QDate date = now.date();
    const QTime time = now.time();
    year_ = date.year();
    month_ = date.month();
    day_ = date.day();
    hour_ = time.hour();
    minute_ = time.minute();
    second_ = time.second();
    week_ = date.dayOfWeek();
}

// The month is the first one or two characters of the text and the day the last two, with one
// character between them that is ignored. Five characters thus mean a two-digit month and four a
// one-digit month. A text of any other length, unless empty, leaves the previous values.
void drawClockClassifyImage::GetLunarDate() {
    const QDate date = ClockNow(zone_).date();
    const QByteArray text(LunarCalendarSetup(date.year(), date.month(), date.day()));
    if (text.isEmpty()) {
        // Outside the lunar table: no lunar date at all.
        lunar_month_ = 0;
        lunar_day_ = 0;
    } else if (text.size() == 5) {
        lunar_month_ = text.left(2).toInt();
        lunar_day_ = text.right(2).toInt();
    } else if (text.size() == 4) {
        lunar_month_ = text.left(1).toInt();
        lunar_day_ = text.right(2).toInt();
    }
}

// Copies one cell of a strip of equal cells to x at the top of the target. The shared painter is
// ended at once, since it must be free before it can begin on the next picture.
void drawClockClassifyImage::PasteCell(QImage* target, int x, const QImage& strip, int index,
                                       int cell_width) {
    if (target->isNull() || strip.isNull() || cell_width <= 0)
        return;
    painter_.begin(target);
    painter_.drawImage(QPoint(x, 0), strip, QRect(index * cell_width, 0, cell_width, strip.height()));
    painter_.end();
}

// A digit strip holds 0 to 9 in ten equal cells: in one 100 wide, the digit 7 starts at 70.
void drawClockClassifyImage::PasteDigit(QImage* target, int x, const QImage& strip, int digit) {
    PasteCell(target, x, strip, digit, strip.width() / 10);
}

void drawClockClassifyImage::PasteImage(QImage* target, int x, const QImage& image) {
    if (target->isNull() || image.isNull())
        return;
    painter_.begin(target);
    painter_.drawImage(QPoint(x, 0), image);
    painter_.end();
}

// Fills the cells from the right and so pads with zeros: 7 in two digits pastes 7, then 0, and
// shows "07". Digits beyond the given count are dropped.
QImage drawClockClassifyImage::NumberPicture(const QImage& strip, int value, int digits) {
    const int w = strip.width() / 10;
    QImage picture = Transparent(digits * w, strip.height());
    for (int i = digits - 1; i >= 0; --i, value /= 10)
        PasteDigit(&picture, i * w, strip, value % 10);
    return picture;
}

QImage drawClockClassifyImage::GetTopTextPixmap() { return top_text_; }

QImage drawClockClassifyImage::GetWeeKPixmap() {
    CalculateTimeZone();
    // value() gives a null image when no weekday pictures have been loaded yet.
    return weeks_.value(week_ - 1);
}

// Works out the width for the type first, then pastes from left to right: hours, minutes and,
// where the type has them, seconds. The letters w, c and k are the widths of a digit, of the colon
// picture and of one cell of the three-cell character strip.
QImage drawClockClassifyImage::GetTimePixmap() {
    CalculateTimeZone();
    if (!node_)
        return QImage();
    const int type = node_->GetAttributeToInt(QStringLiteral("digitalTimeType"));
    const bool twelve_hour = node_->GetAttributeToInt(QStringLiteral("digitalTimeStyle")) == 1;
    const int w = time_number_.width() / 10;
    const int c = time_char_.width();
    const int k = time_ch_.width() / 3;

    int hour = hour_;
    QImage am_pm;
    if (twelve_hour) {
        const QString image_no = node_->GetAttribute(QStringLiteral("ImageNo"));
        // Chosen from the 24-hour value, so it must come before the hour is reduced. 13 becomes 1,
        // while 0 and 12 stay as they are.
        const QString suffix = hour < 12 ? QStringLiteral("_timeAM.png") : QStringLiteral("_timePM.png");
        // Read at every tick: one the card does not decode is said once.
        if (IsValidImageNo(image_no))
            am_pm = ReadGlyph(image_dir_ + GlyphPrefix(kDigitalClock) + image_no + suffix,
                              &am_pm_said_[hour >= 12]);
        if (hour > 12)
            hour -= 12;
    }

    int width = 0;
    switch (type) {
    case 0:
        // Two colons and six digits: with w 10 and c 4 this is 68.
        width = 2 * (c + 3 * w);
        break;
    case 1:
        width = c + 4 * w;
        break;
    case 2:
        width = time_ch_.width() + 6 * w;
        break;
    case 3:
        width = 2 * (k + 2 * w);
        break;
    default:
        return QImage();
    }
    // The height comes from the character strip for the colon types too, so without that strip the
    // picture is null.
    QImage picture = Transparent(width, time_ch_.height());

    PasteDigit(&picture, 0, time_number_, hour / 10);
    PasteDigit(&picture, w, time_number_, hour % 10);
    const bool colons = type == 0 || type == 1;
    const int a = colons ? c : k;
    if (colons)
        PasteImage(&picture, 2 * w, time_char_);
    else
        PasteCell(&picture, 2 * w, time_ch_, 0, k);
    PasteDigit(&picture, 2 * w + a, time_number_, minute_ / 10);
    PasteDigit(&picture, 3 * w + a, time_number_, minute_ % 10);
    if (type != 1) {
        int x = 4 * w + a;
        if (type == 0) {
            PasteImage(&picture, x, time_char_);
            x += c;
        } else {
            PasteCell(&picture, x, time_ch_, 1, k);
            x += k;
        }
        // For type 3, x has now reached the picture's full width, 4 * w + 2 * k. Its seconds are
        // pasted past the right edge and so do not show.
        PasteDigit(&picture, x, time_number_, second_ / 10);
        PasteDigit(&picture, x + w, time_number_, second_ % 10);
        if (type == 2)
            PasteCell(&picture, x + 2 * w, time_ch_, 2, k);
    }

    if (!twelve_hour)
        return picture;
    // A suffix that could not be read has width 0, and the time then stands alone.
    QImage with_suffix = Transparent(picture.width() + am_pm.width(), picture.height());
    PasteImage(&with_suffix, 0, picture);
    PasteImage(&with_suffix, picture.width(), am_pm);
    return with_suffix;
}

// Makes the year, month and day as separate pictures, then lays them out with their separators in
// the order of the type. A type outside 0 to 6 gives a null image.
QImage drawClockClassifyImage::GetDatePixmap() {
    CalculateTimeZone();
    if (!node_)
        return QImage();
    const int type = node_->GetAttributeToInt(date_type_key_);
    if (type < 0 || type > 6)
        return QImage();

    const QImage year = NumberPicture(date_number_, year_, 4);
    const QImage day = NumberPicture(date_number_, day_, 2);
    QImage month;
    if (type == 3 || type == 4) {
        month = months_.value(month_);
    } else {
        // The digits go onto a copy, since entry 0 must stay blank for the next call.
        month = months_.value(0).copy();
        PasteDigit(&month, 0, date_number_, month_ / 10);
        PasteDigit(&month, date_number_.width() / 10, date_number_, month_ % 10);
    }
    const int s = date_char_.width();
    const int q = date_ch_.width();

    // A part is a picture or a cell of the separator or character strip.
    struct Part {
        // Points at the local pictures and the strips, so the parts must not outlive this call.
        const QImage* image;
        int cell;  // -1 for the whole picture
        int cell_width;
        int gap;  // blank pixels instead of a picture
    };
    // The separator strip has two halves, the comma first and the slash second.
    const Part slash{&date_char_, 1, s / 2, 0};
    const Part comma{&date_char_, 0, s / 2, 0};
    const Part year_ch{&date_ch_, 0, q / 3, 0};
    const Part month_ch{&date_ch_, 1, q / 3, 0};
    const Part day_ch{&date_ch_, 2, q / 3, 0};
    const Part y{&year, -1, year.width(), 0};
    const Part m{&month, -1, month.width(), 0};
    const Part d{&day, -1, day.width(), 0};
    // These 3 pixels are counted again in the width for type 4 below; the two numbers must change
    // together.
    const Part gap{nullptr, -1, 0, 3};

    QList<Part> parts;
    switch (type) {
    case 0:
        parts = {y, slash, m, slash, d};
        break;
    case 1:
        parts = {m, slash, d, slash, y};
        break;
    case 2:
        parts = {d, slash, m, slash, y};
        break;
    case 3:
        parts = {m, d, comma, y};
        break;
    case 4:
        parts = {d, gap, m, comma, y};
        break;
    case 5:
        parts = {y, year_ch, m, month_ch, d, day_ch};
        break;
    case 6:
        parts = {m, month_ch, d, day_ch};
        break;
    }
    // The numeric forms take both separator cells; the month-name forms
    // keep the same width, so their last half cell stays blank.
    int width = 0;
    // With digits 10 wide and s 8, type 0 needs 40 + 20 + 20 + 8 = 88, which its parts 40 + 4 + 20
    // + 4 + 20 fill exactly.
    if (type <= 4)
        width = year.width() + month.width() + day.width() + s + (type == 4 ? 3 : 0);
    else
        for (const Part& part : parts)
            width += part.cell_width;

    QImage picture = Transparent(width, date_ch_.height());
    int x = 0;
    for (const Part& part : parts) {
        if (!part.image) {
            x += part.gap;
            continue;
        }
        if (part.cell < 0)
            PasteImage(&picture, x, *part.image);
        else
            PasteCell(&picture, x, *part.image, part.cell, part.cell_width);
        x += part.cell_width;
    }
    return picture;
}

// Spells the lunar month and day from a strip of 17 cells, where the numbers 1 to 10 lie in cells
// 0 to 9. Larger numbers are put together around the cell for ten. A month or day of 0, as set for
// dates outside the lunar table, gives a null image.
QImage drawClockClassifyImage::GetLunarPixmap() {
    GetLunarDate();
    const int r = lunar_.width() / 17;
    const int lm = lunar_month_;
    const int ld = lunar_day_;
    if (lm <= 0 || ld <= 0)
        return QImage();
    // Six cells are the base; a month over 10 and a day over 20 add one each. Day 30 pastes two
    // cells like day 20, so its last cell stays blank.
    QImage picture = Transparent(r * (6 + (ld > 20 ? 1 : 0) + (lm > 10 ? 1 : 0)), lunar_.height());

    PasteCell(&picture, 0, lunar_, 10, r);
    PasteCell(&picture, r, lunar_, 11, r);
    int e = 3 * r;
    // Month 12 is pasted as ten and two, cells 9 and 1, which moves all that follows one cell to
    // the right. Month 1 has a cell of its own, 16, and months 2 to 10 use the number cells.
    if (lm > 10) {
        PasteCell(&picture, 2 * r, lunar_, 9, r);
        PasteCell(&picture, 3 * r, lunar_, lm % 10 - 1, r);
        e = 4 * r;
    } else if (lm == 1) {
        PasteCell(&picture, 2 * r, lunar_, 16, r);
    } else {
        PasteCell(&picture, 2 * r, lunar_, lm - 1, r);
    }
    PasteCell(&picture, e, lunar_, 13, r);

    // Days up to 10 take cell 15 in front of their number. Day 15 is ten and five, cells 9 and 4.
    if (ld <= 10) {
        PasteCell(&picture, e + r, lunar_, 15, r);
        PasteCell(&picture, e + 2 * r, lunar_, ld == 10 ? 9 : ld - 1, r);
    } else if (ld < 20) {
        PasteCell(&picture, e + r, lunar_, 9, r);
        PasteCell(&picture, e + 2 * r, lunar_, ld % 10 - 1, r);
    } else if (ld == 20) {
        PasteCell(&picture, e + r, lunar_, 1, r);
        PasteCell(&picture, e + 2 * r, lunar_, 9, r);
    } else if (ld < 30) {
        // Day 23 becomes two, ten, three: cells 1, 9 and 2. Days 20 and 30 have branches of their
        // own because no unit follows, and ld % 10 - 1 would be -1.
        PasteCell(&picture, e + r, lunar_, ld / 10 - 1, r);
        PasteCell(&picture, e + 2 * r, lunar_, 9, r);
        PasteCell(&picture, e + 3 * r, lunar_, ld % 10 - 1, r);
    } else {
        PasteCell(&picture, e + r, lunar_, 2, r);
        PasteCell(&picture, e + 2 * r, lunar_, 9, r);
    }
    return picture;
}

}  // namespace Clockzone
}  // namespace Vl

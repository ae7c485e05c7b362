/*
 * Paints an analog, digital or picture clock into a label's pixmap and repaints it every 500 ms
 * while the timer runs. A tick works out the time again from the node's attributes, then draws by
 * clock type. The analog clock is built in layers: text and hour numerals go to text_layer_, scale
 * marks to dial_, and the hands onto a copy of both. The layout that fills lines_ must therefore
 * run before the text, and the text before the dial. All clock types share painter_, so one method
 * must end it before another begins it. With VL_CLOCK_DEVICE, play signals drive the timer and the
 * analog layers are kept until the date changes; otherwise this is a live preview that follows
 * attribute changes and rebuilds them each tick.
 */
#include "vclockwidget.h"

#include <QtMath>

#include "areacolor.h"
#include "clockfolders.h"
#include "drawclockclassifyimage.h"
#include "glyphset.h"

#ifdef VL_CLOCK_DEVICE
#include "vplay.h"
#else
#include "drwclockimage.h"
#endif

namespace Vl {
namespace Clockzone {

// The hands are triangles in a space 200 units across with the pivot at (0, 0). Their tips have
// negative y, which is up, so a rotation of 0 points at 12 o'clock.
const QPoint hourHand[3] = {QPoint(7, 8), QPoint(-10, 8), QPoint(0, -50)};
const QPoint minuteHand[3] = {QPoint(7, 8), QPoint(-7, 8), QPoint(0, -80)};
const QPoint secondHand[3] = {QPoint(7, 8), QPoint(-7, 8), QPoint(0, -90)};

namespace {

// Sizes below 1 are raised to 1, because a pixmap of zero width or height is null and cannot be
// painted on. The fill is needed too: a new QPixmap has undefined contents.
QPixmap TransparentPixmap(int width, int height) {
    QPixmap pixmap(qMax(width, 1), qMax(height, 1));
    pixmap.fill(Qt::transparent);
    return pixmap;
}

}  // namespace

QColor Vclockwidget::ReturnQcolor(int c) { return Vl::Area::ColorFromKey(c); }

// The order of the steps matters: the size is set before any layer is made from it, and the glyph
// and parameter steps come before the first layout or drawing.
Vclockwidget::Vclockwidget(Vl::VNode* node)
    : QLabel(nullptr), node_(node), composer_(new drawClockClassifyImage), tick_timer_(new timer(this)) {
    // The picture clock's pixmap is a square of DialSide(), so the label has to stretch it to its
    // own size.
    setScaledContents(true);
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing the widget deletes it, so it must live on the heap and no pointer to it may be used
    // after close().
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(8, 8);
    for (int& y : lines_.y)
        y = 0;

    if (node) {
        int w = node->GetAttributeToInt(QStringLiteral("width"));
        int h = node->GetAttributeToInt(QStringLiteral("height"));
        // The area is cut to the screen's size: a node 3000 wide on a screen 1920 wide gives a
        // widget 1920 wide. Position is not limited, and the minimum size above still applies.
        if (Vl::VNode* screen = node->GetRelationNode(Vl::EN_Screen)) {
            w = qMin(w, screen->GetAttributeToInt(QStringLiteral("width")));
            h = qMin(h, screen->GetAttributeToInt(QStringLiteral("height")));
        }
        setGeometry(node->GetAttributeToInt(QStringLiteral("x")),
                    node->GetAttributeToInt(QStringLiteral("y")), w, h);
    }

    // This sets the pace without starting the timer; on the device the first tick waits for the
    // Start signal.
    tick_timer_->setInterval(500);
    connect(tick_timer_, &QTimer::timeout, this, &Vclockwidget::DrawClockDisplayImage);

#ifdef VL_CLOCK_DEVICE
    Vl::VPlay* play = Vl::VPlay::instance();
    connect(play, &Vl::VPlay::Start, this, &Vclockwidget::StartPaint);
    connect(play, &Vl::VPlay::Stop, this, &Vclockwidget::EndPaint);
    connect(play, &Vl::VPlay::Pause, this, &Vclockwidget::PausePlay);
    connect(this, &Vclockwidget::ComPlay, play, &Vl::VPlay::Complete);

    image_dir_ = GlyphFolder();
    composer_->InitParameters(node);
    InitParameters();
    // The date text and time fields must be filled before nowdate is stored and the first layers
    // are drawn below.
    CalculateTimeZone();
    if (node_) {
        node_->SetAttribute(QStringLiteral("nowdate"), date_text_, true);
        if (clock_type_ == kAnalogClock) {
            // The layout gives DrawAnalogText its y positions. The dial comes last because its
            // numerals are painted on top of the text layer, which DrawAnalogText replaces.
            GetAngDisplayArea();
            DrawAnalogText();
            DrawAnalogClockDial();
        } else if (clock_type_ == kDigitalClock) {
            GetDigitalDisplayArea();
        }
    }
#else
    image_dir_ = GlyphFolder();
    // The glyphs are rendered before the composer is initialised; OnAttributeChanged keeps the
    // same order.
    if (node_)
        RenderGlyphs();
    composer_->InitParameters(node);
    InitParameters();
    tick_timer_->start(500);
    resize_timer_ = new QTimer(this);
    resize_timer_->setSingleShot(true);
    connect(resize_timer_, &QTimer::timeout, this, &Vclockwidget::ResetSize);
    geometry_ = std::make_unique<Vl::Area::PreviewGeometry>(this, node_);
    geometry_->set_force(true, true);
    // Connected after resize_timer_ and geometry_ exist, since the slot uses both without a null
    // check.
    if (node_)
        connect(node_.data(), &Vl::VData::AttributeChanged, this, &Vclockwidget::OnAttributeChanged);
    // The canvas makes its previews anew on every rebuild: blank until the
    // first tick, the clock would blink out each time.
    DrawClockDisplayImage();
#endif
}

Vclockwidget::~Vclockwidget() { delete composer_; }

void Vclockwidget::ReadOpacity() {
    const int transparency = node_->GetAttributeToInt(QStringLiteral("transparency"));
    // Despite its name the attribute works as opacity: 100 gives 1.0 (solid) and 50 gives 0.5.
    // Values below 3, negative ones included, give 0.01, so the clock stays faintly painted
    // instead of vanishing.
    opacity_ = transparency < 3 ? 0.01 : transparency / 100.0;
}

void Vclockwidget::InitParameters() {
    if (!node_)
        return;
    clock_type_ = node_->GetAttributeToInt(QStringLiteral("ClockType"));
    // This is the plain zone without the time adjustment; CalculateTimeZone replaces it with the
    // adjusted one before a tick draws.
    zone_ = ParseTimeZone(node_->GetAttribute(QStringLiteral("timeZone")));
    ReadOpacity();
    if (clock_type_ == kPictureClock)
        InitClockTypePixmap();
}

// Reads the zone and its adjustment from the node on each call, so a change to either shows at the
// next tick with no handler of its own. All fields come from the single now_ value, so date and
// time cannot disagree around midnight.
void Vclockwidget::CalculateTimeZone() {
    if (!node_)
        return;
    zone_ = ApplyTimeAdjust(ParseTimeZone(node_->GetAttribute(QStringLiteral("timeZone"))),
                            node_->GetAttribute(QStringLiteral("TimeAdjust")),
                            node_->GetAttributeToInt(QStringLiteral("timesubtract")) == 1);
    now_ = ClockNow(zone_);
    date_text_ = now_.toString(QStringLiteral("yyyy/MM/dd"));
    year_ = now_.date().year();
    month_ = now_.date().month();
    day_ = now_.date().day();
    hour_ = now_.time().hour();
    minute_ = now_.time().minute();
    second_ = now_.time().second();
    // Qt counts weekdays from 1 for Monday to 7 for Sunday.
    week_ = now_.date().dayOfWeek();
}

void Vclockwidget::DrawClockDisplayImage() {
    if (!node_)
        return;
    CalculateTimeZone();
#ifdef VL_CLOCK_DEVICE
    if (clock_type_ == kAnalogClock) {
        // The stored nowdate doubles as the cache key: text and dial are redrawn when the date
        // differs from it, and other ticks repaint just the hands over the kept layers.
        if (node_->GetAttribute(QStringLiteral("nowdate")) != date_text_) {
            node_->SetAttribute(QStringLiteral("nowdate"), date_text_, true);
            DrawAnalogText();
            DrawAnalogClockDial();
        }
        DrawAnalogClock();
    } else if (clock_type_ == kDigitalClock) {
        DrawDigitalClock();
    } else if (clock_type_ == kPictureClock) {
        DrawPixmapClock();
    }
    // Every twelfth tick reports completion, so at 500 ms a tick that is about every 6 seconds of
    // running. The counter is raised before the test: ticks 1 to 11 pass, and tick 12 emits and
    // starts over.
    if (++tick_count_ > 11) {
        tick_count_ = 0;
        emit ComPlay(node_->id());
    }
#else
    // While a failure text is set the note replaces the clock; drawing resumes once RenderGlyphs
    // succeeds and empties it.
    if (!failure_.isEmpty()) {
        ShowFailure();
        return;
    }
    if (clock_type_ == kAnalogClock) {
        // The preview lays out and redraws everything each tick, so edits to colours, spacing or
        // shown lines appear within half a second without being handled in OnAttributeChanged.
        GetAngDisplayArea();
        DrawAnalogText();
        DrawAnalogClockDial();
        DrawAnalogClock();
    } else if (clock_type_ == kDigitalClock) {
        GetDigitalDisplayArea();
        DrawDigitalClock();
    } else if (clock_type_ == kPictureClock) {
        DrawPixmapClock();
    }
#endif
}

// Fills the caller's array with the line images and returns which lines are shown and how high
// they are. The prefix picks the attribute set, so "analog" reads analogDateDisplay and "digital"
// reads digitalDateDisplay. The node must not be null. The time line is tied to digital, as the
// analog clock tells the time with its hands.
ClockLineSet Vclockwidget::ComposeLines(bool digital, QImage pictures[kLineCount]) {
    ClockLineSet set;
    const QString p = digital ? QStringLiteral("digital") : QStringLiteral("analog");
    set.shown[kTopLine] = node_->GetAttributeToInt(p + QStringLiteral("TopTextDisplay")) == 1;
    set.shown[kDateLine] = node_->GetAttributeToInt(p + QStringLiteral("DateDisplay")) == 1;
    set.shown[kTimeLine] = digital && node_->GetAttributeToInt(p + QStringLiteral("TimeDisplay")) == 1;
    set.shown[kWeekLine] = node_->GetAttributeToInt(p + QStringLiteral("WeekDisplay")) == 1;
    set.shown[kLunarLine] = node_->GetAttributeToInt(p + QStringLiteral("LurnDisplay")) == 1;

    // Only what is shown is composed; the top text's height also places
    // the analog lines when it is hidden.
    pictures[kTopLine] = composer_->GetTopTextPixmap();
    if (set.shown[kDateLine])
        pictures[kDateLine] = composer_->GetDatePixmap();
    if (set.shown[kTimeLine])
        pictures[kTimeLine] = composer_->GetTimePixmap();
    if (set.shown[kWeekLine])
        pictures[kWeekLine] = composer_->GetWeeKPixmap();
    if (set.shown[kLunarLine])
        pictures[kLunarLine] = composer_->GetLunarPixmap();
    // A line that was not composed is a null image of height 0. The top line can have a height
    // even when shown is false, so a layout must look at both.
    for (int i = 0; i < kLineCount; ++i)
        set.height[i] = pictures[i].height();
    return set;
}

// Composes the images just for their heights and drops them; the result is the y positions in
// lines_. The digital layout writes to the same lines_, so the layout of the current clock type
// must be the last to run before drawing.
void Vclockwidget::GetAngDisplayArea() {
    if (!node_)
        return;
    QImage pictures[kLineCount];
    const ClockLineSet set = ComposeLines(false, pictures);
    AnalogLayout(height(), node_->GetAttributeToInt(QStringLiteral("analogSpace")),
                 node_->GetAttributeToInt(QStringLiteral("analogSwapArea")) == 1, set, &lines_);
}

void Vclockwidget::GetDigitalDisplayArea() {
    if (!node_)
        return;
    QImage pictures[kLineCount];
    const ClockLineSet set = ComposeLines(true, pictures);
    DigitalLayout(height(), node_->GetAttributeToInt(QStringLiteral("digitalSpace")),
                  node_->GetAttributeToInt(QStringLiteral("digitalSwapArea")) == 1, set, &lines_);
}

// Starts text_layer_ afresh, which also wipes any hour numerals on it. DrawAnalogClockDial has to
// follow to bring them back.
void Vclockwidget::DrawAnalogText() {
    if (!node_)
        return;
    QImage pictures[kLineCount];
    const ClockLineSet set = ComposeLines(false, pictures);
    text_layer_ = TransparentPixmap(width(), height());
    painter_.begin(&text_layer_);
    painter_.setOpacity(opacity_);
    for (ClockLine line : {kTopLine, kDateLine, kWeekLine, kLunarLine}) {
        // Lines are centred with integer division: in a widget 200 wide, an image 81 wide starts
        // at 100 - 40 = 60.
        if (set.shown[line] && !pictures[line].isNull())
            painter_.drawImage(width() / 2 - pictures[line].width() / 2, lines_.y[line], pictures[line]);
    }
    painter_.end();
}

// Draws the scale marks into dial_ and, for hour types 3 and 4, the numerals into text_layer_. Run
// it once per fresh text layer: with partial opacity, a second pass would blend the numerals over
// themselves and make them denser.
void Vclockwidget::DrawAnalogClockDial() {
    if (!node_)
        return;
    const int h = node_->GetAttributeToInt(QStringLiteral("hourScaleType"));
    const int m = node_->GetAttributeToInt(QStringLiteral("minuteScaleType"));
    dial_ = QPixmap();
    // The numerals must be done before painter_ is opened on dial_, because that method begins and
    // ends the same painter on another pixmap.
    if (h == 3 || h == 4)
        DrawAnalogHourNumberScale(h);

    const int s = DialSide();
    dial_ = TransparentPixmap(s, s);
    painter_.begin(&dial_);
    painter_.translate(s / 2, s / 2);
    painter_.setOpacity(opacity_);
    // Makes the dial 200 units wide whatever its pixel size, so the marks at radius 96 sit just
    // inside the edge. A side of 300 gives a factor of 1.5.
    const qreal k = qMin(dial_.width(), dial_.height()) / 200.0;
    painter_.scale(k, k);

    const QColor hour_color = ReturnQcolor(node_->GetAttributeToInt(QStringLiteral("hourScaleColor")));
    painter_.setPen(QPen(hour_color, 4));
    painter_.setBrush(hour_color);
    // The rotations add up: 12 steps of 30 degrees make a full turn, so the next loop starts
    // unrotated. Lines lie along the x axis and dots at the top, yet both land on the hour
    // positions, which are 30 degrees apart. Types 3 and 4 draw nothing here.
    for (int i = 0; i < 12; ++i) {
        painter_.rotate(30.0);
        if (h == 0)
            painter_.drawLine(88, 0, 96, 0);
        else if (h == 1)
            painter_.drawEllipse(-2, -96, 5, 5);
        else if (h == 2)
            painter_.drawRect(-2, -96, 5, 5);
    }
    if (h == 4) {
        // Hour ticks, skipping the quarters that carry numbers.
        for (int i = 1; i <= 12; ++i) {
            painter_.rotate(30.0);
            if (i % 3 != 0)
                painter_.drawLine(88, 0, 96, 0);
        }
    }

    const QColor minute_color = ReturnQcolor(node_->GetAttributeToInt(QStringLiteral("minuteScaleColor")));
    painter_.setPen(QPen(minute_color, 2));
    painter_.setBrush(minute_color);
    // Multiples of 5 are the hour positions and stay free for the hour marks, which leaves 48
    // minute marks. The start position is one of the hours, so the loop need not reach 60. The
    // rotation comes before the skip; otherwise all later marks would shift.
    for (int i = 1; i < 60; ++i) {
        painter_.rotate(6.0);
        if (i % 5 == 0)
            continue;
        if (m == 0)
            painter_.drawEllipse(-1, -96, 3, 3);
        else if (m == 1)
            painter_.drawRect(-1, -96, 3, 3);
        else if (m == 2)
            painter_.drawLine(92, 0, 96, 0);
    }
    painter_.end();
}

// Cuts the hour numerals out of a strip of ten equal cells, digits 0 to 9, and paints them on
// text_layer_ around the widget's centre. With an invalid image number or an unreadable strip it
// returns early and the dial has no numerals.
void Vclockwidget::DrawAnalogHourNumberScale(int type) {
    const QString image_no = node_->GetAttribute(QStringLiteral("ImageNo"));
    if (!IsValidImageNo(image_no))
        return;
    const QImage strip = ReadGlyph(image_dir_ + GlyphPrefix(kAnalogClock) +
                                   QString::number(image_no.toInt()) + QStringLiteral("_hourhandNumber.png"));
    if (strip.isNull())
        return;
    // A painter cannot begin on a null pixmap, so a layer is made if the text has not been drawn
    // yet.
    if (text_layer_.isNull())
        text_layer_ = TransparentPixmap(width(), height());
    // c is the width of one digit and b shifts a digit left by half of that to centre it. A strip
    // 200 wide gives c = 20 and b = -10.
    const int c = strip.width() / 10;
    const int sh = strip.height();
    const int b = -(strip.width() / 20);
    const int W = width();
    const int H = height();
    const int hw = W / 2;
    const int hh = H / 2;

    painter_.begin(&text_layer_);
    painter_.setOpacity(opacity_);
    painter_.translate(text_layer_.width() / 2, text_layer_.height() / 2);
    // Number n at (x, y): cells first .. first + count - 1 in one piece.
    auto number = [&](int first, int count, int x, int y) {
        painter_.drawImage(QPoint(x, y), strip, QRect(first * c, 0, c * count, sh));
    };
    // "10" and "11" are two separate cells: 1 then 0 or 1.
    auto two_cells = [&](int second, int x, int y) {
        painter_.drawImage(QPoint(x, y), strip, QRect(c, 0, c, sh));
        painter_.drawImage(QPoint(x + c, y), strip, QRect(second * c, 0, c, sh));
    };
    if (type == 4) {
        // The quarter numerals touch the widget's edges: 12 starts one digit left of centre at the
        // top, and 3 ends at the right edge.
        number(1, 2, -c, -H / 2);
        number(3, 1, W / 2 - c, -sh / 2);
        number(6, 1, b, H / 2 - sh);
        number(9, 1, -W / 2, -sh / 2);
    } else if (type == 3) {
        // The factors are the cosine and sine of 60 degrees, applied to half the width and half
        // the height, so the numerals follow an ellipse when the widget is not square. At 200 by
        // 200, ae and ak are 50 while ah and aj are 86; with c = 20 the 2 starts at x = 66 and
        // ends at 86.
        const int ae = qFloor(hw * 0.5);
        const int ah = qFloor(hh * 0.8660254037844386);
        const int aj = qFloor(hw * 0.8660254037844386);
        const int ak = qFloor(hh * 0.5);
        number(1, 1, b + ae, -sh / 2 - ah);
        number(2, 1, aj - c, -sh / 2 - ak);
        number(3, 1, W / 2 - c, -sh / 2);
        number(4, 1, aj - c, ak - sh / 2);
        number(5, 1, b + ae, ah - sh / 2);
        number(6, 1, b, H / 2 - sh);
        number(7, 1, b - ae, ah - sh / 2);
        number(8, 1, -aj, ak - sh / 2);
        number(9, 1, -W / 2, -sh / 2);
        two_cells(0, -aj, -sh / 2 - ak);
        two_cells(1, b - ae, -sh / 2 - ah);
        number(1, 2, -c, -H / 2);
    }
    painter_.end();
}

// Composes one frame from the cached layers and the current time fields. The node must not be
// null; DrawClockDisplayImage checks that before calling.
void Vclockwidget::DrawAnalogClock() {
    if (text_layer_.isNull())
        DrawAnalogText();
    if (dial_.isNull())
        DrawAnalogClockDial();

    const int W = width();
    const int H = height();
    // The hands go onto a copy, so the cached layer stays free of them and can serve the next
    // tick.
    scratch_ = text_layer_.copy();
    painter_.begin(&scratch_);
    // Drawn before setOpacity because both layers already carry the opacity; applying it again
    // would fade the dial twice. The dial is stretched to the whole widget, while the hands are
    // scaled by the shorter side.
    painter_.drawPixmap(QRect(0, 0, W, H), dial_);
    painter_.translate(W / 2, H / 2);
    painter_.setOpacity(opacity_);
    const qreal k = qMin(W, H) / 200.0;
    painter_.scale(k, k);
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setPen(Qt::NoPen);

    const auto hand = [&](const char* color_key, qreal angle, const QPoint* points) {
        painter_.setBrush(ReturnQcolor(node_->GetAttributeToInt(QLatin1String(color_key))));
        // Save and restore undo each rotation, so the angles of the hands do not add up.
        painter_.save();
        painter_.rotate(angle);
        painter_.drawConvexPolygon(points, 3);
        painter_.restore();
    };
    // The hour hand moves on with the minutes: 15:30 gives 15.5 * 30 = 465 degrees, the same
    // direction as 105, halfway between 3 and 4. The 24-hour value needs no reduction, as a full
    // turn changes nothing.
    hand("hourHandColor", (hour_ + minute_ / 60.0) * 30.0, hourHand);
    hand("minuteHandColor", (minute_ + second_ / 60.0) * 6.0, minuteHand);
    hand("secondHandColor", second_ * 6.0, secondHand);
    painter_.end();
    setPixmap(scratch_);
}

// Composes the lines anew on each call. The stacked form takes its y positions from lines_, so
// GetDigitalDisplayArea must have run before it; the row form gets its places from
// DigitalRowLayout instead.
void Vclockwidget::DrawDigitalClock() {
    QImage pictures[kLineCount];
    const ClockLineSet set = ComposeLines(true, pictures);
    const int space = node_->GetAttributeToInt(QStringLiteral("digitalSpace"));
    const bool swap = node_->GetAttributeToInt(QStringLiteral("digitalSwapArea")) == 1;

    scratch_ = TransparentPixmap(width(), height());
    painter_.begin(&scratch_);
    painter_.setOpacity(opacity_);
    if (node_->GetAttributeToInt(QStringLiteral("digitalDisplayType")) != 0) {
        int widths[kLineCount];
        for (int i = 0; i < kLineCount; ++i)
            widths[i] = pictures[i].width();
        for (const RowPlace& place : DigitalRowLayout(size(), space, swap, set, widths))
            painter_.drawImage(place.x, place.y, pictures[place.line]);
    } else {
        for (ClockLine line : {kTopLine, kDateLine, kTimeLine, kWeekLine, kLunarLine}) {
            if (set.shown[line] && !pictures[line].isNull())
                painter_.drawImage(width() / 2 - pictures[line].width() / 2, lines_.y[line], pictures[line]);
        }
    }
    painter_.end();
    setPixmap(scratch_);
}

// Loads the hand images and the background for the picture clock. The background is scaled once
// here to save work on each tick, so this must run again when the size or PixmapIndex changes. A
// missing background leaves an empty brush, and the area behind the hands stays transparent.
void Vclockwidget::InitClockTypePixmap() {
    hour_image_ = ReadClockPicture(QStringLiteral("clockimages/hour.png"));
    minute_image_ = ReadClockPicture(QStringLiteral("clockimages/minute.png"));
    second_image_ = ReadClockPicture(QStringLiteral("clockimages/second.png"));
    center_image_ = ReadClockPicture(QStringLiteral("clockimages/center.png"));
    const int index = node_ ? node_->GetAttributeToInt(QStringLiteral("PixmapIndex")) : 0;
    const QImage background = ReadClockPicture(QStringLiteral("clockBackground/style%1.png").arg(index));
    const int s = DialSide();
    background_ = background.isNull()
                      ? QImage()
                      : background.scaled(s, s, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    background_brush_ = background_.isNull() ? QBrush() : QBrush(background_);
}

void Vclockwidget::DrawPixmapClock() {
    const int s = DialSide();
    scratch_ = TransparentPixmap(s, s);
    painter_.begin(&scratch_);
    painter_.setOpacity(opacity_);
    // A texture brush tiles from the painter's origin. Filling before the translate and scale
    // makes the image, already s by s, cover the square exactly once; later it would be shifted
    // and resized.
    painter_.fillRect(QRect(0, 0, s, s), background_brush_);
    painter_.translate(s / 2, s / 2);
    const qreal k = s / 200.0;
    painter_.scale(k, k);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);

    painter_.save();
    painter_.rotate((hour_ + minute_ / 60.0) * 30.0);
    // The rectangles are in the 200-unit space with the pivot at (0, 0): this one runs from y =
    // -56 to 4, so the hand reaches slightly past the centre. The images must point up.
    painter_.drawImage(QRect(-9, -56, 15, 60), hour_image_);
    painter_.restore();
    painter_.save();
    painter_.rotate((minute_ + second_ / 60.0) * 6.0);
    painter_.drawImage(QRect(-5, -68, 13, 68), minute_image_);
    painter_.restore();
    painter_.save();
    painter_.rotate(second_ * 6.0);
    painter_.drawImage(QRect(-4, -85, 7, 85), second_image_);
    painter_.restore();
    // Painted last so that it covers the ends of the hands at the pivot.
    painter_.drawImage(QRect(-11, -11, 22, 22), center_image_);
    painter_.end();
    setPixmap(scratch_);
}

#ifdef VL_CLOCK_DEVICE

void Vclockwidget::StartPaint() { tick_timer_->start(500); }

void Vclockwidget::EndPaint() { tick_timer_->stop(); }

// Works as a toggle on the timer's state: one Pause signal stops the ticks and the next starts
// them again.
void Vclockwidget::PausePlay() {
    if (tick_timer_->isActive())
        tick_timer_->stop();
    else
        tick_timer_->start(500);
}

#else

// An empty failure_ means success, and that is what the tick tests. The tooltip is set either way,
// so an old message goes away after a successful run.
void Vclockwidget::RenderGlyphs() {
    const bool drawn = DrwClockIMage::instance()->RenderImages(node_);
    failure_ = drawn ? QString() : DrwClockIMage::instance()->failure();
    setToolTip(failure_);
}

void Vclockwidget::ShowFailure() {
    // Nothing to draw the clock from: the area says why instead.
    QPixmap note = TransparentPixmap(width(), height());
    QPainter painter(&note);
    painter.fillRect(note.rect(), QColor(255, 255, 255, 200));
    painter.setPen(Qt::red);
    QFont font = painter.font();
    // A sixth of the height, held between 7 and 12 pixels: a height of 60 gives 10, a height of 30
    // gives 7.
    font.setPixelSize(qBound(7, height() / 6, 12));
    painter.setFont(font);
    painter.drawText(note.rect().adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap, failure_);
    painter.end();
    setPixmap(note);
}

void Vclockwidget::ResetSize() { geometry_->Follow(); }

void Vclockwidget::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // The geometry helper is made late in the constructor, so a resize before that has to be
    // ignored.
    if (!node_ || !geometry_)
        return;
    geometry_->Resized();
    // The background was scaled to the old size and must be loaded again. The other clock types
    // adapt at the next tick.
    if (clock_type_ == kPictureClock)
        InitClockTypePixmap();
}

void Vclockwidget::moveEvent(QMoveEvent* event) {
    QLabel::moveEvent(event);
    if (geometry_)
        geometry_->Moved();
}

// Handles the attributes whose results are kept between ticks, such as glyphs, opacity and loaded
// pictures. Others need no branch because the tick reads them itself.
void Vclockwidget::OnAttributeChanged(const QString& attribute) {
    if (!node_)
        return;
    // Each start(10) restarts the single-shot timer, so a burst of changes, such as x, y, width
    // and height together, can end in one ResetSize.
    if (geometry_->TakeChange(attribute, [this] { resize_timer_->start(10); }) !=
        Vl::Area::PreviewGeometry::kOther)
        return;
    if (attribute == QLatin1String("drawSource")) {
        RenderGlyphs();
        composer_->InitParameters(node_);
        InitParameters();
        GetAngDisplayArea();
    } else if (attribute == QLatin1String("ClockType") || attribute == QLatin1String("timeZone") ||
               attribute == QLatin1String("transparency")) {
        clock_type_ = node_->GetAttributeToInt(QStringLiteral("ClockType"));
        if (attribute == QLatin1String("timeZone"))
            composer_->InitParameters(node_);
        ReadOpacity();
        // The pictures are loaded just for the picture type, so switching to it must load them
        // before the next tick draws.
        if (attribute == QLatin1String("ClockType") && clock_type_ == kPictureClock)
            InitClockTypePixmap();
    } else if (attribute == QLatin1String("PixmapIndex")) {
        if (clock_type_ == kPictureClock)
            InitClockTypePixmap();
    } else if (attribute == QLatin1String("analogWeekType") ||
               attribute == QLatin1String("digitalWeekType")) {
        RenderGlyphs();
        composer_->InitParameters(node_);
    }
}

#endif

}  // namespace Clockzone
}  // namespace Vl

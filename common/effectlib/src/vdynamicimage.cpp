/*
 * Draws the frames of a picture's entrance over an optional earlier picture. Init and set_effect
 * prepare what the frames share: the picture as ARGB32, a brush that tiles it, the frame pixmap
 * and the frame count. GetFrame then takes an index, lays down the old picture, lets Dispatch call
 * the routine for the current effect, and scales the result by the alpha. The routines carry no
 * progress from frame to frame, so indices may come in any order. Init must come before the first
 * GetFrame, because the frame pixmap does not exist until then.
 */
#include "vdynamicimage.h"

#include "vpoolimage.h"

#include <QBrush>
#include <QPainter>
#include <QPolygon>
#include <QTime>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Vl {

namespace {

// Indices far beyond any frame count draw the same as these bounds (the
// parity is kept for the flicker), and no sum of them overflows.
constexpr int kFarIndex = 1 << 20;

// kFarIndex is even, so adding or subtracting the low bit keeps odd indices odd: 2000001 becomes
// 1048577 and -2000001 becomes -1048577.
int BoundIndex(int i) {
    if (i > kFarIndex)
        return kFarIndex + (i & 1);
    if (i < -kFarIndex)
        return -kFarIndex - (i & 1);
    return i;
}

using Routine = void (VDynamicImage::*)();

}  // namespace

VDynamicImage::VDynamicImage() : src_image_(new QImage), painter_(new QPainter), transform_(new QTransform) {}

VDynamicImage::~VDynamicImage() {
    delete frame_;
    delete brush_;
    delete dst_image_;
    delete painter_;
    delete src_image_;
    delete transform_;
}

// Replaces the picture first and then lets set_effect rebuild what is derived from it: the brush,
// the default frame size and the count are read from src_image_.
int VDynamicImage::Init(QImage& picture, VEffect effect, QSize size) {
    *src_image_ = Converted(picture, QImage::Format_ARGB32);
    return set_effect(effect, size);
}

// Rebuilds the frame, the brush and the count but keeps the picture, so effects can change without
// another Init. A reference that GetFrame returned earlier is dead after this call, because the
// frame is deleted. The loop goes round again after EN_Random, with the effect that was drawn.
int VDynamicImage::set_effect(VEffect effect, QSize size) {
    for (;;) {
        effect_ = effect;
        delete frame_;
        delete brush_;
        // QSize() and (0, 0) both mean "as large as the picture".
        const bool given = size.width() > 0 || size.height() > 0;
        // One positive side is enough for the size to count as given. If the other side is 0, the
        // pixmap is null and GetFrame returns it unpainted.
        frame_ = new QPixmap(given ? size : src_image_->size());
        frame_->fill(Qt::transparent);
        // A texture brush tiles from the painter's origin, not from the corner of the filled
        // rectangle. The covers rely on this to show the picture in place, and the moves shift the
        // origin to shift the picture.
        brush_ = new QBrush(*src_image_);
        if (effect_ != EN_Random)
            break;
        // A random choice: the effects that are not real entrances (none,
        // at once, the clear-only and the strips) fall back to moving left,
        // so that one comes up more often than the others.
        std::srand(unsigned(QTime::currentTime().msec()));
        int drawn = std::rand() % kEffectCount;
        if (drawn <= EN_Immediately || drawn >= EN_DontClearScreen)
            drawn = EN_MoveLeft;
        effect = VEffect(drawn);
    }
    // The stretches assign their scaled picture through dst_image_, so the object has to exist
    // before the first such frame is drawn.
    if (effect_ == EN_HorizontalInterweave || (effect_ >= EN_GradualChange && effect_ <= EN_Overturn))
        NewDstImage();
    // An unknown effect yields 0; at least 1 keeps the count usable as a divisor.
    count_ = std::max(FrameCount(), 1);
    return count_;
}

void VDynamicImage::NewDstImage() {
    delete dst_image_;
    dst_image_ = new QImage(src_image_->size(), src_image_->format());
}

// Gives the index at which an effect is complete; for the entrances that frame shows the whole
// picture. Lower-case sizes are the picture's, upper-case ones the frame's, which set_effect must
// have made before.
int VDynamicImage::FrameCount() const {
    const int w = src_image_->width(), h = src_image_->height();
    const int W = frame_->width(), H = frame_->height();
    switch (effect_) {
    case EN_Immediately:
    case EN_DontClearScreen:
    case EN_ImmediatelyClear:
        return 2;
    case EN_MoveLeft:
    case EN_MoveRight:
    case EN_CoverLeft:
    case EN_CoverRight:
    case EN_HorizontalInterweave:
    case EN_PullingRight:
    case EN_PullingLeft:
        return w;
    case EN_MoveUp:
    case EN_MoveDown:
    case EN_CoverUp:
    case EN_CoverDown:
    case EN_PullingUpward:
    case EN_PullingDownward:
    case EN_MovieUp:
    case EN_FocusLeftTop:
    case EN_Overturn:
        return h;
    case EN_CloseFromMiddle:
    case EN_OpenFromMiddle:
        // The extra step covers the odd column. With w = 41 the count is 21: at 20 AroundExpand
        // fills columns 0 to 39, at 21 also column 40.
        return w / 2 + 1;
    case EN_UpDownClose:
    case EN_UpDownOpen:
        return h / 2 + 1;
    case EN_TopLeftCover:
    case EN_TopRightCover:
    case EN_BottomRightCover:
    case EN_BottomLeftCover:
        // The corner triangles have legs as long as the index and cover the opposite corner at w +
        // h, which is at most twice the longer side.
        return 2 * std::max(w, h);
    case EN_VerticalBlinds:
    case EN_HorizontalBlinds:
        return 8;
    case EN_FanShapedOpen:
    case EN_FanShapedClose:
        return h + w / 2 + 1;
    case EN_RoundOpen:
        return 180;
    case EN_ClockwiseCover:
    case EN_AnticlockwiseCover:
        return w + h;
    case EN_RollDown:
    case EN_RollUp:
        // Band k starts at index k + 1 and is full at k + 8. With h = 20 the last band is k = 2,
        // full at 10, and (20 + 8) / 8 + 7 = 10.
        return (h + 8) / 8 + 7;
    case EN_RollRight:
    case EN_RollLeft:
        return (w + 8) / 8 + 7;
    case EN_HorizontalCheckerboard:
    case EN_VerticalCheckerboard:
        return 17;
    case EN_Flicker:
        // Even, because Flicker shows the picture at even indices and the last frame has to show
        // it.
        return 6;
    case EN_GradualChange:
        return 64;
    case EN_ContinuousMoveLeft:
    case EN_ContinuousMoveRight:
        return w + W;
    case EN_ContinuousMoveUp:
        return h + H;
    default:
        return 0;
    }
}

// Draws frame i from scratch into the shared pixmap and returns that pixmap, so the next call
// overwrites what an earlier reference shows. Indices out of range are accepted; what they draw is
// up to the routine.
QPixmap& VDynamicImage::GetFrame(int i) {
    index_ = BoundIndex(i);
    frame_->fill(Qt::transparent);
    if (frame_->isNull() || !painter_->begin(frame_))
        return *frame_;
    painter_->setPen(Qt::NoPen);
    // Source replaces what lies below instead of blending with it. Flicker and ImmediatelyClear
    // need this to erase the old picture with a transparent fill.
    painter_->setCompositionMode(QPainter::CompositionMode_Source);
    if (!last_time_.isNull())
        painter_->drawPixmap(0, 0, last_time_);
    if (!src_image_->isNull())
        Dispatch();
    // The routines may leave a translation or an opacity behind; the
    // opacity below covers the whole frame as it is.
    painter_->resetTransform();
    painter_->setOpacity(1);
    // DestinationIn multiplies what is already in the frame by the alpha of the fill: at alpha 0.5
    // the fill has int(127.5) = 127, and an opaque pixel ends at 127.
    painter_->setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter_->fillRect(QRect(0, 0, frame_->width(), frame_->height()),
                       QColor(0, 0, 0, std::clamp(int(255 * alpha_), 0, 255)));
    painter_->end();
    return *frame_;
}

// Applies from the next GetFrame on. A picture already kept by set_last_time_pixmap is not scaled
// again here, so its alpha has to be set before that call.
void VDynamicImage::set_alpha(Alpha alpha) { alpha_ = alpha; }

// Keeps the picture to draw under the coming frames, scaled by the current alpha; a null picture
// removes it. GetFrame scales the finished frame again, so with alpha 0.5 throughout an opaque old
// pixel is kept at 127 and shown at 63.
void VDynamicImage::set_last_time_pixmap(QPixmap& picture) {
    last_time_ = picture;
    const int a = std::clamp(int(255 * alpha_), 0, 255);
    if (last_time_.isNull() || a == 255)
        return;
    if (!last_time_.hasAlphaChannel())
        last_time_ = QPixmap::fromImage(Converted(last_time_.toImage(), QImage::Format_ARGB32_Premultiplied));
    // Painting detaches last_time_ from the caller's pixmap, which shares its data until then, so
    // the caller's picture stays as it was.
    QPainter painter(&last_time_);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(QRect(0, 0, last_time_.width(), last_time_.height()), QColor(0, 0, 0, a));
}

// Calls the routine for effect_ on the painter that GetFrame has begun. The row number is the
// effect's number, so the order of the rows must follow the values of VEffect.
void VDynamicImage::Dispatch() {
    static const Routine routines[kEffectCount] = {
        nullptr,
        &VDynamicImage::Immediately,
        &VDynamicImage::MoveLeft,
        &VDynamicImage::MoveRight,
        &VDynamicImage::MoveUp,
        &VDynamicImage::MoveDown,
        &VDynamicImage::CoverLeft,
        &VDynamicImage::CoverRight,
        &VDynamicImage::CoverUp,
        &VDynamicImage::CoverDown,
        &VDynamicImage::AboutClose,
        &VDynamicImage::AroundExpand,
        &VDynamicImage::UpperLowerClose,
        &VDynamicImage::UpperLowerExpand,
        &VDynamicImage::TopRightPage,
        &VDynamicImage::TopLeftPage,
        &VDynamicImage::BottomLeftPage,
        &VDynamicImage::BottomRightPage,
        &VDynamicImage::VShutter,
        &VDynamicImage::HShutter,
        &VDynamicImage::SectorOpen,
        &VDynamicImage::SectorClose,
        &VDynamicImage::RoundOpen,
        &VDynamicImage::CoverClockwise,
        &VDynamicImage::CoverCounterclockwise,
        &VDynamicImage::HInterspersed,
        &VDynamicImage::UpShutter,
        &VDynamicImage::DownShutter,
        &VDynamicImage::LeftShutter,
        &VDynamicImage::RightShutter,
        &VDynamicImage::HFrameOpen,
        &VDynamicImage::VFrameClose,
        &VDynamicImage::Flicker,
        &VDynamicImage::GradualChange,
        &VDynamicImage::TensileUp,
        &VDynamicImage::TensileDown,
        &VDynamicImage::TensileLeft,
        &VDynamicImage::TensileRight,
        &VDynamicImage::MovieUp,
        &VDynamicImage::FocusLeftTop,
        &VDynamicImage::VacatedTurn,
        &VDynamicImage::Immediately,
        &VDynamicImage::ImmediatelyClear,
        &VDynamicImage::ContinuousMoveLeft,
        &VDynamicImage::ContinuousMoveRight,
        &VDynamicImage::MoveUp,
    };
    // Checked before the call because the effect may be a number outside the table. Nothing is
    // drawn then, and the frame keeps the old picture.
    if (effect_ < 0 || effect_ >= kEffectCount || !routines[effect_])
        return;
    (this->*routines[effect_])();
}

// Turns a negative width or height into the same area measured from its other edge: x = 10 with
// width -3 becomes x = 7 with width 3. Indices below 0 or past the end produce such sizes.
void VDynamicImage::FillRect(const QBrush& brush, int x, int y, int width, int height) {
    if (width < 0) {
        x += width;
        width = -width;
    }
    if (height < 0) {
        y += height;
        height = -height;
    }
    painter_->fillRect(QRect(x, y, width, height), brush);
}

// drawPolygon takes the painter's own brush, unlike fillRect, so it is set here. There is no
// outline because GetFrame turned the pen off.
void VDynamicImage::FillPolygon(const QPolygon& polygon) {
    painter_->setBrush(*brush_);
    painter_->drawPolygon(polygon, Qt::OddEvenFill);
}

void VDynamicImage::FillWhole() { FillRect(*brush_, 0, 0, frame_->width(), frame_->height()); }

// Moves: the new picture slides in and pushes the old one out the other side.

void VDynamicImage::MoveLeft() {
    // With W = 40 and i = 10 the origin moves to column 30, where the picture's column 0 then
    // lies. The old picture's column 10 ends up at the left edge.
    const int i = index_, W = frame_->width(), H = frame_->height();
    transform_->translate(W - i, 0);
    painter_->setWorldTransform(*transform_, true);
    FillRect(*brush_, 0, 0, i, H);
    // transform_ outlives the frame, so the shift is taken back here; otherwise the shifts of
    // successive frames would add up.
    transform_->translate(i - W, 0);
    if (last_time_.isNull())
        return;
    painter_->translate(-W, 0);
    FillRect(QBrush(last_time_), i, 0, W - i, H);
    painter_->translate(W, 0);
}

void VDynamicImage::MoveRight() {
    const int i = index_, W = frame_->width(), H = frame_->height();
    transform_->translate(i - W, 0);
    painter_->setWorldTransform(*transform_, true);
    FillRect(*brush_, 0, 0, src_image_->width(), src_image_->height());
    transform_->translate(W - i, 0);
    if (last_time_.isNull())
        return;
    // The origin is now at i, just right of the part the new picture has taken.
    painter_->translate(W, 0);
    FillRect(QBrush(last_time_), 0, 0, W - i, H);
    painter_->translate(-W, 0);
}

void VDynamicImage::MoveUp() {
    const int i = index_, W = frame_->width(), H = frame_->height();
    transform_->translate(0, H - i);
    painter_->setWorldTransform(*transform_, true);
    FillRect(*brush_, 0, 0, src_image_->width(), src_image_->height());
    transform_->translate(0, i - H);
    if (last_time_.isNull())
        return;
    painter_->translate(0, -H);
    // Once i is greater than H the height is negative. With H = 30 and i = 45 FillRect makes it
    // rows 30 to 44, which the origin at -45 puts above the frame.
    FillRect(QBrush(last_time_), 0, i, W, H - i);
    painter_->translate(0, H);
}

void VDynamicImage::MoveDown() {
    const int i = index_, W = frame_->width(), H = frame_->height();
    const int h = src_image_->height();
    // With h = 20 and i = 5 the origin is at -15, so the picture's rows 15 to 19 fill the frame's
    // first five rows.
    transform_->translate(0, i - h);
    painter_->setWorldTransform(*transform_, true);
    FillRect(*brush_, 0, 0, src_image_->width(), h);
    transform_->translate(0, h - i);
    if (last_time_.isNull())
        return;
    painter_->translate(0, H);
    FillRect(QBrush(last_time_), 0, 0, W, H - i);
    painter_->translate(0, -H);
}

// Covers and wipes: the new picture appears in place over the old one.

void VDynamicImage::Immediately() { painter_->drawImage(0, 0, *src_image_); }

void VDynamicImage::CoverLeft() {
    // The filled area grows from the right edge while the brush stays at the origin, so the
    // picture is uncovered in place and does not slide.
    const int w = src_image_->width();
    FillRect(*brush_, w - index_, 0, index_, src_image_->height());
}

void VDynamicImage::CoverRight() { FillRect(*brush_, 0, 0, index_, src_image_->height()); }

void VDynamicImage::CoverUp() {
    const int h = src_image_->height();
    FillRect(*brush_, 0, h - index_, src_image_->width(), index_);
}

void VDynamicImage::CoverDown() { FillRect(*brush_, 0, 0, src_image_->width(), index_); }

void VDynamicImage::AboutClose() {
    const int i = index_, w = src_image_->width(), h = src_image_->height();
    FillRect(*brush_, 0, 0, i, h);
    FillRect(*brush_, w - i, 0, i, h);
}

void VDynamicImage::AroundExpand() {
    const int i = index_, w = src_image_->width();
    FillRect(*brush_, w / 2 - i, 0, 2 * i, src_image_->height());
}

void VDynamicImage::UpperLowerClose() {
    const int i = index_, w = src_image_->width(), h = src_image_->height();
    FillRect(*brush_, 0, 0, w, i);
    FillRect(*brush_, 0, h - i, w, i);
}

void VDynamicImage::UpperLowerExpand() {
    const int i = index_, h = src_image_->height();
    FillRect(*brush_, 0, h / 2 - i, src_image_->width(), 2 * i);
}

void VDynamicImage::TopRightPage() {
    const int i = index_;
    FillPolygon(QPolygon({QPoint(0, 0), QPoint(i, 0), QPoint(0, i)}));
}

void VDynamicImage::TopLeftPage() {
    // This triangle starts in the top right corner, the next one in the bottom right and the last
    // one in the bottom left.
    const int i = index_, w = src_image_->width();
    FillPolygon(QPolygon({QPoint(w - i, 0), QPoint(w, 0), QPoint(w, i)}));
}

void VDynamicImage::BottomLeftPage() {
    const int i = index_, w = src_image_->width(), h = src_image_->height();
    FillPolygon(QPolygon({QPoint(w, h - i), QPoint(w, h), QPoint(w - i, h)}));
}

void VDynamicImage::BottomRightPage() {
    const int i = index_, h = src_image_->height();
    FillPolygon(QPolygon({QPoint(0, h - i), QPoint(0, h), QPoint(i, h)}));
}

// Blinds, rolls and checkerboards: many bands that grow together.

void VDynamicImage::VShutter() {
    for (int x = 0; x < src_image_->width(); x += 8)
        FillRect(*brush_, x, 0, index_, frame_->height());
}

void VDynamicImage::HShutter() {
    for (int y = 0; y < src_image_->height(); y += 8)
        FillRect(*brush_, 0, y, frame_->width(), index_);
}

// Each band of 8 starts one frame after its neighbour. Bands past the
// frame's far edge would draw nothing, so the loops stop there.
void VDynamicImage::UpShutter() {
    for (int k = 0; 8 * k < frame_->height(); ++k) {
        // Band k has index_ - k rows, up to 8: at index 5 the first three bands have 5, 4 and 3. A
        // band with none ends the loop, as those after it start later still.
        const int a = std::min(8, index_ - k);
        if (a <= 0)
            break;
        FillRect(*brush_, 0, 8 * k, frame_->width(), a);
    }
}

void VDynamicImage::DownShutter() {
    // The bands are counted from the bottom edge upwards. With a height of 20, e takes 20, 12, 4
    // and -4; a band that ends at or above row 0 lies outside the frame.
    for (int k = 0, e = src_image_->height(); e >= -7; ++k, e -= 8) {
        const int a = std::min(8, index_ - k);
        if (a <= 0)
            break;
        FillRect(*brush_, 0, e - a, frame_->width(), a);
    }
}

void VDynamicImage::LeftShutter() {
    for (int k = 0; 8 * k < frame_->width(); ++k) {
        const int a = std::min(8, index_ - k);
        if (a <= 0)
            break;
        FillRect(*brush_, 8 * k, 0, a, frame_->height());
    }
}

void VDynamicImage::RightShutter() {
    for (int k = 0, e = src_image_->width(); e >= -7; ++k, e -= 8) {
        const int a = std::min(8, index_ - k);
        if (a <= 0)
            break;
        FillRect(*brush_, e - a, 0, a, frame_->height());
    }
}

void VDynamicImage::HFrameOpen() {
    const int w = src_image_->width(), h = src_image_->height();
    // The first eight rows of each 16 start their tiles at column 0, the other eight at column -8,
    // which makes the chequered pattern. The gaps close at index 16.
    for (int x = 0; x < w; x += 16)
        for (int y = 0; y < h; y += 16)
            FillRect(*brush_, x, y, index_, 8);
    for (int x = -8; x < w; x += 16)
        for (int y = 8; y < h; y += 16)
            FillRect(*brush_, x, y, index_, 8);
}

void VDynamicImage::VFrameClose() {
    const int w = src_image_->width(), h = src_image_->height();
    for (int x = 0; x < w; x += 16)
        for (int y = 0; y < h; y += 16)
            FillRect(*brush_, x, y, 8, index_);
    for (int x = 8; x < w; x += 16)
        for (int y = -8; y < h; y += 16)
            FillRect(*brush_, x, y, 8, index_);
}

void VDynamicImage::HInterspersed() {
    const int i = index_, w = src_image_->width(), h = src_image_->height(), W = frame_->width();
    // Even rows come in from the left, odd rows from the right.
    for (int parity = 0; parity < 2; ++parity) {
        painter_->save();
        // With w = 40 and i = 10, even rows show picture columns 30 to 39 at the left edge and odd
        // rows show columns 0 to 9 from column 30 on. Both shifts reach 0 at i = w.
        painter_->translate(parity ? w - i : i - w, 0);
        for (int y = parity; y < h; y += 2)
            FillRect(*brush_, 0, y, W, 1);
        painter_->restore();
    }
}

// Sweeps: antialiased polygons and a pie around the middle.

void VDynamicImage::SectorOpen() {
    // The fan stands on the bottom middle. Up to c its edges move outwards along the top, then
    // down the sides: for 40 x 20 and i = 30 they are at row 10. Past count_ nothing is drawn.
    const int i = index_, w = src_image_->width(), h = src_image_->height(), c = w / 2;
    painter_->setRenderHint(QPainter::Antialiasing);
    if (i <= c)
        FillPolygon(QPolygon({QPoint(c, h), QPoint(c - i, 0), QPoint(c + i, 0)}));
    else if (i <= count_)
        FillPolygon(QPolygon({QPoint(c, h), QPoint(0, i - c), QPoint(0, 0), QPoint(w, 0), QPoint(w, i - c)}));
}

void VDynamicImage::SectorClose() {
    const int i = index_, w = src_image_->width(), h = src_image_->height(), c = w / 2;
    painter_->setRenderHint(QPainter::Antialiasing);
    if (i > count_)
        return;
    // The two halves meet on a slant; the last frame is whole, not two
    // halves with a seam.
    if (i == count_) {
        FillWhole();
    } else if (i <= h) {
        FillPolygon(QPolygon({QPoint(c, h), QPoint(0, h), QPoint(0, h - i)}));
        FillPolygon(QPolygon({QPoint(c, h), QPoint(w, h), QPoint(w, h - i)}));
    } else {
        // For 40 x 20 and i = 30 the two wings reach columns 10 and 30 on the top edge and leave a
        // wedge open between them.
        FillPolygon(QPolygon({QPoint(c, h), QPoint(0, h), QPoint(0, 0), QPoint(i - h, 0)}));
        FillPolygon(QPolygon({QPoint(c, h), QPoint(w, h), QPoint(w, 0), QPoint(w + h - i, 0)}));
    }
}

void VDynamicImage::RoundOpen() {
    const int W = frame_->width(), H = frame_->height();
    // Past half a turn each way the pie is a whole circle.
    const int i = std::clamp(index_, -180, 180);
    // Takes the full H where the distance to a corner has H / 2, to put the pie's round edge
    // outside the frame: at 410 x 110 r is 232 and a corner is about 212 away.
    const int r = int(std::sqrt(double(W / 2) * (W / 2) + double(H) * H));
    painter_->setRenderHint(QPainter::Antialiasing);
    painter_->setBrush(*brush_);
    // drawPie counts sixteenths of a degree, anticlockwise from three o'clock. At i = 37 it starts
    // at 127 degrees and sweeps 74 clockwise to 53, evenly about the top.
    painter_->drawPie(QRect(W / 2 - r, H / 2 - r, 2 * r, 2 * r), (90 + i) * 16, -2 * i * 16);
}

void VDynamicImage::CoverClockwise() {
    // Two hands turn about the centre, one from the top middle and one from the bottom middle,
    // half a turn each. The index measures their way along the border: c columns, then h rows,
    // then the rest of the width.
    const int i = index_, w = src_image_->width(), h = src_image_->height(), c = w / 2;
    const QPoint centre(c, h / 2);
    painter_->setRenderHint(QPainter::Antialiasing);
    if (i == count_) {
        FillWhole();
    } else if (i <= c) {
        FillPolygon(QPolygon({QPoint(c, 0), QPoint(c + i, 0), centre}));
        FillPolygon(QPolygon({centre, QPoint(c, h), QPoint(c - i, h)}));
    } else if (i <= c + h) {
        FillPolygon(QPolygon({QPoint(c, 0), QPoint(w, 0), QPoint(w, i - c), centre}));
        FillPolygon(QPolygon({centre, QPoint(c, h), QPoint(0, h), QPoint(0, h + c - i)}));
    } else {
        // For 40 x 20 and i = 50 the first hand has come back along the bottom to column 30 and
        // the second along the top to column 10.
        FillPolygon(QPolygon({QPoint(c, 0), QPoint(w, 0), QPoint(w, h), QPoint(w + c + h - i, h), centre}));
        FillPolygon(QPolygon({centre, QPoint(c, h), QPoint(0, h), QPoint(0, 0), QPoint(i - h - c, 0)}));
    }
}

void VDynamicImage::CoverCounterclockwise() {
    // CoverClockwise mirrored left to right, with the same three stages.
    const int i = index_, w = src_image_->width(), h = src_image_->height(), c = w / 2;
    const QPoint centre(c, h / 2);
    painter_->setRenderHint(QPainter::Antialiasing);
    if (i == count_) {
        FillWhole();
    } else if (i <= c) {
        FillPolygon(QPolygon({QPoint(c, 0), QPoint(c - i, 0), centre}));
        FillPolygon(QPolygon({centre, QPoint(c, h), QPoint(c + i, h)}));
    } else if (i <= c + h) {
        FillPolygon(QPolygon({QPoint(c, 0), QPoint(0, 0), QPoint(0, i - c), centre}));
        FillPolygon(QPolygon({centre, QPoint(c, h), QPoint(w, h), QPoint(w, h + c - i)}));
    } else {
        FillPolygon(QPolygon({QPoint(c, 0), QPoint(0, 0), QPoint(0, h), QPoint(i - c - h, h), centre}));
        FillPolygon(QPolygon({centre, QPoint(c, h), QPoint(w, h), QPoint(w, 0), QPoint(w + c + h - i, 0)}));
    }
}

// Blinks and fades.

void VDynamicImage::Flicker() {
    // The low bit also tells odd from even for negative indices. Odd frames are empty, as the fill
    // removes the old picture too.
    if (index_ & 1)
        FillRect(QBrush(Qt::transparent), 0, 0, frame_->width(), frame_->height());
    else
        painter_->drawImage(0, 0, *src_image_);
}

void VDynamicImage::GradualChange() {
    // With the source composition, the opacity weighs the picture against
    // what is under it.
    painter_->setOpacity(double(index_) / count_);
    // At index 16 of 64 the result is a quarter new picture and three quarters old.
    painter_->drawImage(0, 0, *src_image_);
}

void VDynamicImage::ImmediatelyClear() {
    FillRect(QBrush(Qt::transparent), 0, 0, frame_->width(), frame_->height());
}

// Stretches: the picture is scaled afresh for every frame.

void VDynamicImage::TensileUp() {
    // Squeezes the whole picture into the lowest i rows. An index of 0 asks for an empty size,
    // which gives a null image and draws nothing.
    const int i = index_, w = src_image_->width(), h = src_image_->height();
    *dst_image_ = SmoothScaled(*src_image_, QSize(w, i));
    painter_->drawImage(0, h - i, *dst_image_);
}

void VDynamicImage::TensileDown() {
    const int i = index_, w = src_image_->width();
    *dst_image_ = SmoothScaled(*src_image_, QSize(w, i));
    if (!dst_image_->isNull())
        FillRect(QBrush(*dst_image_), 0, 0, w, i);
}

void VDynamicImage::TensileLeft() {
    *dst_image_ = SmoothScaled(*src_image_, QSize(index_, src_image_->height()));
    painter_->drawImage(0, 0, *dst_image_);
}

void VDynamicImage::TensileRight() {
    const int i = index_, w = src_image_->width();
    *dst_image_ = SmoothScaled(*src_image_, QSize(i, src_image_->height()));
    painter_->drawImage(w - i, 0, *dst_image_);
}

void VDynamicImage::MovieUp() {
    // The brush tiles from the frame's origin, not from the top of the band. With h = 32 and i = 5
    // the band starts at row 27 with scaled row 2 and wraps to scaled row 0 at row 30.
    const int i = index_, w = src_image_->width(), h = src_image_->height();
    *dst_image_ = SmoothScaled(*src_image_, QSize(w, i));
    if (!dst_image_->isNull())
        FillRect(QBrush(*dst_image_), 0, h - i, w, i);
}

void VDynamicImage::FocusLeftTop() {
    // The copy keeps its proportions and repeats across the band: 64 x 32 at i = 8 gives a 16 x 8
    // copy, four side by side.
    const int i = index_, w = src_image_->width(), h = src_image_->height();
    *dst_image_ = SmoothScaled(*src_image_, QSize(w, i), Qt::KeepAspectRatio);
    if (!dst_image_->isNull())
        FillRect(QBrush(*dst_image_), 0, h - i, w, i);
}

void VDynamicImage::VacatedTurn() {
    const int i = index_, w = src_image_->width(), h = src_image_->height();
    if (i > count_)
        return;
    if (i == count_) {
        // Drawn unscaled: for an odd height the formula below would give one row too many here, 22
        // for h = 21.
        painter_->drawImage(0, 0, *src_image_);
    } else if (i <= h / 2) {
        // The first half shows the back of the picture, upside down.
        *dst_image_ = SmoothScaled(*src_image_, QSize(w, 2 * i)).mirrored(true, true);
        painter_->drawImage(0, h / 2 - i, *dst_image_);
    } else {
        *dst_image_ = SmoothScaled(*src_image_, QSize(w, 2 * i - 2 * (h / 2)));
        // With h = 20 and i = 15 these are 10 rows from row 5 on; the top edge reaches row 0 at
        // the end.
        painter_->drawImage(0, h - i, *dst_image_);
    }
}

// Strips: the brush repeats the picture, so its head follows its tail.

void VDynamicImage::ContinuousMoveLeft() {
    const int i = index_, W = frame_->width(), H = frame_->height();
    painter_->translate(W - i, 0);
    // Reaches from the origin to the frame's right edge or beyond: at W = 30 and i = 70 the origin
    // is at -40 and 70 columns are needed.
    FillRect(*brush_, 0, 0, std::max(W, i), H);
    painter_->translate(i - W, 0);
}

void VDynamicImage::ContinuousMoveRight() {
    const int i = index_, w = src_image_->width(), h = src_image_->height();
    painter_->translate(i - w, 0);
    FillRect(*brush_, 0, 0, w, frame_->height());
    painter_->translate(w - i, 0);
    // Past w a gap of i - w columns opens on the left. With w = 40 and i = 45 the picture's
    // columns 35 to 39 fill columns 0 to 4.
    if (i > w)
        painter_->drawImage(QPointF(0, 0), *src_image_, QRectF(2 * w - i, 0, i - w, h));
}

}  // namespace Vl

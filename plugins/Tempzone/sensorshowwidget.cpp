/*
 * Shows a sensor area as a picture composed from glyph files on disk. OnAttributeChanged sorts the
 * node's changes: geometry goes to PreviewGeometry, the rest refreshes cached texts, glyph images
 * or opacity. Nothing is painted at that point; the 500 ms timer calls DrawBackground, which
 * composes the reading, places it with the caption and sets the pixmap, so a change appears at the
 * next tick. Moves and resizes of the widget travel the other way, through PreviewGeometry to the
 * node.
 */
#include "sensorshowwidget.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include "areageometry.h"
#include "drawimage.h"
#include "vregularpicture.h"

namespace Vl {
namespace VL_SENSOR_NAMESPACE {

// RenderImages must come before LoadGlyphImages, which reads the files it writes. A null node
// leaves a blank widget whose timer runs without drawing.
SensorShowWidget::SensorShowWidget(Vl::VNode* node) : QLabel(nullptr), node_(node), geometry_(this, node) {
    geometry_.set_force(true, false);
    geometry_.set_fit(&Vl::Area::PreviewGeometry::AtLeastMinimum);
    redraw_timer_ = new QTimer(this);
    folder_ = GlyphFolder();
    resize_timer_ = new QTimer(this);
    // Starting a running timer restarts it, so a burst of geometry changes ends in one ResetSize,
    // 100 ms after the last of them.
    resize_timer_->setSingleShot(true);
    redraw_timer_->start(500);
    connect(resize_timer_, &QTimer::timeout, this, &SensorShowWidget::ResetSize);
    if (node) {
        connect(node, &Vl::VNode::AttributeChanged, this, &SensorShowWidget::OnAttributeChanged);
        DrawImage::instance()->RenderImages(node);
        UpdateValueText();
        opacity_ = node->GetAttributeToInt(QStringLiteral("transparency")) / 100.0;
        geometry_.Follow();
    }
    connect(redraw_timer_, &QTimer::timeout, this, &SensorShowWidget::DrawBackground);
    // Made here, after Follow() has set the size, because a widget not yet shown gets its resize
    // event only when it is shown.
    canvas_ = QImage(size(), QImage::Format_ARGB32);
    if (node)
        LoadGlyphImages();
}

SensorShowWidget::~SensorShowWidget() = default;

// The adjustment is added after the conversion, so it counts in the unit shown. A value of 26 with
// adjust 0 gives 26 * 1.8 + 32 = 78.8 in Fahrenheit, and the cast cuts it to 78.
void SensorShowWidget::UpdateValueText() {
    const int value = node_->GetAttributeToInt(QStringLiteral("temperatureValue"));
    const int adjust = node_->GetAttributeToInt(QStringLiteral("adjust"));
    if (!Kind().units) {
        // Widened to 64 bits before adding, so two large stored numbers cannot overflow an int.
        integer_text_ = QString::number(qint64(value) + adjust);
        decimal_text_.clear();
        return;
    }
    if (node_->GetAttributeToInt(QStringLiteral("Centigrade")) == 1)
        integer_text_ = QString::number(qint64(value) + adjust);
    else
        integer_text_ = QString::number(qint64(value * 1.8 + 32.0 + adjust));
    // The reading is cut to a whole number, so the one decimal place is a fixed 0.
    decimal_text_ = QStringLiteral("0");
}

// Must run again after a change of unit, since unit_ holds the picture of one unit only. If both
// unit keys are 1, as between the panel's two writes, the Fahrenheit picture wins until the next
// change.
void SensorShowWidget::LoadGlyphImages() {
    auto load = [this](const char* key) {
        return Vl::VRegularPicture::Read(folder_ + node_->GetAttribute(QLatin1String(key)));
    };
    caption_ = load("ToptextImage");
    strip_ = load("NumberImage");
    symbol_ = load("SymbolIMage");
    if (!Kind().units)
        return;
    point_ = load("PointImage");
    if (node_->GetAttributeToInt(QStringLiteral("Centigrade")) == 1)
        unit_ = load("UnitIMageS");
    if (node_->GetAttributeToInt(QStringLiteral("Fahrenheit")) == 1)
        unit_ = load("UnitIMageH");
}

// The strip holds ten equal cells: with cells 6 wide, the digit 7 is copied from x = 42 to 47.
void SensorShowWidget::DrawCell(QPainter& painter, QChar c, int x, int cell) {
    const int d = c.isDigit() ? c.digitValue() : 0;
    painter.drawImage(QPoint(x, 0), strip_, QRect(d * cell, 0, cell, strip_.height()));
}

// With cells 6 wide, "25" and "0" take 18; a point of 3 and a unit of 10 make the image 31 wide.
QImage SensorShowWidget::ComposeValueImage() {
    const int cell = strip_.width() / 10;
    // A temperature: sign, digits, point, decimals, unit; a humidity: the
    // digits and the percent sign.
    const bool units = Kind().units;
    const QImage& last = units ? unit_ : symbol_;
    const int width =
        units ? cell * (integer_text_.size() + decimal_text_.size()) + point_.width() + unit_.width()
              : cell * integer_text_.size() + symbol_.width();
    // The height is that of the closing glyph, and taller glyphs are cut to it. Without that glyph
    // the height is 0 and the image null, which the check below returns before a painter is opened
    // on it.
    QImage image(qMax(width, 0), last.height(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    if (image.isNull())
        return image;
    QPainter painter(&image);
    int x = 0;
    QString digits = integer_text_;
    if (units && integer_text_.toLongLong() < 0) {
        painter.drawImage(0, 0, symbol_);
        x = symbol_.width();
        // The minus has its own picture, so it is taken off before the digits are looked up in the
        // strip.
        digits = digits.mid(1);
    }
    for (QChar c : digits) {
        DrawCell(painter, c, x, cell);
        x += cell;
    }
    if (units) {
        painter.drawImage(x, 0, point_);
        x += point_.width();
    }
    for (QChar c : decimal_text_) {
        DrawCell(painter, c, x, cell);
        x += cell;
    }
    painter.drawImage(x, 0, last);
    return image;
}

// Positions are computed from the current widget size at each tick, so moves and resizes need no
// layout step of their own.
void SensorShowWidget::DrawBackground() {
    if (!node_)
        return;
    canvas_.fill(Qt::transparent);
    const QImage value = ComposeValueImage();
    const int W = width(), H = height();
    const int vW = value.width(), vH = value.height();
    const int tW = caption_.width(), tH = caption_.height();
    const int s = node_->GetAttributeToInt(QStringLiteral("space"));
    QPoint vp, tp;
    const bool captioned = !node_->GetAttribute(QStringLiteral("toptext")).isEmpty();
    if (!captioned) {
        vp = QPoint(W / 2 - vW / 2, H / 2 - vH / 2);
    } else if (node_->GetAttributeToInt(QStringLiteral("multiple")) == 0) {
        // Centres caption, gap and reading as one block: width 100, caption 40, gap 5 and reading
        // 31 give x0 = 50 - 38 = 12, the caption at 12 and the reading at 57.
        const int x0 = W / 2 - (tW + s + vW) / 2;
        if (node_->GetAttributeToInt(QStringLiteral("swapArea")) == 0) {
            tp = QPoint(x0, H / 2 - tH / 2);
            vp = QPoint(x0 + tW + s, H / 2 - vH / 2);
        } else {
            vp = QPoint(x0, H / 2 - vH / 2);
            tp = QPoint(x0 + vW + s, H / 2 - tH / 2);
        }
    } else if (node_->GetAttributeToInt(QStringLiteral("swapArea")) == 0) {
        // Half the gap lies on either side of the middle line. Integer halves drop the odd pixel:
        // a gap of 5 puts 2 above and 2 below.
        tp = QPoint(W / 2 - tW / 2, H / 2 - s / 2 - tH);
        vp = QPoint(W / 2 - vW / 2, H / 2 + s / 2);
    } else {
        vp = QPoint(W / 2 - vW / 2, H / 2 - s / 2 - vH);
        tp = QPoint(W / 2 - tW / 2, H / 2 + s / 2);
    }
    // Recorded even when there is no canvas to paint on; without a caption its rectangle is null.
    value_rect_ = QRect(vp, value.size());
    caption_rect_ = captioned ? QRect(tp, caption_.size()) : QRect();
    if (!canvas_.isNull()) {
        QPainter painter(&canvas_);
        painter.setOpacity(opacity_);
        if (captioned)
            painter.drawImage(tp, caption_);
        painter.drawImage(vp, value);
    }
    setPixmap(QPixmap::fromImage(canvas_));
}

// PreviewGeometry sees the change first, and only what it reports as kOther goes on to the glyph
// and text keys.
void SensorShowWidget::OnAttributeChanged(const QString& attribute) {
    if (!node_)
        return;
    if (geometry_.TakeChange(attribute, [this] { resize_timer_->start(100); }) !=
        Vl::Area::PreviewGeometry::kOther)
        return;
    static const QStringList glyph_keys{QStringLiteral("toptext"),  QStringLiteral("tempFont"),
                                        QStringLiteral("tempSize"), QStringLiteral("textFont"),
                                        QStringLiteral("textSize"), QStringLiteral("tempColor"),
                                        QStringLiteral("textColor")};
    if (glyph_keys.contains(attribute)) {
        // Render first, then load: the images are read back from the files just written.
        DrawImage::instance()->RenderImages(node_);
        LoadGlyphImages();
    } else if (Kind().units &&
               (attribute == QLatin1String("Fahrenheit") || attribute == QLatin1String("Centigrade"))) {
        // The unit changes both the number and the picture behind it, so both are refreshed.
        UpdateValueText();
        LoadGlyphImages();
    } else if (attribute == QLatin1String("adjust")) {
        UpdateValueText();
    } else if (attribute == QLatin1String("transparency")) {
        opacity_ = node_->GetAttributeToInt(attribute) / 100.0;
    } else if (attribute == QLatin1String("DeleteNode")) {
        redraw_timer_->stop();
    }
}

void SensorShowWidget::ResetSize() { geometry_.Follow(); }

void SensorShowWidget::moveEvent(QMoveEvent* event) {
    QLabel::moveEvent(event);
    geometry_.Moved();
}

// Below the minimum size the old canvas is kept; the resize to the raised size then brings a
// canvas that fits.
void SensorShowWidget::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    const QSize size = event->size();
    if (size.width() >= Vl::Area::kMinimumSize && size.height() >= Vl::Area::kMinimumSize)
        canvas_ = QImage(size, QImage::Format_ARGB32);
    // A size below the smallest is stored raised, and the preview takes it.
    geometry_.Resized();
}

}  // namespace VL_SENSOR_NAMESPACE
}  // namespace Vl

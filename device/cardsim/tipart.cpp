/*
 * Draws small pictures with QPainter and writes them as PNG files, and builds an animated GIF byte
 * by byte. The tip pictures come from digit, icon and brightness drawers that scale to the size
 * asked for, so one drawer serves both the normal and the small file. The loading animation is
 * drawn as a list of frames, which the encoder turns into bytes in two passes: it first gathers
 * one palette for all frames, then writes the header and each frame as indexes into it. File
 * writes go through VWholeFile, and the first failure ends the job with a message for the caller.
 */
#include "tipart.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QVector>

#include <cmath>

#include "vl/file/vwholefile.h"

namespace Vl {
namespace Card {

namespace {

const QColor kShade(0, 0, 0, 200);

// Segments a to g of each digit, a at the top, clockwise, g in the middle.
const char* const kSegments[10] = {"abcdef", "bc",     "abged", "abgcd",   "fgbc",
                                   "afgcd",  "afgedc", "abc",   "abcdefg", "abcdfg"};

// The fill is needed because a new QImage starts with undefined pixels, and the drawers paint only
// part of it.
QImage Canvas(int w, int h, const QColor& fill = Qt::transparent) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(fill);
    return image;
}

// A seven-segment digit filling a cell of w x h, white on transparent.
QImage Digit(int digit, int w, int h) {
    // The digit must be 0 to 9, as it indexes kSegments unchecked. A 16 x 32 cell gives a stroke
    // of 2, left 2, right 12, top 2, mid 15 and bottom 28.
    QImage image = Canvas(w, h);
    QPainter p(&image);
    const int t = qMax(1, w / 6);  // stroke
    const int left = t;
    const int right = w - 2 * t;
    const int top = t;
    const int mid = h / 2 - t / 2;
    const int bottom = h - 2 * t;
    const int len = right - left;
    const int half = mid - top;
    for (const char* s = kSegments[digit]; *s; ++s) {
        QRect r;
        switch (*s) {
        case 'a':
            // The extra stroke width carries a horizontal bar to the outer edge of the right-hand
            // one, which fills the corner: in a 16-wide cell it covers x 2 to 13.
            r = QRect(left, top, len + t, t);
            break;
        case 'b':
            // The upper verticals reach down through the middle bar, and the lower ones start at
            // its top, so the two halves join without a gap.
            r = QRect(right, top, t, half + t);
            break;
        case 'c':
            r = QRect(right, mid, t, bottom - mid + t);
            break;
        case 'd':
            r = QRect(left, bottom, len + t, t);
            break;
        case 'e':
            r = QRect(left, mid, t, bottom - mid + t);
            break;
        case 'f':
            r = QRect(left, top, t, half + t);
            break;
        case 'g':
            r = QRect(left, mid, len + t, t);
            break;
        }
        p.fillRect(r, Qt::white);
    }
    return image;
}

using Painter = void (*)(QPainter&, qreal);  // draws on a square of side s

void Cross(QPainter& p, qreal s) {
    p.setPen(QPen(QColor(230, 40, 40), s / 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.25, s * 0.25), QPointF(s * 0.75, s * 0.75));
    p.drawLine(QPointF(s * 0.75, s * 0.25), QPointF(s * 0.25, s * 0.75));
}

void Play(QPainter& p, qreal s) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 200, 60));
    p.drawPolygon(
        QPolygonF({QPointF(s * 0.3, s * 0.2), QPointF(s * 0.8, s * 0.5), QPointF(s * 0.3, s * 0.8)}));
}

void Suspend(QPainter& p, qreal s) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 200, 40));
    p.drawRect(QRectF(s * 0.25, s * 0.2, s * 0.18, s * 0.6));
    p.drawRect(QRectF(s * 0.57, s * 0.2, s * 0.18, s * 0.6));
}

void Normal(QPainter& p, qreal s) {
    p.setPen(QPen(Qt::white, s / 10));
    p.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.6, s * 0.5));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(
        QPolygonF({QPointF(s * 0.55, s * 0.3), QPointF(s * 0.85, s * 0.5), QPointF(s * 0.55, s * 0.7)}));
}

void Loop(QPainter& p, qreal s) {
    p.setPen(QPen(QColor(60, 200, 230), s / 10));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This
    // starts at the top and runs by the left and bottom to the right, leaving the upper right
    // quarter open for the arrowhead.
    p.drawArc(QRectF(s * 0.2, s * 0.2, s * 0.6, s * 0.6), 90 * 16, 270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 200, 230));
    p.drawPolygon(
        QPolygonF({QPointF(s * 0.45, s * 0.08), QPointF(s * 0.65, s * 0.2), QPointF(s * 0.45, s * 0.32)}));
}

void Speaker(QPainter& p, qreal s) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(
        QPolygonF({QPointF(s * 0.15, s * 0.38), QPointF(s * 0.3, s * 0.38), QPointF(s * 0.5, s * 0.2),
                   QPointF(s * 0.5, s * 0.8), QPointF(s * 0.3, s * 0.62), QPointF(s * 0.15, s * 0.62)}));
}

void Mute(QPainter& p, qreal s) {
    // Speaker leaves the painter without a pen, so the strokes after it need their own.
    Speaker(p, s);
    p.setPen(QPen(QColor(230, 40, 40), s / 12, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.6, s * 0.38), QPointF(s * 0.84, s * 0.62));
    p.drawLine(QPointF(s * 0.84, s * 0.38), QPointF(s * 0.6, s * 0.62));
}

void NoMute(QPainter& p, qreal s) {
    Speaker(p, s);
    p.setPen(QPen(Qt::white, s / 14));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(s * 0.4, s * 0.35, s * 0.3, s * 0.3), -50 * 16, 100 * 16);
    p.drawArc(QRectF(s * 0.35, s * 0.22, s * 0.5, s * 0.56), -50 * 16, 100 * 16);
}

// Brightness level n of 8: n bars lit.
QImage Level(int n, int side) {
    QImage image = Canvas(side, side, kShade);
    QPainter p(&image);
    const qreal bar = side / 12.0;
    for (int i = 0; i < 8; ++i) {
        // Heights rise from 0.15 to 0.78 of the side, all standing on the same base line at 0.85.
        const qreal h = side * (0.15 + 0.09 * i);
        const QRectF r(side * 0.1 + i * bar * 1.25, side * 0.85 - h, bar, h);
        p.fillRect(r, i < n ? QColor(250, 220, 60) : QColor(90, 90, 90));
    }
    return image;
}

QImage Icon(Painter draw, int side) {
    QImage image = Canvas(side, side, kShade);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, side);
    return image;
}

bool Save(const QImage& image, const QString& path, QString* error) {
    QString reason;
    if (VWholeFile::SaveImage(path, image, "PNG", &reason))
        return true;
    if (error)
        *error = QStringLiteral("cannot write %1: %2").arg(path, reason);
    return false;
}

// Variable-width LSB-first codes, as GIF packs them.
class BitWriter {
public:
    // The code must fit in width bits. Fewer than 8 bits stay behind after a call, so a 9-bit code
    // always fits the 32-bit accumulator. Putting 256 and then 5 at 9 bits gives the bytes 00 and
    // 0B, with two zero bits waiting.
    void Put(int code, int width) {
        acc_ |= uint32_t(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            bytes_.append(char(acc_ & 0xFF));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    // Pads the last partial byte with zero bits. The accumulator is not reset, so call it once,
    // after the last Put.
    QByteArray Finish() {
        if (bits_ > 0)
            bytes_.append(char(acc_ & 0xFF));
        return bytes_;
    }

private:
    QByteArray bytes_;
    uint32_t acc_ = 0;
    int bits_ = 0;
};

// Low byte first, as GIF wants its numbers: 300 becomes 2C 01.
void PutU16(QByteArray* out, int v) {
    out->append(char(v & 0xFF));
    out->append(char((v >> 8) & 0xFF));
}

}  // namespace

QByteArray EncodeGif(const QList<QImage>& frames, int delay_cs) {
    if (frames.isEmpty())
        return QByteArray();
    const QSize size = frames.first().size();
    QVector<QRgb> palette;
    QHash<QRgb, int> index;
    QList<QVector<uint8_t>> pixels;
    for (const QImage& frame : frames) {
        if (frame.size() != size)
            return QByteArray();
        const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
        QVector<uint8_t> px;
        px.reserve(size.width() * size.height());
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                // Alpha is forced to opaque, so pixels are told apart by colour alone.
                const QRgb c = rgb.pixel(x, y) | 0xFF000000u;
                auto it = index.find(c);
                if (it == index.end()) {
                    // The 257th distinct colour gives up before any output is built, so an index
                    // always fits the uint8_t below.
                    if (palette.size() == 256)
                        return QByteArray();
                    // The size before the append is the place the colour is about to take, which
                    // keeps index and palette in step.
                    it = index.insert(c, palette.size());
                    palette.append(c);
                }
                px.append(uint8_t(*it));
            }
        pixels.append(px);
    }
    // The header announces a full table, so the unused places must be written too.
    palette.resize(256);

    QByteArray out("GIF89a");
    PutU16(&out, size.width());
    PutU16(&out, size.height());
    out.append(char(0xF7));  // global table of 256 colours
    out.append(char(0));
    out.append(char(0));
    for (QRgb c : palette) {
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    // The length is given because the block holds zero bytes, at which a plain C string would end.
    out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loop for ever

    constexpr int kMinCode = 8;
    constexpr int kClear = 1 << kMinCode;
    constexpr int kEnd = kClear + 1;
    // Literal codes only, with a clear before the table grows past 9 bits:
    // larger files, no dictionary to get wrong.
    constexpr int kRun = (1 << (kMinCode + 1)) - kEnd - 2;
    for (const QVector<uint8_t>& px : pixels) {
        out.append("\x21\xF9\x04\x04", 4);  // graphic control: leave the frame in place
        PutU16(&out, delay_cs);
        out.append(char(0));
        out.append(char(0));
        out.append(char(0x2C));
        PutU16(&out, 0);
        PutU16(&out, 0);
        PutU16(&out, size.width());
        PutU16(&out, size.height());
        out.append(char(0));
        out.append(char(kMinCode));
        BitWriter bits;
        for (int i = 0; i < px.size(); ++i) {
            // True for the first pixel too, so each frame's data opens with a clear.
            if (i % kRun == 0)
                bits.Put(kClear, kMinCode + 1);
            bits.Put(px[i], kMinCode + 1);
        }
        bits.Put(kEnd, kMinCode + 1);
        const QByteArray data = bits.Finish();
        // GIF data goes in blocks of at most 255 bytes, each behind its length, and the empty
        // block after the loop ends them. A 64 x 64 frame takes 4096 literals, 17 clears and an
        // end code, which is 4629 bytes in 19 blocks, the last of 39.
        for (int pos = 0; pos < data.size(); pos += 255) {
            const QByteArray block = data.mid(pos, 255);
            out.append(char(block.size()));
            out.append(block);
        }
        out.append(char(0));
    }
    out.append(char(0x3B));
    return out;
}

// Stops at the first picture that fails; those already written stay in the folder.
bool WriteTipPictures(const QString& dir, QString* error) {
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("cannot make ") + dir;
        return false;
    }
    const QString base = dir + QLatin1Char('/');
    for (int d = 0; d <= 9; ++d)
        if (!Save(Digit(d, 16, 32), base + QString::number(d) + ".png", error) ||
            !Save(Digit(d, 8, 16), base + QString::number(d) + "_small.png", error))
            return false;
    const struct {
        const char* name;
        Painter draw;
    } icons[] = {{"invalid", Cross}, {"play", Play}, {"suspend", Suspend}, {"normal", Normal},
                 {"loop", Loop},     {"mute", Mute}, {"nomute", NoMute}};
    for (const auto& icon : icons)
        if (!Save(Icon(icon.draw, 32), base + icon.name + ".png", error) ||
            !Save(Icon(icon.draw, 16), base + icon.name + "_small.png", error))
            return false;
    for (int n = 1; n <= 8; ++n)
        if (!Save(Level(n, 32), base + QStringLiteral("lumi%1.png").arg(n), error) ||
            !Save(Level(n, 16), base + QStringLiteral("lumi%1_small.png").arg(n), error))
            return false;
    return true;
}

bool WriteLoadingAnimation(const QString& path, QString* error) {
    // Eight dots on a ring; the bright one moves on one place per frame.
    constexpr int kSide = 64;
    constexpr int kDots = 8;
    QList<QImage> frames;
    for (int f = 0; f < kDots; ++f) {
        // Opaque black, since the encoder drops alpha. Without antialiasing the frames hold only
        // black, grey 60 and white, far below the palette limit.
        QImage frame = Canvas(kSide, kSide, Qt::black);
        QPainter p(&frame);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < kDots; ++i) {
            // Sine for x and minus cosine for y put dot 0 at the top and go clockwise: dot 2 lies
            // at (54, 32).
            const double a = 2 * M_PI * i / kDots;
            // The comparison counts as 1 only for the dot whose number equals the frame's, giving
            // 255 against 60. Adding kDots keeps the remainder from going negative: dot 0 in frame
            // 3 gives 5.
            const int level = 60 + 195 * ((i - f + kDots) % kDots == 0);
            p.setBrush(QColor(level, level, level));
            p.drawEllipse(QPointF(kSide / 2 + 22 * std::sin(a), kSide / 2 - 22 * std::cos(a)), 5, 5);
        }
        frames.append(frame);
    }
    const QByteArray gif = EncodeGif(frames, 10);
    // This text stands in the message when a check below fails before the save is tried.
    QString reason = QStringLiteral("no picture");
    // The order matters: an empty GIF stops here and never replaces an existing file.
    if (gif.isEmpty() || !QDir().mkpath(QFileInfo(path).path()) || !VWholeFile::Save(path, gif, &reason)) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, reason);
        return false;
    }
    return true;
}

}  // namespace Card
}  // namespace Vl

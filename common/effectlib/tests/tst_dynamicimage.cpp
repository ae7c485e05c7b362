// The effect engine, read back pixel by pixel: probe pictures whose pixels
// name their own position show which picture column or row each frame
// pixel comes from. Built against both the PC and the card library.
#include "effectpicture.h"
#include "vdynamicimage.h"

#include <QPainter>
#include <QtTest>

#include <optional>

using Vl::VDynamicImage;
using namespace EffectTest;

// QFETCH and addColumn pass the point lists through QVariant, which needs the type declared to
// Qt's meta system, outside any namespace.
Q_DECLARE_METATYPE(QList<QPoint>)

namespace {

// The height is no multiple of 8, so one band of the horizontal blinds and rolls is cut to 4 rows.
constexpr int kW = 40, kH = 20;

// Lets the rows name effects by number, also numbers such as 46 or -3 that have no effect behind
// them.
VDynamicImage::VEffect E(int n) { return VDynamicImage::VEffect(n); }

// What frame pixel (x, y) of effect e at index i shows, from the catalogue's
// description of each effect; nullopt where a polygon edge passes through
// the pixel's centre. Kind New with no position stands for "some pixel of
// the new picture" (the stretches blend neighbours).
struct Case {
    // w and h are the picture's size, W and H the frame's, i the index asked for and n the count
    // that Init returned.
    int effect, w, h, W, H, i, n;
    bool old;
};

// Works out the source of one frame pixel by arithmetic alone, without the engine, so that the two
// can be compared. The cases turn the drawing round: from the frame position back to the picture
// position.
std::optional<Origin> Expected(const Case& c, int x, int y) {
    const int e = c.effect, w = c.w, h = c.h, W = c.W, H = c.H, i = c.i;
    const Origin under = c.old ? Old(x, y) : Nothing();
    // Position -1 is the mark that makes Matches compare the kind alone.
    const Origin some_new = {Origin::New, -1, -1};
    auto when = [&](bool drawn) { return drawn ? New(x, y) : under; };
    auto region = [&](bool drawn) { return drawn ? some_new : under; };
    // Tells whether a pixel lies in the part of band k that is already open; depth counts from the
    // edge the band grows from.
    auto shutter = [&](int k, int depth) { return depth < std::min(8, i - k); };
    switch (e) {
    case 1:
    case 41:
        return New(x, y);
    case 2:
        if (x >= W - i)
            return New(x - (W - i), y);
        return c.old ? Old(x + i, y) : Nothing();
    case 3:
        if (x < i)
            return New(x + W - i, y);
        return c.old ? Old(x - i, y) : Nothing();
    case 4:
    case 45:
        // The frame may be taller than the picture: with h = 20, H = 30 and i = 25 the picture
        // covers frame rows 5 to 24.
        if (y >= H - i && y - (H - i) < h && x < w)
            return New(x, y - (H - i));
        if (y < H - i)
            return c.old ? Old(x, y + i) : Nothing();
        // Rows the picture has already passed show the old one unshifted, as GetFrame put it there
        // before the move.
        return under;
    case 5:
        if (y < i)
            return New(x, y + h - i);
        return c.old ? Old(x, y - i) : Nothing();
    case 6:
        return when(x >= w - i);
    case 7:
        return when(x < i);
    case 8:
        return when(y >= h - i);
    case 9:
        return when(y < i);
    case 10:
        return when(x < i || x >= w - i);
    case 11:
        return when(x >= w / 2 - i && x < w / 2 + i);
    case 12:
        return when(y < i || y >= h - i);
    case 13:
        return when(y >= h / 2 - i && y < h / 2 + i);
    case 14:
    case 15:
    case 16:
    case 17: {
        // Distance of the pixel's centre from the corner the triangle grows
        // from, in half pixels along both axes.
        const int dx = (e == 14 || e == 17) ? 2 * x + 1 : 2 * (w - x) - 1;
        const int dy = (e == 14 || e == 15) ? 2 * y + 1 : 2 * (h - y) - 1;
        // For effect 14 at i = 10 the triangle's edge runs through the centre of pixel (0, 9), as
        // 1 + 19 = 20; whether such a pixel is filled is left to the rasteriser.
        if (dx + dy == 2 * i)
            return std::nullopt;
        return when(dx + dy < 2 * i);
    }
    case 18:
        return when(x % 8 < i);
    case 19:
        return when(y % 8 < i);
    case 25: {
        // Undoes the row's shift; a result outside 0 to W - 1 means the row does not cover this
        // pixel.
        const int sx = (y % 2 == 0) ? x - (i - w) : x - (w - i);
        return (sx >= 0 && sx < W) ? New(sx, y) : under;
    }
    case 26:
        return when(shutter(y / 8, y % 8));
    case 27: {
        // Bands count from the bottom. For h = 20, row 10 lies in band 1 at depth 1.
        const int k = (h - 1 - y) / 8;
        return when(shutter(k, h - 8 * k - 1 - y));
    }
    case 28:
        return when(shutter(x / 8, x % 8));
    case 29: {
        const int k = (w - 1 - x) / 8;
        return when(shutter(k, w - 8 * k - 1 - x));
    }
    case 30:
        // In every second strip of 8 rows the tiles start 8 columns further left, so column 0 is
        // already the tile's column 8 and waits for index 9.
        return when((y % 16 < 8 ? x : x + 8) % 16 < i);
    case 31:
        return when((x % 16 < 8 ? y : y + 8) % 16 < i);
    case 32:
        return (i % 2 == 0) ? New(x, y) : Nothing();
    case 33:
        // Between the ends the colours are mixtures that name no position, so those pixels are
        // left unchecked.
        if (i == 0)
            return under;
        if (i == c.n)
            return New(x, y);
        return std::nullopt;
    case 34:
    case 38:
    case 39:
        // The last frame has the picture's own size and must match exactly. Before that the area
        // alone is checked here, and stretchedContent samples what is in it.
        return i == c.n ? New(x, y) : region(y >= h - i);
    case 35:
        return i == c.n ? New(x, y) : region(y < i);
    case 36:
        return i == c.n ? New(x, y) : region(x < i);
    case 37:
        return i == c.n ? New(x, y) : region(x >= w - i);
    case 40:
        if (i == c.n)
            return New(x, y);
        if (i <= h / 2)
            return region(y >= h / 2 - i && y < h / 2 + i);
        // For h = 20 and i = 15 this is rows 5 to 14.
        return region(y >= h - i && y < h - i + 2 * i - 2 * (h / 2));
    case 42:
        return Nothing();
    case 43: {
        const int d = x - (W - i);
        // The strip repeats the picture, so its column 45 is the 40-wide picture's column 5 again.
        return (d >= 0 && d < std::max(W, i)) ? New(d % w, y % h) : under;
    }
    case 44: {
        const int d = x - (i - w);
        if (d >= 0 && d < w)
            return New(d, y % h);
        // The tail's copy: the picture's columns 2w - i .. w - 1 at the left
        // edge, as far as the picture has them.
        if (i > w && x < i - w && x + 2 * w - i >= 0)
            return New(x + 2 * w - i, y);
        return under;
    }
    }
    return under;
}

// A blended pixel from a stretch can decode to a neighbouring position, hence the comparison by
// kind when no position is expected.
bool Matches(const Origin& actual, const Origin& expected) {
    if (expected.kind == Origin::New && expected.x < 0)
        return actual.kind == Origin::New;
    return actual == expected;
}

// Uses an engine of its own, so that the count cannot depend on what a test did before.
int CountOf(int effect, QSize picture, QSize frame = QSize()) {
    VDynamicImage engine;
    engine.set_alpha(1);
    QImage image = Probe(picture.width(), picture.height());
    return engine.Init(image, E(effect), frame);
}

// The pixmap may store premultiplied colours; plain ARGB32 gives Decode and the comparisons one
// format to read.
QImage FrameImage(VDynamicImage& engine, int i) {
    return engine.GetFrame(i).toImage().convertToFormat(QImage::Format_ARGB32);
}

bool IsEmpty(const QImage& frame) {
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (qAlpha(frame.pixel(x, y)) != 0)
                return false;
    return true;
}

}  // namespace

// Qt Test runs a function once for every row that its _data partner adds. The tests make their
// engines afresh, so rows do not affect one another.
class TestDynamicImage : public QObject {
    Q_OBJECT

private slots:
    void frameCounts_data();
    void frameCounts();
    void geometry_data();
    void geometry();
    void bandsDrawn_data();
    void bandsDrawn();
    void sweeps_data();
    void sweeps();
    void stretchedContent_data();
    void stretchedContent();
    void endsAndStarts_data();
    void endsAndStarts();
    void pastTheEndDrawsNothing_data();
    void pastTheEndDrawsNothing();
    void randomDrawsARealEntrance();
    void frameSize();
    void alphaScalesEveryPixel();
    void lastTimePicture();
    void unknownEffectsKeepTheStart_data();
    void unknownEffectsKeepTheStart();
};

// The expected counts are written out as numbers, not computed, so a slip in a formula of
// FrameCount shows up.
void TestDynamicImage::frameCounts_data() {
    QTest::addColumn<int>("effect");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<int>("count");
    // A 64 x 32 picture.
    QTest::newRow("move left") << 2 << QSize() << 64;
    QTest::newRow("move up") << 4 << QSize() << 32;
    QTest::newRow("close from middle") << 10 << QSize() << 33;
    QTest::newRow("up down close") << 12 << QSize() << 17;
    QTest::newRow("top left cover") << 14 << QSize() << 128;
    QTest::newRow("fan open") << 20 << QSize() << 65;
    QTest::newRow("clockwise") << 23 << QSize() << 96;
    // (32 + 8) / 8 + 7, for four bands that start one frame apart.
    QTest::newRow("roll down") << 26 << QSize() << 12;
    QTest::newRow("roll right") << 28 << QSize() << 16;
    // The strips add the frame's own size to the picture's: 64 + 100.
    QTest::newRow("strip left, 100 wide") << 43 << QSize(100, 32) << 164;
    QTest::newRow("strip up, 50 high") << 45 << QSize(64, 50) << 82;
    QTest::newRow("immediately") << 1 << QSize() << 2;
    QTest::newRow("round") << 22 << QSize() << 180;
    // No effect has this number; the count of 0 is raised to 1.
    QTest::newRow("46") << 46 << QSize() << 1;
    QTest::newRow("-1") << -1 << QSize() << 1;
}

void TestDynamicImage::frameCounts() {
    QFETCH(int, effect);
    QFETCH(QSize, frame);
    QFETCH(int, count);
    QCOMPARE(CountOf(effect, QSize(64, 32), frame), count);
}

void TestDynamicImage::geometry_data() {
    QTest::addColumn<int>("effect");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<int>("i");
    QTest::addColumn<bool>("old");
    // Effects 20 to 24 are left out: their antialiased edges have no exact pixels, so sweeps
    // probes them at chosen points.
    const QList<int> exact = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 25,
                              26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45};
    for (int effect : exact) {
        QList<QSize> frames = {QSize()};
        if (effect == 43 || effect == 44)
            frames = {QSize(30, kH), QSize(60, kH)};  // narrower and wider than the picture
        if (effect == 45)
            frames = {QSize(kW, 30)};
        for (const QSize& frame : frames) {
            const int n = CountOf(effect, QSize(kW, kH), frame);
            // The start, early steps, the middle, the last step and the end. For effects with a
            // count of 2, index 3 lies past the end and must still draw what Expected says.
            QList<int> indices = {0, 1, 3, n / 2, n - 1, n};
            if (effect == 43 || effect == 44)
                indices << kW + 5;  // the head follows the tail
            for (int i : indices) {
                for (bool old : {false, true}) {
                    QTest::addRow("%d %dx%d i=%d%s", effect, frame.width(), frame.height(), i,
                                  old ? " over old" : "")
                        << effect << frame << i << old;
                }
            }
        }
    }
}

void TestDynamicImage::geometry() {
    QFETCH(int, effect);
    QFETCH(QSize, frame);
    QFETCH(int, i);
    QFETCH(bool, old);
    VDynamicImage engine;
    engine.set_alpha(1);
    QImage picture = Probe(kW, kH);
    const int n = engine.Init(picture, E(effect), frame);
    const QSize size = frame.isEmpty() ? picture.size() : frame;
    if (old) {
        // Made as large as the frame, so that the old picture has a position to name for each
        // pixel, and kept at the alpha of 1 set above, so its colours stay exact.
        QPixmap before = QPixmap::fromImage(Probe(size.width(), size.height(), true));
        engine.set_last_time_pixmap(before);
    }
    const QImage shown = FrameImage(engine, i);
    QCOMPARE(shown.size(), size);
    const Case c{effect, kW, kH, size.width(), size.height(), i, n, old};
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const std::optional<Origin> want = Expected(c, x, y);
            const Origin got = Decode(shown.pixel(x, y));
            if (want && !Matches(got, *want))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 shows %3, expected %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(Describe(got), Describe(*want))));
        }
    }
}

// The catalogue's own worked rows: which rows or columns of the new
// picture a frame holds.
void TestDynamicImage::bandsDrawn_data() {
    QTest::addColumn<int>("effect");
    QTest::addColumn<int>("i");
    QTest::addColumn<QList<int>>("rows");
    auto span = [](int from, int to) {
        QList<int> r;
        for (int k = from; k <= to; ++k)
            r << k;
        return r;
    };
    QTest::newRow("horizontal blinds i=3") << 19 << 3 << span(0, 2) + span(8, 10) + span(16, 18);
    QTest::newRow("horizontal blinds i=8") << 19 << 8 << span(0, 19);
    // The bands start one frame apart, so at index 5 they have 5, 4 and 3 rows.
    QTest::newRow("roll down i=5") << 26 << 5 << span(0, 4) + span(8, 11) + span(16, 18);
}

void TestDynamicImage::bandsDrawn() {
    QFETCH(int, effect);
    QFETCH(int, i);
    QFETCH(QList<int>, rows);
    VDynamicImage engine;
    engine.set_alpha(1);
    QImage picture = Probe(kW, kH);
    engine.Init(picture, E(effect), QSize());
    const QImage shown = FrameImage(engine, i);
    QList<int> drawn;
    for (int y = 0; y < kH; ++y) {
        // One column is enough, as these bands run across the whole width.
        const Origin o = Decode(shown.pixel(kW / 2, y));
        if (o.kind == Origin::New) {
            QCOMPARE(o.y, y);
            drawn << y;
        }
    }
    QCOMPARE(drawn, rows);
}

// The antialiased sweeps, probed well inside and well outside their shapes.
void TestDynamicImage::sweeps_data() {
    QTest::addColumn<int>("effect");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("i");
    QTest::addColumn<QList<QPoint>>("drawn");
    QTest::addColumn<QList<QPoint>>("clear");
    const QSize s(kW, kH);
    using P = QList<QPoint>;
    // The triangle has its point at (20, 20) and its upper corners at columns 10 and 30.
    QTest::newRow("fan open, triangle")
        << 20 << s << 10 << P{{20, 2}, {20, 12}} << P{{8, 1}, {32, 1}, {5, 15}};
    QTest::newRow("fan open, pentagon")
        << 20 << s << 30 << P{{2, 5}, {38, 5}, {20, 15}} << P{{2, 17}, {37, 17}};
    // The wings are ten rows high at the sides and taper to the bottom middle, so (20, 5) stays
    // clear.
    QTest::newRow("fan close, triangles")
        << 21 << s << 10 << P{{1, 18}, {38, 18}} << P{{1, 5}, {20, 5}, {38, 5}};
    // The open wedge reaches from columns 10 to 30 at the top down to (20, 20).
    QTest::newRow("fan close, quads") << 21 << s << 30 << P{{2, 2}, {37, 2}, {2, 18}} << P{{20, 2}, {20, 12}};
    // The pie sits in the square (-27, -177, 464, 464) and spans 127 to 53
    // degrees around the frame's middle (205, 55).
    QTest::newRow("round open") << 22 << QSize(410, 110) << 37 << P{{205, 10}, {225, 20}, {185, 20}}
                                << P{{175, 27}, {235, 27}, {205, 80}, {5, 5}, {405, 5}};
    QTest::newRow("clockwise, first") << 23 << s << 10 << P{{24, 1}, {16, 18}} << P{{16, 1}, {24, 18}};
    // Both hands lie level at row 10: right of the middle the upper part is drawn, left of it the
    // lower.
    QTest::newRow("clockwise, sides") << 23 << s << 30 << P{{35, 3}, {5, 17}} << P{{35, 15}, {5, 3}};
    QTest::newRow("clockwise, last") << 23 << s << 50 << P{{38, 18}, {5, 5}} << P{{25, 18}, {15, 2}};
    // Drawn and clear points change places against the first clockwise row.
    QTest::newRow("anticlockwise, first") << 24 << s << 10 << P{{16, 1}, {24, 18}} << P{{24, 1}, {16, 18}};
    QTest::newRow("anticlockwise, sides") << 24 << s << 30 << P{{5, 3}, {35, 17}} << P{{5, 15}, {35, 3}};
}

void TestDynamicImage::sweeps() {
    QFETCH(int, effect);
    QFETCH(QSize, size);
    QFETCH(int, i);
    QFETCH(QList<QPoint>, drawn);
    QFETCH(QList<QPoint>, clear);
    VDynamicImage engine;
    engine.set_alpha(1);
    QImage picture = Probe(size.width(), size.height());
    engine.Init(picture, E(effect), QSize());
    const QImage shown = FrameImage(engine, i);
    // Inside the shape an antialiased fill covers pixels fully, so the picture's pixel comes
    // through unblended.
    for (const QPoint& p : drawn)
        QVERIFY2(Decode(shown.pixel(p)) == New(p.x(), p.y()),
                 qPrintable(QStringLiteral("(%1,%2) not drawn").arg(p.x()).arg(p.y())));
    for (const QPoint& p : clear)
        QVERIFY2(qAlpha(shown.pixel(p)) == 0,
                 qPrintable(QStringLiteral("(%1,%2) drawn").arg(p.x()).arg(p.y())));
}

// Which part of the picture a scaled frame shows, give or take the
// smoothing.
void TestDynamicImage::stretchedContent_data() {
    QTest::addColumn<int>("effect");
    QTest::addColumn<int>("i");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QPoint>("from");
    // Twenty rows are squeezed into ten, so frame row 10 blends picture rows 0 and 1.
    QTest::newRow("pulling upward: squeezed top") << 34 << 10 << QPoint(10, 10) << QPoint(10, 0);
    QTest::newRow("pulling upward: squeezed bottom") << 34 << 10 << QPoint(10, 19) << QPoint(10, 19);
    QTest::newRow("pulling downward") << 35 << 10 << QPoint(30, 9) << QPoint(30, 19);
    QTest::newRow("pulling right") << 36 << 20 << QPoint(19, 3) << QPoint(39, 3);
    QTest::newRow("pulling left") << 37 << 20 << QPoint(20, 3) << QPoint(0, 3);
    // The band's texture starts at the frame's origin: row 14 of a 7-row
    // band that starts at row 13 is the picture's top again.
    QTest::newRow("movie up: band top") << 38 << 7 << QPoint(5, 13) << QPoint(5, 19);
    QTest::newRow("movie up: wraps") << 38 << 7 << QPoint(5, 14) << QPoint(5, 0);
    // Scaled to fit 40 x 10: a 20 x 10 copy, repeated from the origin.
    QTest::newRow("focus: repeats") << 39 << 10 << QPoint(25, 10) << QPoint(10, 0);
    // Ten rows from row 5 on, turned half round, so the picture's last row comes first and column
    // 1 shows column 38.
    QTest::newRow("overturn: upside down") << 40 << 5 << QPoint(1, 5) << QPoint(38, 19);
    QTest::newRow("overturn: upright") << 40 << 15 << QPoint(1, 5) << QPoint(1, 0);
}

void TestDynamicImage::stretchedContent() {
    QFETCH(int, effect);
    QFETCH(int, i);
    QFETCH(QPoint, at);
    QFETCH(QPoint, from);
    VDynamicImage engine;
    engine.set_alpha(1);
    QImage picture = Probe(kW, kH);
    engine.Init(picture, E(effect), QSize());
    const Origin o = Decode(FrameImage(engine, i).pixel(at));
    QCOMPARE(o.kind, Origin::New);
    // Merging two rows or columns gives a position between them; two pixels of slack allow for
    // that and for the rounding.
    QVERIFY2(qAbs(o.x - from.x()) <= 2 && qAbs(o.y - from.y()) <= 2, qPrintable(Describe(o)));
}

void TestDynamicImage::endsAndStarts_data() {
    QTest::addColumn<int>("effect");
    // Effects 43 to 45 are strips that run through the frame, not entrances that come to rest.
    for (int e = 1; e <= 42; ++e)
        QTest::addRow("%d", e) << e;
}

// At alpha 1 over nothing, the last frame of every entrance is the picture
// and the first frame of all but the immediate ones, the flicker and the
// clear-only ones shows nothing of it.
void TestDynamicImage::endsAndStarts() {
    QFETCH(int, effect);
    VDynamicImage engine;
    engine.set_alpha(1);
    QImage picture = Probe(64, 32);
    const int n = engine.Init(picture, E(effect), QSize());
    // Effect 42 clears the frame, so it has no picture to end on.
    if (effect <= 41)
        QCOMPARE(FrameImage(engine, n), picture);
    // The flicker is among these because index 0 is even and shows the picture.
    const bool starts_empty = effect != 1 && effect != 32 && effect != 41;
    QCOMPARE(IsEmpty(FrameImage(engine, 0)), starts_empty);
}

void TestDynamicImage::pastTheEndDrawsNothing_data() {
    QTest::addColumn<int>("effect");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<int>("offset");
    // The fans and the overturn stop drawing above their count, so one step on the frame is empty
    // although the last one was whole.
    QTest::newRow("fan open n+1") << 20 << QSize() << 1;
    QTest::newRow("fan close n+1") << 21 << QSize() << 1;
    QTest::newRow("overturn n+1") << 40 << QSize() << 1;
    // At 20 + 30 = 50 the picture's last row has just left through the top, so the end itself is
    // empty.
    QTest::newRow("strip up at h+H") << 45 << QSize(kW, 30) << 0;
}

void TestDynamicImage::pastTheEndDrawsNothing() {
    QFETCH(int, effect);
    QFETCH(QSize, frame);
    QFETCH(int, offset);
    VDynamicImage engine;
    engine.set_alpha(1);
    QImage picture = Probe(kW, kH);
    const int n = engine.Init(picture, E(effect), frame);
    QVERIFY(IsEmpty(FrameImage(engine, n + offset)));
}

void TestDynamicImage::randomDrawsARealEntrance() {
    VDynamicImage engine;
    engine.set_alpha(1);
    QImage picture = Probe(64, 32);
    QSet<int> seen;
    for (int k = 0; k < 40; ++k) {
        const int n = engine.Init(picture, VDynamicImage::EN_Random, QSize());
        const int drawn = engine.effect();
        // The draw must land between the first move and the overturn, the range that the fallback
        // in set_effect leaves.
        QVERIFY2(drawn >= 2 && drawn <= 40, qPrintable(QString::number(drawn)));
        // The count must belong to the effect that was drawn, not to EN_Random.
        QCOMPARE(n, CountOf(drawn, picture.size()));
        seen << drawn;
        // The draw is seeded from the clock's milliseconds: wait for the
        // next one.
        const int ms = QTime::currentTime().msec();
        while (QTime::currentTime().msec() == ms) {
        }
    }
    // Which effects come up depends on the clock, so the test asks for no more than two different
    // ones.
    QVERIFY(seen.size() > 1);
}

void TestDynamicImage::frameSize() {
    VDynamicImage engine;
    engine.set_alpha(1);
    QImage picture = Probe(kW, kH);
    engine.Init(picture, VDynamicImage::EN_MoveLeft, QSize(0, 0));
    QCOMPARE(engine.GetFrame(1).size(), QSize(kW, kH));
    // set_effect alone changes the frame and keeps the picture, whose width of 40 still counts: 40
    // + 100.
    QCOMPARE(engine.set_effect(VDynamicImage::EN_ContinuousMoveLeft, QSize(100, 8)), kW + 100);
    QCOMPARE(engine.GetFrame(1).size(), QSize(100, 8));
    QCOMPARE(engine.set_effect(VDynamicImage::EN_ContinuousMoveUp, QSize(100, 8)), kH + 8);
}

void TestDynamicImage::alphaScalesEveryPixel() {
    VDynamicImage engine;
    // Set before the old picture is handed over, because the alpha scales it at that moment.
    engine.set_alpha(0.5);
    QImage picture = Probe(kW, kH);
    QPixmap before = QPixmap::fromImage(Probe(kW, kH, true));
    engine.set_last_time_pixmap(before);  // kept at alpha 0.5
    engine.Init(picture, VDynamicImage::EN_MoveLeft, QSize());
    const QImage shown = FrameImage(engine, 10);
    for (int x = 0; x < kW; ++x) {
        // The new picture at a = 127; the old one twice scaled.
        const int want = x >= kW - 10 ? 127 : 63;
        // int(255 * 0.5) is 127, and 127 * 127 / 255 is about 63; one step of slack covers the
        // rounding.
        QVERIFY2(qAbs(qAlpha(shown.pixel(x, 7)) - want) <= 1, qPrintable(QString::number(x)));
    }
}

void TestDynamicImage::lastTimePicture() {
    VDynamicImage engine;
    engine.set_alpha(1);
    QImage picture = Probe(kW, kH);
    QPixmap before = QPixmap::fromImage(Probe(kW, kH, true));
    engine.set_last_time_pixmap(before);
    engine.Init(picture, VDynamicImage::EN_CoverRight, QSize());
    // At index 5 the new picture covers columns 0 to 4, so column 30 is still the old one.
    QCOMPARE(Decode(FrameImage(engine, 5).pixel(30, 3)), Old(30, 3));

    // Another effect keeps both the picture and the one under it.
    QCOMPARE(engine.set_effect(VDynamicImage::EN_MoveDown, QSize()), kH);
    QImage shown = FrameImage(engine, 5);
    // The move down shows the picture's rows 15 to 19 in rows 0 to 4, so row 2 holds row 17.
    QCOMPARE(Decode(shown.pixel(3, 2)), New(3, kH - 3));
    QCOMPARE(Decode(shown.pixel(3, 12)), Old(3, 7));

    // A null picture removes it.
    QPixmap none;
    engine.set_last_time_pixmap(none);
    shown = FrameImage(engine, 5);
    // With nothing underneath, the part the picture has not reached is transparent.
    QCOMPARE(Decode(shown.pixel(3, 12)), Nothing());
    QCOMPARE(Decode(shown.pixel(3, 2)), New(3, kH - 3));
}

void TestDynamicImage::unknownEffectsKeepTheStart_data() {
    QTest::addColumn<int>("effect");
    QTest::newRow("46") << 46;
    QTest::newRow("1000") << 1000;
    QTest::newRow("-3") << -3;
}

void TestDynamicImage::unknownEffectsKeepTheStart() {
    QFETCH(int, effect);
    VDynamicImage engine;
    engine.set_alpha(0.5);
    QImage picture = Probe(kW, kH);
    QCOMPARE(engine.Init(picture, E(effect), QSize()), 1);
    QVERIFY(IsEmpty(FrameImage(engine, 1)));
    // Kept at alpha 1 and drawn at 0.5, the old picture is scaled once, giving 127 and not 63.
    engine.set_alpha(1);
    QPixmap before = QPixmap::fromImage(Probe(kW, kH, true));
    engine.set_last_time_pixmap(before);
    engine.set_alpha(0.5);
    const QImage shown = FrameImage(engine, 0);
    QCOMPARE(qAlpha(shown.pixel(4, 4)), 127);
    QCOMPARE(qRed(shown.pixel(4, 4)), 4);
}

// Also creates the GUI application object, which has to exist before a QPixmap is made.
QTEST_MAIN(TestDynamicImage)
#include "tst_dynamicimage.moc"

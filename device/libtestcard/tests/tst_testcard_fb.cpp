// Drawing into a file framebuffer: where points land at 270 degrees, what is
// clipped, text extents and glyphs, run-length images, the console calls off
// a real card.
#include "fbfixture.h"

#include "vl/testcard/psplash-fb.h"

#include <QtTest>

#include <clocale>
#include <climits>

using VlTest::Argb;
using VlTest::FbCard;

namespace {

// Owns one PSplashFB for a scope. The constructor doesn't check the result, so fb is null after a
// failed open and each test has to look at it before drawing. Tests declare it after their FbCard,
// so it is destroyed first, while the card still exists.
struct Handle {
    explicit Handle(int angle = 270, const char* dev = "/dev/fb0") : fb(psplash_fb_new(angle, dev)) {}
    ~Handle() { psplash_fb_destroy(fb); }
    PSplashFB* fb;
};

// Counts bytes, not pixels: a point drawn in colour 1, 2, 3 adds four with its 0xFF alpha, but a
// pure red one adds only two because its green and blue are 0.
int CountNonZero(const QByteArray& frame) {
    return int(std::count_if(frame.begin(), frame.end(), [](char c) { return c != 0; }));
}

}  // namespace

class TstTestcardFb : public QObject {
    Q_OBJECT

private slots:
    // The textExtents rows hold UTF-8 bytes and expect a two-byte letter to count as one
    // character, so the character type is set once before any of them runs.
    void initTestCase() { std::setlocale(LC_CTYPE, "C.UTF-8"); }

    void openGeometry_data();
    void openGeometry();
    void openFailures();
    void addressing270_data();
    void addressing270();
    void clipping_data();
    void clipping();
    void textExtents_data();
    void textExtents();
    void textGlyphs();
    void runLength_data();
    void runLength();
    void fullScreenFill();
};

void TstTestcardFb::openGeometry_data() {
    QTest::addColumn<int>("angle");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("270 swaps") << 270 << 768 << 1024;
    QTest::newRow("90 swaps") << 90 << 768 << 1024;
    QTest::newRow("0 as is") << 0 << 1024 << 768;
}

// At 90 and 270 degrees width and height are those of the turned view, while real_width,
// real_height and stride keep describing the memory: 1024 pixels of 4 bytes make 4096 bytes a line
// at every angle.
void TstTestcardFb::openGeometry() {
    QFETCH(int, angle);
    FbCard card(1024, 768);
    QVERIFY(card.ok());
    Handle h(angle, nullptr);  // null is fb0
    QVERIFY(h.fb);
    QFETCH(int, width);
    QFETCH(int, height);
    QCOMPARE(h.fb->width, width);
    QCOMPARE(h.fb->height, height);
    QCOMPARE(h.fb->stride, 4096);
    QCOMPARE(h.fb->bpp, 32);
    QCOMPARE(h.fb->real_width, 1024);
    QCOMPARE(h.fb->real_height, 768);
    QCOMPARE(h.fb->angle, angle);
}

void TstTestcardFb::openFailures() {
    // The third argument is the bits per pixel; at 0 the open has to give null.
    FbCard none(64, 48, 0);
    QVERIFY(!Handle().fb);
    FbCard bad(64, 48);
    // Overwrites the geometry the fixture made with one whose height is no number. The file is
    // closed before the open below, so the text has left QFile's buffer by then.
    QFile geo(bad.root() + "/dev/fb0.geometry");
    QVERIFY(geo.open(QIODevice::WriteOnly | QIODevice::Truncate));
    geo.write("64 forty-eight 32 256\n");
    geo.close();
    QVERIFY(!Handle().fb);
}

// At 270 degrees a point (x, y) lies on memory line x at byte 4 * (1023 - y): y = 10 gives 4 *
// 1013, and y = 1023 gives byte 0.
void TstTestcardFb::addressing270_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("byte");
    QTest::newRow("top-left is the top-right pixel") << 0 << 0 << 0 << 4 * 1023;
    QTest::newRow("bottom-right is the start of the last line") << 767 << 1023 << 767 << 0;
    QTest::newRow("bottom-left is the top-left pixel") << 0 << 1023 << 0 << 0;
    QTest::newRow("x runs down the lines") << 5 << 0 << 5 << 4 * 1023;
    QTest::newRow("y runs leftwards") << 0 << 10 << 0 << 4 * 1013;
}

void TstTestcardFb::addressing270() {
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, line);
    QFETCH(int, byte);
    FbCard card(1024, 768);
    Handle h;
    QVERIFY(h.fb);
    psplash_fb_plot_pixel(h.fb, x, y, 0x11, 0x22, 0x33);
    const uint8_t* p = card.bytes() + line * 4096 + byte;
    // Memory holds blue, green, red, then an alpha of 0xFF. All four bytes differ from 0, so the
    // count below also proves that no other pixel was touched.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(p), 4), QByteArray("\x33\x22\x11\xff", 4));
    QCOMPARE(CountNonZero(card.frame()), 4);
}

void TstTestcardFb::clipping_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("pixels");  // drawn on a 48 x 64 view (32 x 48 card at 270)
    QTest::newRow("x negative") << -1 << 0 << 1 << 1 << 0;
    QTest::newRow("y negative") << 0 << -1 << 1 << 1 << 0;
    QTest::newRow("x at width") << 48 << 0 << 1 << 1 << 0;
    QTest::newRow("y at height") << 0 << 64 << 1 << 1 << 0;
    QTest::newRow("corner overlap") << -2 << -2 << 4 << 4 << 4;
    QTest::newRow("edge overlap") << 46 << 62 << 10 << 10 << 4;
    // INT_MIN + INT_MAX is -1, so the rectangle ends before the view begins and nothing is drawn,
    // however large it is.
    QTest::newRow("whole and more") << INT_MIN << INT_MIN << INT_MAX << INT_MAX << 0;
    QTest::newRow("from origin, huge") << 0 << 0 << INT_MAX << INT_MAX << 48 * 64;
    // Here x + w doesn't fit an int, so an end worked out by plain addition would overflow.
    QTest::newRow("far end, huge") << INT_MAX << INT_MAX << INT_MAX << INT_MAX << 0;
    QTest::newRow("negative size") << 5 << 5 << -3 << 4 << 0;
}

void TstTestcardFb::clipping() {
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, pixels);
    FbCard card(64, 48);
    Handle fb;
    QVERIFY(fb.fb);
    // Rows of size 1 by 1 go through the single-point call and the others through the rectangle
    // call, so the one table checks the clipping of both.
    if (w == 1 && h == 1)
        psplash_fb_plot_pixel(fb.fb, x, y, 1, 2, 3);
    else
        psplash_fb_draw_rect(fb.fb, x, y, w, h, 1, 2, 3);
    QCOMPARE(CountNonZero(card.frame()), 4 * pixels);

    // Drawing knows four bytes a pixel only: a 16 bpp card is left alone.
    FbCard narrow(64, 48, 16);
    Handle fb16;
    // A 16 bpp screen still opens, unlike the 0 bpp one in openFailures; it is only the drawing
    // that leaves its memory at zero.
    QVERIFY(fb16.fb);
    psplash_fb_draw_rect(fb16.fb, 0, 0, INT_MAX, INT_MAX, 1, 2, 3);
    QCOMPARE(CountNonZero(narrow.frame()), 0);
}

void TstTestcardFb::textExtents_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("five characters") << QByteArray("Hello") << 40 << 12;
    // Widths add up across the lines, 3 * 8 = 24, and the height is 12 for each break, 2 * 12 =
    // 24. Text without a break, even empty text, is one font height tall.
    QTest::newRow("two line breaks") << QByteArray("a\nb\nc") << 24 << 24;
    QTest::newRow("empty") << QByteArray("") << 0 << 12;
    // Five characters in seven bytes, hence 5 * 8 = 40. The literal is split because the "e" would
    // otherwise be read as a further hex digit of \x9f; the "cd" below is split off for the same
    // reason.
    QTest::newRow("Latin-1 letters") << QByteArray(
                                            "Gr\xc3\xbc\xc3\x9f"
                                            "e")
                                     << 40 << 12;
    QTest::newRow("stops at a bad byte") << QByteArray(
                                                "ab\xff"
                                                "cd")
                                         << 16 << 12;
}

void TstTestcardFb::textExtents() {
    QFETCH(QByteArray, text);
    int w = -1, h = -1;
    // Measuring works without a framebuffer, from the font alone. Both results start at -1, so one
    // that is never written fails even in the row that expects a width of 0.
    psplash_fb_text_size(nullptr, &w, &h, &radeon_font, text.constData());
    QFETCH(int, width);
    QFETCH(int, height);
    QCOMPARE(w, width);
    QCOMPARE(h, height);
}

void TstTestcardFb::textGlyphs() {
    QCOMPARE(radeon_font.height, 12);
    FbCard card(64, 48);
    Handle fb;
    QVERIFY(fb.fb);
    // A background that is neither black nor white shows whether unset glyph bits leave the old
    // pixels alone or paint over them.
    card.fill(0x40);
    const QByteArray before = card.frame();
    psplash_fb_draw_text(fb.fb, 3, 2, 255, 255, 255, &radeon_font, "IIIII");
    // Every glyph is the same bits, 8 pixels further on; unset bits keep
    // what was there.
    int lit = 0;
    for (int r = 0; r < 12; ++r) {
        for (int k = 0; k < 8; ++k) {
            const uint32_t first = card.at(3 + k, 2 + r);
            QVERIFY(first == Argb(255, 255, 255) || first == 0x40404040u);
            lit += first == Argb(255, 255, 255);
            for (int g = 1; g < 5; ++g)
                QCOMPARE(card.at(3 + 8 * g + k, 2 + r), first);
        }
    }
    // Without this the loop above would also pass if nothing had been drawn, since every cell
    // would equal the untouched background.
    QVERIFY(lit > 6);
    // Five glyphs of 8 starting at 3 end at column 42, so column 43 is the first that must stay as
    // it was.
    QCOMPARE(card.at(3 + 40, 2), 0x40404040u);
    QVERIFY(card.frame() != before);

    // A line break returns to the left edge one font height down.
    FbCard two(64, 48);
    Handle fb2;
    psplash_fb_draw_text(fb2.fb, 3, 2, 255, 255, 255, &radeon_font, "I\nI");
    for (int r = 0; r < 12; ++r)
        for (int k = 0; k < 8; ++k)
            QCOMPARE(two.at(3 + k, 14 + r), two.at(3 + k, 2 + r) ? Argb(255, 255, 255) : 0u);
}

// The first byte of a packet gives its kind and count: with the top bit set, one pixel follows and
// is repeated (0x83 is three times); without it, that many separate pixels follow (0x02 is two). A
// count of 0, as 0x00 or 0x80, ends the image.
void TstTestcardFb::runLength_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("length");      // bytes handed over; -1: all
    QTest::addColumn<QList<int>>("lit");  // x of each lit point along rows of the image, -1 skips
    const QByteArray red("\xff\x00\x00", 3);
    const QByteArray redOpaque("\xff\x00\x00\xff", 4);
    const QByteArray clear("\x00\xff\x00\x00", 4);
    QTest::newRow("starts with 128") << 4 << 3 << QByteArray("\x80", 1) + red << -1 << QList<int>{};
    QTest::newRow("starts with 0") << 4 << 3 << QByteArray("\x00", 1) + red << -1 << QList<int>{};
    QTest::newRow("run of three") << 4 << 3 << QByteArray("\x83") + red << -1 << QList<int>{0, 1, 2};
    QTest::newRow("two literals") << 4 << 3 << QByteArray("\x02") + red + red << -1 << QList<int>{0, 1};
    QTest::newRow("run wraps a row") << 2 << 3 << QByteArray("\x83") + red << -1 << QList<int>{0, 1, 2};
    // A pixel with alpha 0 is not drawn but still takes up its place, so the third pixel lands at
    // 2, not at 1.
    QTest::newRow("clear pixel skipped")
        << 4 << 4 << QByteArray("\x03") + redOpaque + clear + redOpaque << -1 << QList<int>{0, 2};
    QTest::newRow("end byte after a run")
        << 4 << 3 << QByteArray("\x81") + red + QByteArray("\x00\x81", 2) + red << -1 << QList<int>{0};
    // The run's only pixel lacks its third byte, so none of the five points is drawn. In the next
    // row the whole literal before the cut one stays.
    QTest::newRow("run pixel cut") << 4 << 3 << QByteArray("\x85\xff\x00", 3) << -1 << QList<int>{};
    QTest::newRow("literal cut") << 4 << 3 << QByteArray("\x03") + red + QByteArray("\xff", 1) << -1
                                 << QList<int>{0};
    // The length of 4 covers one count byte and one pixel; the second packet starts just past it
    // and must not be read.
    QTest::newRow("stops at its length")
        << 4 << 3 << QByteArray("\x01") + red + QByteArray("\x01") + red << 4 << QList<int>{0};
    QTest::newRow("stops when the image is full")
        << 1 << 3 << QByteArray("\x01") + red + QByteArray("\x01") + red + QByteArray("\x01") + red << -1
        << QList<int>{0, 1};
}

void TstTestcardFb::runLength() {
    QFETCH(int, width);
    QFETCH(int, bpp);
    QFETCH(QByteArray, stream);
    QFETCH(int, length);
    QFETCH(QList<int>, lit);
    FbCard card(64, 48);
    Handle fb;
    QVERIFY(fb.fb);
    // The call gets the length without these eight bytes. A reader that runs over would take 0x7F
    // as a colour or as a count of 127, and the extra non-zero bytes would upset the count at the
    // end.
    const QByteArray guarded = stream + QByteArray(8, '\x7f');  // what lies past the given length
    psplash_fb_draw_image(fb.fb, 10, 20, width, 2, bpp, reinterpret_cast<const uint8_t*>(guarded.constData()),
                          size_t(length < 0 ? stream.size() : length));
    // Index i counts along the rows: in an image 2 wide, 2 is column 0 of the second row, so the
    // card's point (10, 21).
    for (int i : lit)
        QCOMPARE(card.at(10 + i % width, 20 + i / width), Argb(255, 0, 0));
    QCOMPARE(CountNonZero(card.frame()), 2 * lit.size());  // red and alpha bytes
}

// The figures live in bench/; this keeps the fill at the size of a real
// screen working and timed.
void TstTestcardFb::fullScreenFill() {
    FbCard card(1024, 768);
    Handle fb;
    QVERIFY(fb.fb);
    // The body may run many times; repeating the same fill leaves the same picture, so the checks
    // below hold for any number of rounds.
    QBENCHMARK { psplash_fb_draw_rect(fb.fb, 0, 0, fb.fb->width, fb.fb->height, 0, 0, 255); }
    QCOMPARE(card.at(767, 1023), Argb(0, 0, 255));
    QCOMPARE(card.mem(0, 0), Argb(0, 0, 255));
}

QTEST_GUILESS_MAIN(TstTestcardFb)
#include "tst_testcard_fb.moc"

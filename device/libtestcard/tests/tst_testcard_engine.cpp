// The screen-test engine on a file fb0: who takes the screen and gives it
// back, what each pattern puts where, hostile blocks, and the keys' sequence.
#include "fbfixture.h"
#include "vltestsupport.h"

#include "vl/testcard/psplash-fb.h"
#include "vl/testcard/vpanelprobe.h"
#include "vl/testcard/vtestcard.h"
#include "vl/time/vclock.h"
#include "vl/wire/screentest.h"

#include <QtTest>

#include <climits>
#include <random>

using Vl::Card::VTestcard;
using VlTest::Argb;
using VlTest::FbCard;
namespace W = Vl::Wire;

namespace {

// The QByteArray constructor copies the encoded bytes, so the result stays valid after the local
// vector is gone. The builders below that return a block all go through here, which means the
// tests feed the engine the same encoding that ScreenTestBlock produces.
QByteArray Bytes(const W::ScreenTestBlock& b) {
    const std::vector<uint8_t> v = b.Encode();
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

// A solid colour and the automatic ramp share the type kGrayTest. This builder leaves gray_auto at
// its default and sets the three channels; AutoGray() sets the flag instead.
QByteArray Solid(int r, int g, int b) {
    W::ScreenTestBlock block;
    block.type = W::kGrayTest;
    block.red = r;
    block.green = g;
    block.blue = b;
    return Bytes(block);
}

QByteArray AutoGray() {
    W::ScreenTestBlock block;
    block.type = W::kGrayTest;
    block.gray_auto = true;
    block.width = block.height = 128;
    return Bytes(block);
}

QByteArray Band(int width, int height) {
    W::ScreenTestBlock block;
    block.type = W::kColorBand;
    block.width = width;
    block.height = height;
    return Bytes(block);
}

// space is the distance between lines in pixels and period goes into the block's time field, which
// counts ticks: with 2, pauseAndBegin() expects a redraw on every second tick. The flags choose
// the kinds of line and can be combined, so 0x1E (30) asks for all four. Colour defaults to white,
// and the colour mode decides which channels show in which phase.
QByteArray GridBlock(int mode, int space, int period, int flags, int red = 255, int green = 255,
                     int blue = 255) {
    W::ScreenTestBlock block;
    block.type = W::kGridTest;
    block.red = red;
    block.green = green;
    block.blue = blue;
    block.color_mode = mode;
    block.space = space;
    block.time = period;
    block.flags = flags;
    return Bytes(block);
}

QByteArray TypeOnly(int type) {
    W::ScreenTestBlock block;
    block.type = type;
    return Bytes(block);
}

// A framebuffer in memory laid out like the card's, to draw what is expected.
struct Reference {
    // Width and height are swapped against the real sizes because the view is turned by 270
    // degrees: 480 x 400 in memory is drawn on as 400 wide and 480 high, with a stride of 1920
    // bytes. The buffer starts as zero bytes, the same state the engine leaves after clearing the
    // screen.
    Reference(int xres, int yres) : bytes(xres * yres * 4, '\0') {
        fb = PSplashFB{};
        fb.fd = -1;
        fb.width = yres;
        fb.height = xres;
        fb.real_width = xres;
        fb.real_height = yres;
        fb.bpp = 32;
        fb.stride = xres * 4;
        fb.angle = 270;
        // fb points straight into the storage of bytes, so drawing through fb changes bytes
        // without QByteArray noticing. Don't copy a Reference or resize bytes: the pointers would
        // still refer to the old storage.
        fb.base = fb.data = reinterpret_cast<uint8_t*>(bytes.data());
        fb.map_length = size_t(bytes.size());
    }
    QByteArray bytes;
    PSplashFB fb;
};

// Memory pixels of one line that are not black, as (column, colour).
QList<QPair<int, uint32_t>> LitInLine(const FbCard& card, int line, int columns) {
    QList<QPair<int, uint32_t>> lit;
    for (int c = 0; c < columns; ++c)
        if (card.mem(line, c) != 0)
            lit.append({c, card.mem(line, c)});
    return lit;
}

}  // namespace

// Qt Test runs the private slots in the order of declaration and calls a slot ending in _data
// first to fill the rows for its namesake. Every test builds its own Setup, so no engine state
// passes from one to the next. Time moves by hand: Tick() drives drawing and movement, and the
// manual clock drives the colour phases of the grids.
class TstTestcardEngine : public QObject {
    Q_OBJECT

private:
    // The members depend on their order. The card comes first so that the root and the settings
    // exist before the engine is made, and the engine comes last so that it is destroyed first,
    // while the clock it was given a pointer to is still alive.
    struct Setup {
        explicit Setup(int bpp = 32) : card(480, 400, bpp) {
            card.setSetting("screen_test_address", VlTest::uniqueLoopbackAddress().toString());
            card.setSetting("screen_test_port", "0");
            VTestcard::Options options;
            options.clock = &clock;
            // The engine starts without a listener; endings() relies on this when it checks that a
            // failed connection brings one up.
            options.listen = false;
            engine.reset(new VTestcard(options));
        }
        FbCard card;
        Vl::VManualClock clock;
        std::unique_ptr<VTestcard> engine;
    };

private slots:
    void solidFromIdle();
    void autoGrayRamp();
    void colorBand_data();
    void colorBand();
    void gridPhases_data();
    void gridPhases();
    void gridKeepsColourAcrossSpacings();
    void smartLineIsWhite();
    void checkerboards();
    void boardKeySequence();
    void hostileBlocks_data();
    void hostileBlocks();
    void noUsableFramebuffer_data();
    void noUsableFramebuffer();
    void pauseAndBegin();
    void remoteColorDuringPcTest();
    void refresh_data();
    void refresh();
    void endings_data();
    void endings();
    void readyMadeCommands_data();
    void readyMadeCommands();
};

void TstTestcardEngine::solidFromIdle() {
    Setup s;
    // Without this fill the frame could be all zeros already, and the check for clearing below
    // would prove nothing.
    s.card.fill(0x11);
    QSignalSpy started(s.engine.get(), &VTestcard::start);
    s.engine->RecvPcData(Solid(255, 0, 0));
    QCOMPARE(started.count(), 1);
    QCOMPARE(s.engine->enterType(), Vl::Card::kPcData);
    QCOMPARE(s.card.frame(), QByteArray(s.card.frame().size(), '\0'));  // cleared, not drawn yet

    s.engine->Tick();
    QByteArray red;
    // Bytes in memory run blue, green, red, alpha, so this is opaque red. The length has to be
    // given because the literal begins with a zero byte, where a plain C string would end.
    for (int i = 0; i < 480 * 400; ++i)
        red.append("\x00\x00\xff\xff", 4);
    QCOMPARE(s.card.frame(), red);

    // Byte 0 is the blue channel of the first pixel, which a second drawing of red would set back
    // to 0.
    s.card.bytes()[0] = 0x42;  // not drawn again on later ticks
    for (int i = 0; i < 5; ++i)
        s.engine->Tick();
    QCOMPARE(s.card.bytes()[0], uint8_t(0x42));
    QCOMPARE(started.count(), 1);
}

void TstTestcardEngine::autoGrayRamp() {
    Setup s;
    s.engine->RecvPcData(AutoGray());
    struct Check {
        int tick;
        int r, g, b;
        const char* label;
    };
    // Each channel climbs from 0 to 254 in 255 ticks, so green at tick 300 is 300 - 256 = 44.
    // Level 255 is not shown. Tick 766 is an extra black step that still carries the label B(254),
    // and tick 767 begins the next round, making a round 766 ticks long. The rows must stay in
    // rising tick order because the loop below can only go forward.
    const Check checks[] = {
        {1, 0, 0, 0, "R(0)"},       {2, 1, 0, 0, "R(1)"},     {255, 254, 0, 0, "R(254)"},
        {256, 0, 0, 0, "G(0)"},     {300, 0, 44, 0, "G(44)"}, {511, 0, 0, 0, "B(0)"},
        {765, 0, 0, 254, "B(254)"}, {766, 0, 0, 0, "B(254)"}, {767, 0, 0, 0, "R(0)"},
        {768, 1, 0, 0, "R(1)"},
    };
    int tick = 0;
    for (const Check& c : checks) {
        while (tick < c.tick) {
            s.engine->Tick();
            ++tick;
        }
        Reference ref(480, 400);
        // The background must be drawn before the label, since the rectangle covers the whole
        // view. Comparing full frames then checks colour, text and text position together.
        psplash_fb_draw_rect(&ref.fb, 0, 0, 400, 480, uint8_t(c.r), uint8_t(c.g), uint8_t(c.b));
        psplash_fb_draw_text(&ref.fb, 138, 10, 255, 255, 255, &radeon_font, c.label);
        QVERIFY2(s.card.frame() == ref.bytes,
                 qPrintable(QStringLiteral("tick %1, %2").arg(c.tick).arg(c.label)));
    }
}

void TstTestcardEngine::colorBand_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<QList<int>>>("points");  // x, y, r, g, b; r -1: untouched
    // The band starts at x = 128, and with a width of 256 the level rises by one per pixel: x =
    // 200 gives 200 - 128 = 72. The height of 100 splits into four strips of 25 lines, red, green,
    // blue and gray, so y = 24 and y = 25 lie on either side of the first border.
    QTest::newRow("256 x 100") << 256 << 100
                               << QList<QList<int>>{{128, 0, 0, 0, 0},     {383, 0, 255, 0, 0},
                                                    {200, 24, 72, 0, 0},   {200, 25, 0, 72, 0},
                                                    {200, 49, 0, 72, 0},   {200, 50, 0, 0, 72},
                                                    {200, 75, 72, 72, 72}, {383, 99, 255, 255, 255},
                                                    {200, 100, -1},        {127, 0, -1},
                                                    {384, 0, -1}};
    QTest::newRow("width 0") << 0 << 100 << QList<QList<int>>{{128, 0, -1}, {200, 50, -1}};
    QTest::newRow("width negative") << -5 << 100 << QList<QList<int>>{{128, 0, -1}};
    // Over so great a width the level is still 0 at the right edge, 271 pixels in, and the first
    // strip reaches past the bottom. Those points are opaque black, which alpha tells apart from
    // the untouched 0 at x = 127.
    QTest::newRow("huge, cut to the screen")
        << INT_MAX << INT_MAX << QList<QList<int>>{{128, 0, 0, 0, 0}, {399, 479, 0, 0, 0}, {127, 0, -1}};
    QTest::newRow("height negative") << 256 << -8 << QList<QList<int>>{{128, 0, -1}};
}

void TstTestcardEngine::colorBand() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QList<QList<int>>, points);
    Setup s;
    s.engine->RecvPcData(Band(width, height));  // drawn at once
    for (const QList<int>& p : points) {
        // Untouched points have only three entries, so p[3] and p[4] may be read only when p[2] is
        // not negative.
        const uint32_t expected = p[2] < 0 ? 0u : Argb(p[2], p[3], p[4]);
        QVERIFY2(s.card.at(p[0], p[1]) == expected, qPrintable(QStringLiteral("%1,%2").arg(p[0]).arg(p[1])));
    }
    const QByteArray drawn = s.card.frame();
    s.engine->Tick();
    QCOMPARE(s.card.frame(), drawn);
}

void TstTestcardEngine::gridPhases_data() {
    QTest::addColumn<int>("mode");
    // Colour follows the clock and not the ticks: the second entry equals the first because one
    // tick passes without any time. Mode 2 is back at red after two seconds, where mode 3 goes on
    // to blue.
    QTest::addColumn<QList<uint32_t>>("colours");  // at the command, next tick, after 1 s, after 2 s
    const uint32_t r = Argb(255, 0, 0), g = Argb(0, 255, 0), b = Argb(0, 0, 255);
    QTest::newRow("mode 1: red stays") << 1 << QList<uint32_t>{r, r, r, r};
    QTest::newRow("mode 2: red, green") << 2 << QList<uint32_t>{r, r, g, r};
    QTest::newRow("mode 3: red, green, blue") << 3 << QList<uint32_t>{r, r, g, b};
}

void TstTestcardEngine::gridPhases() {
    QFETCH(int, mode);
    QFETCH(QList<uint32_t>, colours);
    Setup s;
    s.engine->RecvPcData(GridBlock(mode, 16, 1, W::kGridHorizontal));
    // Lines 16 pixels apart on every memory line, one pixel further on at
    // each redraw.
    for (int step = 0; step < 4; ++step) {
        if (step == 1)
            s.engine->Tick();
        if (step >= 2) {
            // One millisecond more than a second, so the phase has changed whichever way the limit
            // itself is counted.
            s.clock.Advance(1001);
            s.engine->Tick();
        }
        for (int line : {0, 7, 399}) {
            const auto lit = LitInLine(s.card, line, 480);
            // 480 columns at a spacing of 16 give 30 lines. They start at columns 0, 16 and so on;
            // after one redraw they are at 15, 31 up to 479, and adding the step brings each back
            // to a multiple of 16.
            QCOMPARE(lit.size(), 30);
            for (const auto& p : lit) {
                QCOMPARE((p.first + step) % 16, 0);
                QCOMPARE(p.second, colours[step]);
            }
        }
    }
}

void TstTestcardEngine::gridKeepsColourAcrossSpacings() {
    Setup s;
    s.engine->RecvPcData(GridBlock(3, 64, 1, W::kGridHorizontal));
    for (int phase = 0; phase < 2; ++phase) {
        s.clock.Advance(1001);
        s.engine->Tick();
    }
    // value(0) yields a default pair when nothing is lit, so an empty line fails the comparison
    // instead of reading outside the list.
    QCOMPARE(LitInLine(s.card, 0, 480).value(0).second, Argb(0, 0, 255));
    // A finer grid goes on in the blue block, not somewhere past it.
    s.engine->RecvPcData(GridBlock(3, 16, 1, W::kGridHorizontal));
    // The new grid is read without a tick or a clock step in between: a grid command draws at
    // once, and the colour phase reached under the old spacing carries over.
    const auto lit = LitInLine(s.card, 0, 480);
    QCOMPARE(lit.size(), 30);
    QCOMPARE(lit.value(0).second, Argb(0, 0, 255));
}

void TstTestcardEngine::smartLineIsWhite() {
    // The same slant lines from the PC are in the block colour; during the
    // receiving-card set-up they are white in every colour phase.
    for (bool smart : {false, true}) {
        Setup s;
        if (smart) {
            s.engine->SmartSettingDrawLine();
            QCOMPARE(s.engine->enterType(), Vl::Card::kSmartLine);
        } else {
            s.engine->RecvPcData(GridBlock(3, 8, 10, W::kGridRightBias));
        }
        for (int phase = 0; phase < 3; ++phase) {
            const uint32_t block = phase == 0   ? Argb(255, 0, 0)
                                   : phase == 1 ? Argb(0, 255, 0)
                                                : Argb(0, 0, 255);
            int lit = 0;
            for (int line = 0; line < 400; line += 13)
                for (const auto& p : LitInLine(s.card, line, 480)) {
                    QCOMPARE(p.second, smart ? 0xFFFFFFFFu : block);
                    ++lit;
                }
            // The colour check sits inside the loop over lit pixels and would pass on an empty
            // screen; this count rules that out.
            QVERIFY(lit > 100);
            s.clock.Advance(1001);
            // The grid has a period of 10 ticks, so a clock step alone changes nothing on screen.
            // Ten ticks are sure to include one redraw, which picks up the new colour.
            for (int t = 0; t < 10; ++t)
                s.engine->Tick();
        }
    }
}

void TstTestcardEngine::checkerboards() {
    Setup s;
    s.engine->RecvPcData(TypeOnly(W::kMultiPointsTest));
    QList<QByteArray> shown;
    for (int tick = 1; tick <= 31; ++tick) {
        const QByteArray before = s.card.frame();
        s.engine->Tick();
        // The boards change at ticks 1, 11, 21 and 31, which is why 31 ticks yield four pictures.
        // On the ticks between, the frame must stay as it was, stray byte included.
        const bool swap = tick % 10 == 1;
        QCOMPARE(s.card.frame() != before, swap);
        if (swap)
            shown.append(s.card.frame());
        // Byte 4 is the blue of memory column 1, the point (0, 478). It is 255 on the even board
        // and 0 on the odd one, so a 0x42 left behind would spoil either comparison below.
        s.card.bytes()[4] = 0x42;  // a stray write is covered by the next frame
    }
    QCOMPARE(shown.size(), 4);
    // Lit where x + y is even, then where it is odd; the third and fourth
    // come from the copies the first two left.
    Reference even(480, 400), odd(480, 400);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 400; ++x)
            psplash_fb_plot_pixel((x + y) % 2 ? &odd.fb : &even.fb, x, y, 255, 255, 255);
    QVERIFY(shown[0] == even.bytes);
    QVERIFY(shown[1] == odd.bytes);
    QVERIFY(shown[2] == even.bytes);
    QVERIFY(shown[3] == odd.bytes);
}

void TstTestcardEngine::boardKeySequence() {
    QList<QByteArray> grids;
    {
        // What the PC's grid blocks with the sequence's values draw.
        Setup ref;
        // The order of the flags is the order in which presses 5 to 8 show the grids. The clock
        // stands still in both runs, so neither leaves the first colour phase.
        for (int flags : {W::kGridHorizontal, W::kGridVertical, W::kGridLeftBias, W::kGridRightBias}) {
            ref.engine->RecvPcData(GridBlock(3, 16, 5, flags));
            grids.append(ref.card.frame());
        }
    }
    Setup s;
    QSignalSpy started(s.engine.get(), &VTestcard::start);
    QSignalSpy exited(s.engine.get(), &VTestcard::exit);
    const uint32_t solids[] = {Argb(255, 255, 255), Argb(255, 0, 0), Argb(0, 255, 0), Argb(0, 0, 255)};
    for (int press = 1; press <= 8; ++press) {
        s.engine->BoardKeyPress();
        QCOMPARE(s.engine->enterType(), Vl::Card::kBoardKey);
        // Solid colours appear on the next tick, while a grid is drawn by the key press itself;
        // the grid branch therefore compares without ticking. Press 5 matches grids[0].
        if (press <= 4) {
            s.engine->Tick();
            QCOMPARE(s.card.at(0, 0), solids[press - 1]);
            QCOMPARE(s.card.at(399, 479), solids[press - 1]);
        } else {
            QVERIFY2(s.card.frame() == grids[press - 5], qPrintable(QString::number(press)));
        }
    }
    // The eighth press still shows a picture. Only the ninth ends the test and hands the screen
    // back.
    QCOMPARE(exited.count(), 0);
    s.engine->BoardKeyPress();
    QCOMPARE(exited.count(), 1);
    QCOMPARE(s.engine->enterType(), Vl::Card::kNormalPlay);
    // The next press starts over with white.
    s.engine->BoardKeyPress();
    s.engine->Tick();
    // The eight presses of the first round count as one start; the second comes from the press
    // after the exit.
    QCOMPARE(started.count(), 2);
    QCOMPARE(s.card.at(10, 10), solids[0]);
}

void TstTestcardEngine::hostileBlocks_data() {
    QTest::addColumn<QByteArray>("block");
    // False only means that the picture is not compared, not that it has to change. Such rows
    // still have to leave the engine running and open to the next command.
    QTest::addColumn<bool>("ignored");  // the picture stays as it was
    // The fixed seed gives the same bytes on every run, so a failure with noise can be repeated.
    std::mt19937 rng(19);
    QByteArray noise;
    for (int i = 0; i < 300; ++i)
        noise.append(char(rng()));
    QTest::newRow("grid spacing 0") << GridBlock(3, 0, 1, 0x1E) << true;
    QTest::newRow("grid spacing -1") << GridBlock(3, -1, 1, 0x1E) << true;
    QTest::newRow("grid spacing INT_MIN") << GridBlock(3, INT_MIN, 1, 0x1E) << true;
    // INT_MAX leaves no room for a further int addition, so this row covers the arithmetic on line
    // positions at its limit. The picture may change because the spacing is positive and the block
    // is accepted.
    QTest::newRow("grid spacing 2^31-1") << GridBlock(3, INT_MAX, 1, 0x1E) << false;
    QTest::newRow("grid spacing 2^31-1, period 2^31-1") << GridBlock(2, INT_MAX, INT_MAX, 0x1E) << false;
    QTest::newRow("grid spacing 1024") << GridBlock(3, 1024, 1, 0x1E) << false;
    QTest::newRow("band 2^31-1") << Band(INT_MAX, 100) << false;
    QTest::newRow("band INT_MIN") << Band(INT_MIN, INT_MIN) << true;
    // Cutting the encoded bytes leaves a readable type without all the fields it needs. Such a
    // block is dropped whole and not drawn with defaults.
    QTest::newRow("truncated grid") << GridBlock(3, 16, 1, 2).left(6) << true;
    QTest::newRow("truncated band") << Band(256, 100).left(9) << true;
    QTest::newRow("unknown type 7") << TypeOnly(7) << true;
    QTest::newRow("negative type") << TypeOnly(-1) << true;
    QTest::newRow("empty") << QByteArray() << false;  // reads as a solid black
    QTest::newRow("noise") << noise << false;
}

void TstTestcardEngine::hostileBlocks() {
    QFETCH(QByteArray, block);
    QFETCH(bool, ignored);
    Setup s;
    QSignalSpy exited(s.engine.get(), &VTestcard::exit);
    s.engine->RecvPcData(Solid(10, 20, 30));
    s.engine->Tick();
    const QByteArray before = s.card.frame();
    s.engine->RecvPcData(block);
    // Twelve steps of 400 ms make 4.8 seconds, enough for a grid that was accepted to redraw many
    // times and pass through several colour phases.
    for (int i = 0; i < 12; ++i) {
        s.clock.Advance(400);
        s.engine->Tick();
    }
    if (ignored)
        QCOMPARE(s.card.frame(), before);
    QCOMPARE(exited.count(), 0);
    // Still under the PC's control.
    s.engine->RecvPcData(Solid(0, 255, 0));
    s.engine->Tick();
    QCOMPARE(s.engine->enterType(), Vl::Card::kPcData);
    QCOMPARE(s.card.at(200, 200), Argb(0, 255, 0));
}

void TstTestcardEngine::noUsableFramebuffer_data() {
    QTest::addColumn<int>("bpp");
    // The two rows fail at different points: with 0 there is no device file to open, with 16 there
    // is one that can be mapped but has the wrong pixel format.
    QTest::newRow("no fb0") << 0;
    QTest::newRow("16 bpp") << 16;
}

void TstTestcardEngine::noUsableFramebuffer() {
    QFETCH(int, bpp);
    Setup s(bpp);
    QSignalSpy started(s.engine.get(), &VTestcard::start);
    QSignalSpy exited(s.engine.get(), &VTestcard::exit);
    // Without a framebuffer the card has no mapping, so frame() may be called only when bpp is not
    // 0.
    const QByteArray before = bpp ? s.card.frame() : QByteArray();
    s.engine->RecvPcData(Solid(255, 0, 0));
    s.engine->Tick();
    s.engine->BoardKeyPress();
    s.engine->Tick();
    s.engine->RemoteColorKeyW();
    s.engine->SmartSettingDrawLine();
    // Each attempt gives the screen straight back, and no test is left
    // holding the player.
    QCOMPARE(started.count(), 4);
    QCOMPARE(exited.count(), 4);
    QCOMPARE(s.engine->enterType(), Vl::Card::kNormalPlay);
    if (bpp)
        QCOMPARE(s.card.frame(), before);
}

void TstTestcardEngine::pauseAndBegin() {
    Setup s;
    // Mode 1 keeps the lines red, so a changed frame can only come from their movement.
    s.engine->RecvPcData(GridBlock(1, 16, 2, W::kGridHorizontal));
    // Compares only the first and last frame of the run. The grid shifts one pixel per redraw and
    // looks the same after 16 of them, so at period 2 a run of 32 ticks would wrongly count as no
    // movement.
    auto moves = [&](int ticks) {
        const QByteArray before = s.card.frame();
        for (int i = 0; i < ticks; ++i)
            s.engine->Tick();
        return s.card.frame() != before;
    };
    QVERIFY(moves(2));
    s.engine->RecvPcData(TypeOnly(W::kPause));
    QVERIFY(!moves(10));
    s.engine->RecvPcData(TypeOnly(W::kBegin));
    // The grid's own period again: every second tick.
    QVERIFY(moves(1));
    QVERIFY(!moves(1));
    QVERIFY(moves(1));
}

void TstTestcardEngine::remoteColorDuringPcTest() {
    Setup s;
    QSignalSpy started(s.engine.get(), &VTestcard::start);
    s.engine->RecvPcData(Solid(0, 0, 255));
    s.engine->RemoteColorKeyR();
    QCOMPARE(s.engine->enterType(), Vl::Card::kRemoteColor);
    s.engine->Tick();
    QCOMPARE(s.card.at(5, 5), Argb(255, 0, 0));
    s.engine->RecvPcData(Solid(0, 255, 0));
    QCOMPARE(s.engine->enterType(), Vl::Card::kPcData);
    s.engine->Tick();
    QCOMPARE(s.card.at(5, 5), Argb(0, 255, 0));
    // Control passed from the PC to the remote and back within one test, so the player was asked
    // for the screen just once.
    QCOMPARE(started.count(), 1);
}

void TstTestcardEngine::refresh_data() {
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("redrawn");
    // True means that Refresh() and one tick restore the picture completely. For the last two rows
    // the smear must still be there after that tick; the checkerboards would cover it only at
    // their next change, on tick 11.
    QTest::newRow("solid colour") << Solid(9, 9, 9) << true;
    QTest::newRow("colour band") << Band(256, 100) << true;
    QTest::newRow("grid drawn once") << GridBlock(1, 16, 0, W::kGridHorizontal) << false;
    QTest::newRow("checkerboards") << TypeOnly(W::kMultiPointsTest) << false;
}

void TstTestcardEngine::refresh() {
    QFETCH(QByteArray, block);
    QFETCH(bool, redrawn);
    Setup s;
    s.engine->RecvPcData(block);
    s.engine->Tick();
    const QByteArray drawn = s.card.frame();
    // The player drew a tip over the pattern, then asks for it again.
    const size_t at = size_t(130) * size_t(s.card.stride()) + size_t(480 - 1 - 50) * 4;  // point (130, 50)
    std::memset(s.card.bytes() + at, 0x42, 16);
    s.engine->Refresh();
    s.engine->Tick();
    QCOMPARE(s.card.frame() == drawn, redrawn);
}

void TstTestcardEngine::endings_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("exits");
    // Only the player's own return to play wipes the screen, and it raises no exit signal. The
    // other two endings signal the exit and leave the last picture standing.
    QTest::addColumn<bool>("cleared");
    QTest::newRow("exit block") << "exit" << true << 1 << false;
    QTest::newRow("failed connection") << "failed" << true << 1 << false;
    QTest::newRow("player back to play") << "player" << true << 0 << true;
    QTest::newRow("failed connection while idle") << "failed" << false << 0 << false;
}

void TstTestcardEngine::endings() {
    QFETCH(QString, how);
    QFETCH(bool, running);
    QFETCH(int, exits);
    QFETCH(bool, cleared);
    Setup s;
    QSignalSpy exited(s.engine.get(), &VTestcard::exit);
    if (running) {
        s.engine->RecvPcData(Solid(255, 255, 255));
        s.engine->Tick();
    }
    const QByteArray before = s.card.frame();
    if (how == "exit")
        s.engine->RecvPcData(TypeOnly(W::kExit));
    else if (how == "failed")
        s.engine->Result(false);
    else
        s.engine->SetEnterType(Vl::Card::kNormalPlay);
    QCOMPARE(exited.count(), exits);
    QCOMPARE(s.engine->enterType(), Vl::Card::kNormalPlay);
    // A running test leaves white unless the ending clears it. In the idle row nothing was ever
    // drawn, so the frame is zero without any clearing, hence the second condition.
    QCOMPARE(s.card.frame() == QByteArray(before.size(), '\0'), cleared || !running);
    if (how == "failed") {
        // The listener comes up after a failed connection in the idle row too, although no exit is
        // signalled there.
        QVERIFY(s.engine->panelprobe());  // listening again
        QVERIFY(s.engine->panelprobe()->isListening());
    }
    s.engine->Tick();  // an idle engine ignores ticks
    QCOMPARE(s.card.frame() == QByteArray(before.size(), '\0'), cleared || !running);
}

// The engine's ready-made commands draw what their command blocks would,
// and only while a test holds the screen.
void TstTestcardEngine::readyMadeCommands_data() {
    // The number selects a case in the switch of readyMadeCommands(), where 3 is caught by the
    // default branch. The two have to be changed together.
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("block");
    // Both runs get the same number of ticks. Three take the ramp to R(2), and twelve take the
    // grid past its period of 10, so a wrong period would show as well as a wrong first picture.
    QTest::addColumn<int>("ticks");
    QTest::newRow("AutoModeInit: white") << 0 << Solid(255, 255, 255) << 2;
    QTest::newRow("GrayTestFn: the ramp, one step a tick") << 1 << AutoGray() << 3;
    QTest::newRow("ColorBandFn: 128 x 128") << 2 << Band(128, 128) << 2;
    // All four kinds of line; the colour word left out reads as 0.
    QTest::newRow("GridTestFn") << 3 << GridBlock(3, 16, 10, 30) << 12;
}

void TstTestcardEngine::readyMadeCommands() {
    QFETCH(int, command);
    QFETCH(QByteArray, block);
    QFETCH(int, ticks);
    const auto run = [command](VTestcard* engine) {
        switch (command) {
        case 0:
            engine->AutoModeInit();
            break;
        case 1:
            engine->GrayTestFn();
            break;
        case 2:
            engine->ColorBandFn();
            break;
        default:
            engine->GridTestFn();
            break;
        }
    };
    QByteArray expected;
    {
        // This Setup is gone before the next one is built. FbCard sets the card root through a
        // static call, so two cards alive together would compete for it.
        Setup s;
        s.engine->RecvPcData(block);
        for (int i = 0; i < ticks; ++i)
            s.engine->Tick();
        expected = s.card.frame();
    }
    Setup s;
    // A fresh frame is all zeros, so only a fill like this reveals a command that merely clears
    // the screen while idle.
    s.card.fill(0x11);
    const QByteArray idle = s.card.frame();
    run(s.engine.get());  // no test holds the screen: nothing happens
    QCOMPARE(s.card.frame(), idle);
    QCOMPARE(s.engine->enterType(), Vl::Card::kNormalPlay);

    // This block takes the screen so that the command is accepted. No tick follows it, so its
    // colour is not drawn and the command starts from a cleared screen, as the block did in the
    // expected run.
    s.engine->RecvPcData(Solid(1, 2, 3));
    run(s.engine.get());
    for (int i = 0; i < ticks; ++i)
        s.engine->Tick();
    QVERIFY(s.card.frame() == expected);
}

// The guiless main creates a QCoreApplication, so the tests need no display. The moc file is
// included below because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TstTestcardEngine)
#include "tst_testcard_engine.moc"

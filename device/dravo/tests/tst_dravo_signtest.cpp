// The screen test on a whole simulated card, as its LED screen shows it: the
// real control server, the real player and the display tick, the PC's test
// blocks on the player's screen-test port, and the screen as vl-fbcompose
// composes it. Every pattern shows upright on the LED screen's own area;
// the test and the player hand the screen over without either writing
// over the other, however quickly blocks follow one another.
//
// VL_SIGNTEST_SHOTS=DIR keeps the composed screen of each pattern there.
#include "screenfixture.h"
#include "testblocks.h"

#include "cardscreen.h"
#include "serverkit.h"
#include "vltestsupport.h"

#include <QPainter>
#include <QTcpSocket>
#include <QtTest>

#include <functional>

namespace {

using DravoTest::Band;
using DravoTest::Bytes;
using DravoTest::Differences;
using DravoTest::Only;
using DravoTest::Solid;
using Vl::Wire::ScreenTestBlock;

// The LED screen: the player's window at (128, 0).
const QRect kScreen(128, 0, 128, 64);
// The program's page stands at (32, 16) of the screen.
const QRect kArea(32, 16, 64, 32);
// The player's log line when it has written fb0 again after a test.
const QByteArray kFirstFrame = "fb0 given back by the screen test: first frame written";

ScreenTestBlock Ramp() {
    ScreenTestBlock b = Only(Vl::Wire::kGrayTest);
    b.gray_auto = true;
    b.width = kScreen.width();
    b.height = kScreen.height();
    return b;
}

// Red lines, two moves a second at 30 ticks a second.
ScreenTestBlock Grid(int flags, int space) { return DravoTest::Grid(flags, space, 1, 15); }

QRgb Rgb(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000u; }

bool Filled(const QImage& s, QRgb c) {
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if (Rgb(s, x, y) != (c | 0xFF000000u))
                return false;
    return true;
}

// Four bands a quarter of height each, red, green, blue and white, rising
// from 0 over width columns from the screen's left; black elsewhere.
bool Bands(const QImage& s, int width, int height) {
    const int q = height / 4;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            QRgb want = qRgb(0, 0, 0);
            if (x < width && y < height) {
                const int v = int(unsigned(float(x) * (256.0f / float(width))) & 0xFF);
                want = y < q       ? qRgb(v, 0, 0)
                       : y < 2 * q ? qRgb(0, v, 0)
                       : y < 3 * q ? qRgb(0, 0, v)
                                   : qRgb(v, v, v);
            }
            if (Rgb(s, x, y) != want)
                return false;
        }
    return true;
}

// Lines of one colour, space apart, across the screen (rows) or down it
// (columns), black between them.
bool Lines(const QImage& s, bool rows, int space, QRgb colour) {
    const int count = rows ? s.height() : s.width();
    const int length = rows ? s.width() : s.height();
    int last_lit = -1;
    for (int i = 0; i < count; ++i) {
        const QRgb first = rows ? Rgb(s, 0, i) : Rgb(s, i, 0);
        if (first != colour && first != qRgb(0, 0, 0))
            return false;
        for (int k = 1; k < length; ++k)
            if ((rows ? Rgb(s, k, i) : Rgb(s, i, k)) != first)
                return false;
        if (first == colour) {
            if (last_lit >= 0 && i - last_lit != space)
                return false;
            last_lit = i;
        }
    }
    return last_lit >= 0;
}

// White on every other pixel, black elsewhere.
bool Checkerboard(const QImage& s) {
    const int lit = Rgb(s, 0, 0) == qRgb(255, 255, 255) ? 0 : 1;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if (Rgb(s, x, y) != ((x + y) % 2 == lit ? qRgb(255, 255, 255) : qRgb(0, 0, 0)))
                return false;
    return true;
}

// One level of one primary over the screen, with its label in white near
// the top left corner.
bool RampStep(const QImage& s) {
    const QRect label(10, 10, 6 * 8, 12);
    const QRgb level = Rgb(s, 0, s.height() - 1);
    const int lit = (qRed(level) > 0) + (qGreen(level) > 0) + (qBlue(level) > 0);
    if (lit > 1)
        return false;
    int white = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            const QRgb p = Rgb(s, x, y);
            if (label.contains(x, y) && p == qRgb(255, 255, 255))
                ++white;
            else if (p != level)
                return false;
        }
    return white > 0;
}

}  // namespace

class TestDravoSignTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void patternsOnTheScreen_data();
    void patternsOnTheScreen();
    void handOverUnderRepetition();

private:
    QImage Screen() { return Vl::Card::ComposeScreen(kit_.root().path(), kScreen); }
    // Waits until the screen passes check; keeps the last one in last.
    bool WaitForScreen(const std::function<bool(const QImage&)>& check, QImage* last = nullptr,
                       int timeout_ms = 10000);
    // The screen passes check at every look for ms.
    bool Holds(const std::function<bool(const QImage&)>& check, int ms, QString* why);
    // The program's page in its area, black around it.
    bool ProgramShows(const QImage& s) {
        QImage rest = s.convertToFormat(QImage::Format_ARGB32);
        QPainter(&rest).fillRect(kArea, Qt::black);
        return Differences(s.copy(kArea), page_) == 0 && Filled(rest, qRgb(0, 0, 0));
    }
    bool Connect(QTcpSocket* pc);
    bool Send(QTcpSocket* pc, const QByteArray& blocks);
    // Sends, closes the connection when asked, and waits until the player
    // logs text once more.
    bool SendAndWaitFor(QTcpSocket* pc, const QByteArray& blocks, const QByteArray& text, bool close = false);

    ServerKit kit_;
    VlTest::Child ticks_, dravo_;
    QTemporaryDir work_;
    quint16 test_port_ = 0;
    const QImage page_ = DravoTest::Page(Qt::blue, Qt::yellow);
};

void TestDravoSignTest::initTestCase() {
    QVERIFY(work_.isValid());
    kit_.root().setSetting("server_address", kit_.address().toString());
    kit_.root().setSetting("screen_test_address", kit_.address().toString());
    test_port_ = VlTest::freePort(kit_.address());
    kit_.root().setSetting("screen_test_port", QString::number(test_port_));

    // The program: a 128 x 64 screen, one page that stays for a minute.
    const QString factory = kit_.cardPath("/home/root/dravo_data/factory");
    QDir().mkpath(factory + "/sub");
    auto screen = DravoTest::MakeScreen({{"width", "128"}, {"height", "64"}, {"DeviceModel", "Z6"}});
    Vl::VNode* area = DravoTest::AddProgram(screen.get(), {}, 1, 2)->children().at(0);
    area->SetAttribute("X", QString::number(kArea.x()));
    area->SetAttribute("Y", QString::number(kArea.y()));
    area->SetAttribute("Width", QString::number(kArea.width()));
    area->SetAttribute("Height", QString::number(kArea.height()));
    DravoTest::AddPage(area, factory, "sub/page0.png", page_, 600);
    area->GetList("EffectsList")->items()->first()->insert("FileName", "/sub/page0.png");
    QVERIFY(DravoTest::WriteScreen(screen.get(), factory + "/config.qvx"));

    // Without tips the player's window looks the same before and after a
    // test: nothing but the hand-over itself makes it write fb0 again.
    QFile flag(kit_.cardPath("/home/root/dravo_data/hide_remote_tips"));
    QVERIFY(flag.open(QIODevice::WriteOnly));
    flag.close();

    QVERIFY(kit_.start());
    const QProcessEnvironment env = VlTest::cardEnvironment(kit_.root().path());
    QVERIFY(
        ticks_.start(VlTest::binary("vl-ticksim"), {"--card-root", kit_.root().path(), "--hz", "30"}, env));
    QVERIFY(dravo_.start(VlTest::binary("dravo"), {}, env));
    QVERIFY(dravo_.waitForOutput("GUI thread ID"));
    QVERIFY2(WaitForScreen([this](const QImage& s) { return ProgramShows(s); }),
             dravo_.output().right(3000).constData());
}

void TestDravoSignTest::cleanupTestCase() {
    dravo_.stop();
    ticks_.stop();
}

bool TestDravoSignTest::WaitForScreen(const std::function<bool(const QImage&)>& check, QImage* last,
                                      int timeout_ms) {
    QImage seen;
    const bool ok = VlTest::waitUntil(
        [&] {
            seen = Screen();
            return !seen.isNull() && check(seen);
        },
        timeout_ms);
    if (last)
        *last = seen;
    return ok;
}

bool TestDravoSignTest::Holds(const std::function<bool(const QImage&)>& check, int ms, QString* why) {
    QElapsedTimer timer;
    timer.start();
    int looks = 0;
    do {
        const QImage s = Screen();
        ++looks;
        if (s.isNull() || !check(s)) {
            const QString png = qEnvironmentVariable("VL_SIGNTEST_SHOTS", work_.path()) +
                                QStringLiteral("/broken-%1.png").arg(looks);
            s.save(png, "PNG");
            *why = QStringLiteral("look %1 after %2 ms: %3").arg(looks).arg(timer.elapsed()).arg(png);
            return false;
        }
        QTest::qWait(10);
    } while (timer.elapsed() < ms);
    return true;
}

bool TestDravoSignTest::Connect(QTcpSocket* pc) {
    pc->connectToHost(kit_.address(), test_port_);
    return pc->waitForConnected(5000);
}

bool TestDravoSignTest::Send(QTcpSocket* pc, const QByteArray& blocks) {
    pc->write(blocks);
    return pc->waitForBytesWritten(5000);
}

bool TestDravoSignTest::SendAndWaitFor(QTcpSocket* pc, const QByteArray& blocks, const QByteArray& text,
                                       bool close) {
    const int before = dravo_.output().count(text);
    if (!Send(pc, blocks))
        return false;
    if (close)
        pc->disconnectFromHost();
    return VlTest::waitUntil([&] { return dravo_.output().count(text) > before; });
}

void TestDravoSignTest::patternsOnTheScreen_data() {
    QTest::addColumn<bool>("onBlack");  // a black fill first: the band leaves the rest as it was
    QTest::addColumn<QByteArray>("blocks");
    QTest::addColumn<QString>("shows");  // which check the screen passes

    QTest::newRow("solid") << false << Bytes(Solid(qRgb(255, 128, 0))) << "solid";
    QTest::newRow("gray ramp") << false << Bytes(Ramp()) << "ramp";
    QTest::newRow("band as large as the screen") << false << Bytes(Band(128, 64)) << "band 128 64";
    QTest::newRow("band smaller than the screen") << true << Bytes(Band(100, 40)) << "band 100 40";
    QTest::newRow("grid, horizontal lines") << false << Bytes(Grid(Vl::Wire::kGridHorizontal, 8)) << "rows";
    QTest::newRow("grid, vertical lines") << false << Bytes(Grid(Vl::Wire::kGridVertical, 8)) << "columns";
    QTest::newRow("multi points") << false << Bytes(Only(Vl::Wire::kMultiPointsTest)) << "checkerboard";
}

void TestDravoSignTest::patternsOnTheScreen() {
    QFETCH(bool, onBlack);
    QFETCH(QByteArray, blocks);
    QFETCH(QString, shows);
    std::function<bool(const QImage&)> check;
    const QStringList words = shows.split(' ');
    if (shows == "solid")
        check = [](const QImage& s) { return Filled(s, qRgb(255, 128, 0)); };
    else if (shows == "ramp")
        check = RampStep;
    else if (words[0] == "band")
        check = [&](const QImage& s) { return Bands(s, words[1].toInt(), words[2].toInt()); };
    else if (shows == "rows" || shows == "columns")
        check = [&](const QImage& s) { return Lines(s, shows == "rows", 8, qRgb(255, 0, 0)); };
    else
        check = Checkerboard;

    QTcpSocket pc;
    QVERIFY(Connect(&pc));
    if (onBlack) {
        QVERIFY(Send(&pc, Bytes(Solid(qRgb(0, 0, 0)))));
        QVERIFY(WaitForScreen([](const QImage& s) { return Filled(s, qRgb(0, 0, 0)); }));
    }
    QVERIFY(Send(&pc, blocks));
    QImage last;
    const bool shown = WaitForScreen(check, &last);
    last.save(work_.path() + "/last.png", "PNG");
    QVERIFY2(shown, qPrintable("the screen shows " + work_.path() + "/last.png"));

    // The picture the compose tool writes of the LED screen.
    const QString dir = qEnvironmentVariable("VL_SIGNTEST_SHOTS", work_.path());
    QDir().mkpath(dir);
    const QString png =
        dir + "/" + QString(QTest::currentDataTag()).replace(QRegularExpression("[ ,]+"), "-") + ".png";
    QProcess compose;
    compose.start(VlTest::binary("vl-fbcompose"),
                  {"--card-root", kit_.root().path(), "--out", png, "--x", QString::number(kScreen.x()),
                   "--y", QString::number(kScreen.y()), "--width", QString::number(kScreen.width()),
                   "--height", QString::number(kScreen.height())});
    QVERIFY(compose.waitForFinished(10000));
    QCOMPARE(compose.exitCode(), 0);
    const QImage written(png);
    QCOMPARE(written.size(), kScreen.size());
    // The moving patterns may have moved on meanwhile.
    if (shows != "rows" && shows != "columns" && shows != "checkerboard" && shows != "ramp")
        QVERIFY(check(written));

    // The program comes back after the exit block.
    QVERIFY(Send(&pc, Bytes(Only(Vl::Wire::kExit))));
    QVERIFY2(WaitForScreen([this](const QImage& s) { return ProgramShows(s); }),
             dravo_.output().right(3000).constData());
}

// A test starts right after another ended, a cut block ends a connection,
// a test ends, a test comes and goes at once: each time the screen shows
// what the last of them drew and keeps showing it.
void TestDravoSignTest::handOverUnderRepetition() {
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
    const QByteArray band = Bytes(Band(128, 64));
    QString why;
    for (int i = 0; i < 20; ++i) {
        const QRgb first = colours[i % 4], second = colours[(i + 1) % 4];
        const QString round = QStringLiteral("round %1, ").arg(i);
        QTcpSocket pc;
        QVERIFY(Connect(&pc));
        QVERIFY(Send(&pc, Bytes(Solid(first))));
        QVERIFY2(WaitForScreen([&](const QImage& s) { return Filled(s, first); }), qPrintable(round));

        // A new test's fill right after an exit.
        QVERIFY(Send(&pc, Bytes(Only(Vl::Wire::kExit)) + Bytes(Solid(second))));
        QVERIFY2(WaitForScreen([&](const QImage& s) { return Filled(s, second); }), qPrintable(round));
        QVERIFY2(Holds([&](const QImage& s) { return Filled(s, second); }, 300, &why),
                 qPrintable(round + "after exit and fill: " + why));

        // A band block cut short by the end of its connection, inside its
        // type or after it, draws nothing.
        const int cut = 1 + i % (band.size() - 1);
        const QByteArray seen = cut < 4 ? "cut inside its type" : "test_type_ = 1";
        QVERIFY2(SendAndWaitFor(&pc, band.left(cut), seen, true),
                 qPrintable(round + "cut at " + QString::number(cut)));
        QVERIFY2(Holds([&](const QImage& s) { return Filled(s, second); }, 300, &why),
                 qPrintable(round + "after a band cut at " + QString::number(cut) + ": " + why));

        // The test ends: the program, and only it, again.
        QTcpSocket end;
        QVERIFY(Connect(&end));
        QVERIFY(SendAndWaitFor(&end, Bytes(Only(Vl::Wire::kExit)), kFirstFrame));
        QVERIFY2(WaitForScreen([this](const QImage& s) { return ProgramShows(s); }), qPrintable(round));
        QVERIFY2(Holds([this](const QImage& s) { return ProgramShows(s); }, 300, &why),
                 qPrintable(round + "after the end: " + why));

        // A test that starts and ends before the player looks again.
        QTcpSocket flash;
        QVERIFY(Connect(&flash));
        // The program was on the screen before: look only once the player
        // has written its window again.
        QVERIFY(SendAndWaitFor(&flash, Bytes(Solid(first)) + Bytes(Only(Vl::Wire::kExit)), kFirstFrame));
        QVERIFY2(WaitForScreen([this](const QImage& s) { return ProgramShows(s); }), qPrintable(round));
        QVERIFY2(Holds([this](const QImage& s) { return ProgramShows(s); }, 300, &why),
                 qPrintable(round + "after a test that came and went: " + why));
    }
}

QTEST_MAIN(TestDravoSignTest)
#include "tst_dravo_signtest.moc"

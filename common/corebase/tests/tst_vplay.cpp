/*
 * Tests the play controller on a temporary card root, where framebuffers are plain files and
 * commands are recorded for comparison. Tests start programs with Play(), then report finished
 * areas or let the timer run, and check the signals, the state, the overlay commands and the bytes
 * of the framebuffer files. The controller is a single shared object, so its state and current
 * framebuffer carry over from one test to the next, and the test of the first play has to stay
 * first.
 */
#include "capture.h"
#include "vltestsupport.h"
#include "vplay.h"

#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/framebuffer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using Vl::VPlay;
using namespace Vl::Card;

namespace {

// Built at program start, before initTestCase() activates the temporary root, so the expected
// commands name the files without regard to that root.
const std::string kOverlay1 = OverlayEnableFile(1);
const std::string kOverlay2 = OverlayEnableFile(2);

// The recorded form of a command is a list of words, with the redirection sign as a word of its
// own.
Argv Echo(int value, const std::string& file) { return {"echo", std::to_string(value), ">", file}; }

QByteArray ReadCardFile(const char* card_path) {
    // A file that cannot be opened gives an empty array. Comparing a byte count with the size
    // would then hold as 0 == 0, so a test that relies on the content checks for emptiness as
    // well.
    QFile f(QString::fromStdString(VCardRoot::Path(card_path)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool FillCardFile(const char* card_path, char byte) {
    QFile f(QString::fromStdString(VCardRoot::Path(card_path)));
    // ReadWrite keeps the content and thus the size; WriteOnly would cut the file to nothing
    // before size() is asked.
    if (!f.open(QIODevice::ReadWrite))
        return false;
    const qint64 size = f.size();
    return f.write(QByteArray(int(size), byte)) == size;
}

// The order in which the controller's signals arrive.
class SignalLog : public QObject {
public:
    explicit SignalLog(VPlay* play) {
        // With this as the context object the connections end with the log. That matters because
        // the controller outlives each test and would otherwise call into a destroyed object.
        connect(play, &VPlay::PlayNext, this, [this] { add("PlayNext"); });
        connect(play, &VPlay::Start, this, [this] { add("Start"); });
        connect(play, &VPlay::Stop, this, [this] { add("Stop"); });
        connect(play, &VPlay::Pause, this, [this] { add("Pause"); });
    }
    QStringList names;
    // Stays -1 until a PlayNext arrives while clock runs, so a test that waits on it must start
    // the clock first.
    qint64 lastPlayNextMs = -1;
    QElapsedTimer clock;

private:
    void add(const char* name) {
        names << QString::fromLatin1(name);
        if (qstrcmp(name, "PlayNext") == 0)
            lastPlayNextMs = clock.isValid() ? clock.elapsed() : -1;
    }
};

}  // namespace

// The slots run in the order declared here, which the first test depends on.
class TestPlay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void firstPlayShowsSecondFramebuffer();
    void completionReports_data();
    void completionReports();
    void timedProgramEnds();
    void pauseOverDueTimeLengthensProgram();
    void pauseBeforeDueTimeKeepsLength();
    void secondPlayReplacesTimer();
    void setStatePlayAndStop();
    void hideFb_data();
    void hideFb();
    void cleanFb_data();
    void cleanFb();
    void cleanFbFailures_data();
    void cleanFbFailures();

private:
    // A member, so that the temporary root lasts as long as all the tests do.
    VlTest::TempCardRoot card_;
};

void TestPlay::initTestCase() {
    QVERIFY(card_.isValid());
    card_.activate();
    // The tests compare the runner's list of commands, which has to be kept for that.
    QCOMPARE(VCommandRunner::instance().mode(), VCommandRunner::Mode::Record);
}

// Runs before each test and each data row; without it the commands of earlier ones would be in the
// list.
void TestPlay::init() { VCommandRunner::instance().ClearRecorded(); }

void TestPlay::firstPlayShowsSecondFramebuffer() {
    VPlay* play = VPlay::instance();
    // These values hold just for a controller that has not played yet.
    QCOMPARE(play->state(), Vl::EN_Stop);
    QCOMPARE(QByteArray(play->CurrentFb()), QByteArray("/dev/fb1"));
    QVERIFY(FillCardFile("/dev/fb1", '\x5a'));
    QVERIFY(FillCardFile("/dev/fb2", '\x5a'));
    SignalLog log(play);

    play->Play({5, 9}, -1, 1);

    QCOMPARE(log.names, QStringList{"Start"});
    QCOMPARE(play->state(), Vl::EN_Play);
    QCOMPARE(QByteArray(play->CurrentFb()), QByteArray("/dev/fb2"));
    QCOMPARE(QByteArray(play->IdleFb()), QByteArray("/dev/fb2"));
    // The order counts: the overlay shown so far is switched off before the other is switched on.
    QCOMPARE(VCommandRunner::instance().Recorded(),
             (std::vector<Argv>{Echo(0, kOverlay1), Echo(1, kOverlay2)}));
    QVERIFY(!OverlayEnabled(1));
    QVERIFY(OverlayEnabled(2));
    // The new framebuffer was cleared from 0x5a to zeros, while the old one keeps its bytes.
    const QByteArray fb2 = ReadCardFile("/dev/fb2");
    QVERIFY(!fb2.isEmpty());
    QCOMPARE(fb2.count('\0'), fb2.size());
    QCOMPARE(ReadCardFile("/dev/fb1").count('\x5a'), ReadCardFile("/dev/fb1").size());

    // And back to the first one.
    play->Play({5}, -1, 1);
    QCOMPARE(QByteArray(play->CurrentFb()), QByteArray("/dev/fb1"));
    QVERIFY(OverlayEnabled(1));
    QVERIFY(!OverlayEnabled(2));
    QCOMPARE(ReadCardFile("/dev/fb1").count('\0'), ReadCardFile("/dev/fb1").size());
}

void TestPlay::completionReports_data() {
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("reports");
    QTest::addColumn<QList<int>>("play_next");  // PlayNext signals so far, after each report

    // The second 5 is a repeat and 7 is no area of the program, so the pass ends when 9 reports.
    QTest::newRow("repeats and strangers change nothing")
        << QList<int>{5, 9} << -1 << 1 << QList<int>{5, 5, 7, 9} << QList<int>{0, 0, 0, 1};
    QTest::newRow("two passes") << QList<int>{5} << -1 << 2 << QList<int>{5, 5} << QList<int>{0, 1};
    // The reports fall into the passes 5 9, then 9 9 5, then 5 9. Within the second, the repeated
    // 9 counts once and the pass waits for 5; PlayNext comes with the last report of the third.
    QTest::newRow("three passes of two areas")
        << QList<int>{5, 9} << -1 << 3 << QList<int>{5, 9, 9, 9, 5, 5, 9} << QList<int>{0, 0, 0, 0, 0, 0, 1};
    QTest::newRow("count 0 plays one pass") << QList<int>{5} << -1 << 0 << QList<int>{5} << QList<int>{1};
    // The duration is 0 here, and the report still ends the program: 0 sets no time, just like -1.
    QTest::newRow("negative count plays one pass")
        << QList<int>{5} << 0 << -4 << QList<int>{5} << QList<int>{1};
    // One minute is far longer than the test runs, so a PlayNext here could come from the reports
    // alone.
    QTest::newRow("timed program ignores reports")
        << QList<int>{5} << 60000 << 1 << QList<int>{5, 5, 5} << QList<int>{0, 0, 0};
    // With no area to wait for, no report can complete a pass, whatever its id.
    QTest::newRow("no areas never ends")
        << QList<int>{} << -1 << 1 << QList<int>{0, 1, 5} << QList<int>{0, 0, 0};
}

void TestPlay::completionReports() {
    QFETCH(QList<int>, ids);
    QFETCH(int, duration);
    QFETCH(int, count);
    QFETCH(QList<int>, reports);
    QFETCH(QList<int>, play_next);
    VPlay* play = VPlay::instance();
    QSignalSpy next(play, &VPlay::PlayNext);
    QSignalSpy start(play, &VPlay::Start);
    play->Play(ids, duration, count);
    QCOMPARE(start.count(), 1);
    for (int i = 0; i < reports.size(); ++i) {
        play->Complete(reports[i]);
        QVERIFY2(next.count() == play_next[i], qPrintable(QStringLiteral("after report %1").arg(i)));
    }
    QCOMPARE(start.count(), 1);  // further passes go on without a new start
    // Leaves the shared controller stopped for the next row, above all after the one with the long
    // duration.
    play->SetState(Vl::EN_Stop);
}

void TestPlay::timedProgramEnds() {
    VPlay* play = VPlay::instance();
    SignalLog log(play);
    log.clock.start();
    play->Play({5}, 300, 1);
    // A report must not cut a timed program short; if it did, the check of the time below would
    // fail.
    play->Complete(5);
    QVERIFY(VlTest::waitUntil([&] { return log.lastPlayNextMs >= 0; }, 5000));
    // Allows the timer to fire up to 10 ms early.
    QVERIFY2(log.lastPlayNextMs >= 290, qPrintable(QString::number(log.lastPlayNextMs)));
    // The program is stopped before the next one is asked for, so a receiver of PlayNext finds the
    // controller at rest.
    QCOMPARE(log.names, (QStringList{"Start", "Stop", "PlayNext"}));
    QCOMPARE(play->state(), Vl::EN_Stop);
    QVERIFY(!OverlayEnabled(1));
    QVERIFY(!OverlayEnabled(2));
}

// The timer falls due during a pause: after the resume the program plays
// for the time between the start of the pause and the moment it fell due.
void TestPlay::pauseOverDueTimeLengthensProgram() {
    VPlay* play = VPlay::instance();
    SignalLog log(play);
    QElapsedTimer since_start;
    since_start.start();
    play->Play({5}, 600, 1);
    QTest::qWait(100);
    play->SetState(Vl::EN_Pause);
    const qint64 paused_at = since_start.elapsed();
    // On a slow machine the wait could run close to the due time of 600 ms, and the case would no
    // longer be the one meant.
    QVERIFY(paused_at < 500);
    QCOMPARE(play->state(), Vl::EN_Pause);
    // Carries the pause from about 100 ms to about 1000 ms, well past the due time of 600 ms.
    QTest::qWait(900);
    QVERIFY(!log.names.contains("PlayNext"));
    const char* shown = play->CurrentFb();
    // Programs alternate between the two framebuffers, so which one is shown depends on the tests
    // run before.
    const int overlay = QByteArray(shown) == "/dev/fb1" ? 1 : 2;
    VCommandRunner::instance().ClearRecorded();

    log.clock.start();
    // Setting the pause state a second time is what resumes; the state goes back to play, and just
    // the overlay of the current framebuffer is switched on.
    play->SetState(Vl::EN_Pause);  // resume
    QCOMPARE(play->state(), Vl::EN_Play);
    QCOMPARE(VCommandRunner::instance().Recorded(), (std::vector<Argv>{Echo(1, OverlayEnableFile(overlay))}));
    QVERIFY(VlTest::waitUntil([&] { return log.lastPlayNextMs >= 0; }, 5000));
    // Paused at 100 ms, the program has 500 ms left, so PlayNext is accepted from 480 ms to just
    // under 1100 ms after the resume.
    const qint64 left = 600 - paused_at;
    QVERIFY2(log.lastPlayNextMs >= left - 20 && log.lastPlayNextMs < left + 600,
             qPrintable(
                 QStringLiteral("%1 ms after the resume, %2 ms expected").arg(log.lastPlayNextMs).arg(left)));
    // Pause is sent for the resume too, and no second Start follows.
    QCOMPARE(log.names, (QStringList{"Start", "Pause", "Pause", "Stop", "PlayNext"}));
}

void TestPlay::pauseBeforeDueTimeKeepsLength() {
    VPlay* play = VPlay::instance();
    SignalLog log(play);
    log.clock.start();
    play->Play({5}, 600, 1);
    QTest::qWait(50);
    play->SetState(Vl::EN_Pause);
    QTest::qWait(100);
    play->SetState(Vl::EN_Pause);
    // The resume must come before the timer falls due at 600 ms, or this would be the other pause
    // case.
    QVERIFY(log.clock.elapsed() < 550);
    QVERIFY(VlTest::waitUntil([&] { return log.lastPlayNextMs >= 0; }, 5000));
    // Measured from the start of the program: the pause of about 100 ms is not added to its 600
    // ms.
    QVERIFY2(log.lastPlayNextMs >= 590 && log.lastPlayNextMs < 1200,
             qPrintable(QString::number(log.lastPlayNextMs)));
}

void TestPlay::secondPlayReplacesTimer() {
    VPlay* play = VPlay::instance();
    SignalLog log(play);
    log.clock.start();
    play->Play({5}, 150, 1);
    play->Play({5}, 600, 1);
    QVERIFY(VlTest::waitUntil([&] { return log.lastPlayNextMs >= 0; }, 5000));
    // Had the first timer survived, PlayNext would have come after about 150 ms.
    QVERIFY2(log.lastPlayNextMs >= 590, qPrintable(QString::number(log.lastPlayNextMs)));
    // Leaves time for a stray second PlayNext before the signals are counted.
    QTest::qWait(100);
    QCOMPARE(log.names.count("PlayNext"), 1);
}

void TestPlay::setStatePlayAndStop() {
    VPlay* play = VPlay::instance();
    play->Play({5}, -1, 1);
    // Made after Play(), so the Start of that call is not in the log and the one found below
    // belongs to SetState().
    SignalLog log(play);
    VCommandRunner::instance().ClearRecorded();

    play->SetState(Vl::EN_Play);
    QCOMPARE(play->state(), Vl::EN_Play);
    QCOMPARE(log.names, QStringList{"Start"});
    // Setting the play state sends the signal but touches no overlay.
    QVERIFY(VCommandRunner::instance().Recorded().empty());

    play->SetState(Vl::EN_Stop);
    QCOMPARE(play->state(), Vl::EN_Stop);
    QCOMPARE(log.names, (QStringList{"Start", "Stop"}));
    QCOMPARE(VCommandRunner::instance().Recorded(),
             (std::vector<Argv>{Echo(0, kOverlay1), Echo(0, kOverlay2)}));

    // A value the controller does not handle leaves the state as it was and sends no signal.
    play->SetState(Vl::VPlayState(7));
    QCOMPARE(play->state(), Vl::EN_Stop);
    QCOMPARE(log.names.size(), 2);
}

void TestPlay::hideFb_data() {
    QTest::addColumn<bool>("hide");
    // The number written to both enable files, the inverse of hide.
    QTest::addColumn<int>("value");
    QTest::newRow("hide") << true << 0;
    QTest::newRow("show") << false << 1;
}

void TestPlay::hideFb() {
    QFETCH(bool, hide);
    QFETCH(int, value);
    VPlay::instance()->HideFb(hide);
    QCOMPARE(VCommandRunner::instance().Recorded(),
             (std::vector<Argv>{Echo(value, kOverlay1), Echo(value, kOverlay2)}));
    QCOMPARE(OverlayEnabled(1), !hide);
    QCOMPARE(OverlayEnabled(2), !hide);
}

// Lines may be padded and depths odd: the whole of every line is cleared and
// nothing beyond the framebuffer is touched.
void TestPlay::cleanFb_data() {
    QTest::addColumn<int>("xres");
    QTest::addColumn<int>("yres");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("line_length");
    QTest::newRow("32 bpp, unpadded") << 64 << 16 << 32 << 256;
    // 100 pixels of 24 bits take 300 bytes and each line has 304, so clearing by the visible width
    // alone would leave 4 bytes a line. In the next row 100 of 128 bytes are visible.
    QTest::newRow("24 bpp, padded lines") << 100 << 10 << 24 << 304;
    QTest::newRow("16 bpp, padded lines") << 50 << 7 << 16 << 128;
    // Here a pixel is one and a half bytes: 64 of them fill exactly 96 bytes, which whole bytes
    // per pixel would get wrong.
    QTest::newRow("12 bpp") << 64 << 8 << 12 << 96;
}

void TestPlay::cleanFb() {
    QFETCH(int, xres);
    QFETCH(int, yres);
    QFETCH(int, bpp);
    QFETCH(int, line_length);
    const char* device = "/dev/fb0";
    FbGeometry geo;
    geo.xres = xres;
    geo.yres = yres;
    geo.bits_per_pixel = bpp;
    geo.line_length = line_length;
    QVERIFY(FbCreateFile(VCardRoot::Path(device), geo));
    // Filled with a byte other than zero, so that the zeros found later must come from CleanFB().
    QVERIFY(FillCardFile(device, '\x7f'));

    StdoutCapture out;
    VPlay::instance()->CleanFB(device);
    QCOMPARE(out.take(), QByteArray());
    const QByteArray pixels = ReadCardFile(device);
    // An unchanged size shows that nothing was written past the end, 3040 bytes in the 24-bit row.
    QCOMPARE(pixels.size(), line_length * yres);
    QCOMPARE(pixels.count('\0'), pixels.size());
}

void TestPlay::cleanFbFailures_data() {
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<QByteArray>("geometry");  // written beside the device; null: device missing
    QTest::addColumn<QByteArray>("printed");
    QTest::newRow("missing device") << QByteArray("/dev/fb9") << QByteArray()
                                    << QByteArray("Error: cannot open framebuffer device.\n");
    QTest::newRow("unreadable geometry") << QByteArray("/dev/fb8") << QByteArray("garbage")
                                         << QByteArray("Error reading variable information.\n");
}

void TestPlay::cleanFbFailures() {
    QFETCH(QByteArray, device);
    QFETCH(QByteArray, geometry);
    QFETCH(QByteArray, printed);
    const QString path = QString::fromStdString(VCardRoot::Path(device.toStdString()));
    // A null array leaves the device uncreated, which an empty but non-null one would not;
    // "garbage" gives a device whose geometry cannot be read.
    if (!geometry.isNull()) {
        QFile dev(path), geo(path + ".geometry");
        QVERIFY(dev.open(QIODevice::WriteOnly) && dev.write(QByteArray(64, 'x')) == 64);
        QVERIFY(geo.open(QIODevice::WriteOnly) && geo.write(geometry) == geometry.size());
    }
    StdoutCapture out;
    VPlay::instance()->CleanFB(device.constData());
    // The whole output is compared, so a failure prints its one line and nothing after it.
    QCOMPARE(out.take(), printed);
}

// No widgets are used, so a core application is enough; it still provides the event loop that the
// timers need.
QTEST_GUILESS_MAIN(TestPlay)
#include "tst_vplay.moc"

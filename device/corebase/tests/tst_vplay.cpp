/*
 * Drives the play controller with a hand-moved clock and a temporary card root, so timed programs
 * end without real waiting and framebuffers are plain files. Overlay switches are checked as
 * recorded commands and, in some tests, by their effect. Most tests share VPlay::instance() and so
 * start from what the test before left; the pause and clock-change tests build their own
 * controller and clocks, so their times count from zero. SignalLog notes the order of the signals
 * and the time of the last PlayNext.
 */
#include "capture.h"
#include "vltestsupport.h"
#include "vplay.h"

#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/framebuffer.h"
#include "vl/time/vclock.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using Vl::VPlay;
using namespace Vl::Card;

namespace {

const std::string kOverlay1 = OverlayEnableFile(1);
const std::string kOverlay2 = OverlayEnableFile(2);

Argv Echo(int value, const std::string& file) { return {"echo", std::to_string(value), ">", file}; }

QByteArray ReadCardFile(const char* card_path) {
    QFile f(QString::fromStdString(VCardRoot::Path(card_path)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool FillCardFile(const char* card_path, char byte) {
    QFile f(QString::fromStdString(VCardRoot::Path(card_path)));
    // ReadWrite keeps the content, and with it the size read below; WriteOnly alone would truncate
    // the file to 0 bytes and nothing would be filled.
    if (!f.open(QIODevice::ReadWrite))
        return false;
    const qint64 size = f.size();
    return f.write(QByteArray(int(size), byte)) == size;
}

// The order in which the controller's signals arrive, and the instant of the
// last PlayNext on the controller's clock.
class SignalLog : public QObject {
public:
    // The clock is borrowed and must outlive the log. Passing this as context ends the connections
    // with the log, which matters because the shared controller lives on.
    SignalLog(VPlay* play, const Vl::VClock* clock) : clock_(clock) {
        connect(play, &VPlay::PlayNext, this, [this] { add("PlayNext"); });
        connect(play, &VPlay::Start, this, [this] { add("Start"); });
        connect(play, &VPlay::Stop, this, [this] { add("Stop"); });
        connect(play, &VPlay::Pause, this, [this] { add("Pause"); });
    }
    QStringList names;
    // Stays -1 until a PlayNext arrives, which the "never resumed" row of pauseAndResume() relies
    // on.
    qint64 lastPlayNextMs = -1;

private:
    void add(const char* name) {
        names << QString::fromLatin1(name);
        if (qstrcmp(name, "PlayNext") == 0)
            lastPlayNextMs = clock_->ElapsedMs();
    }
    const Vl::VClock* clock_;
};

}  // namespace

class TestPlay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    // Has to stay the first test: it expects the shared controller stopped and on /dev/fb1, and a
    // Play() before it would switch the framebuffer.
    void firstPlayShowsSecondFramebuffer();
    void completionReports_data();
    void completionReports();
    void timedProgramEnds();
    void pauseAndResume_data();
    void pauseAndResume();
    void secondPlayReplacesTimer();
    void newClockKeepsTimeLeft();
    void setStatePlayAndStop();
    void hideFb_data();
    void hideFb();
    void cleanFb_data();
    void cleanFb();
    void cleanFbFailures_data();
    void cleanFbFailures();

private:
    VlTest::TempCardRoot card_;
    Vl::VManualClock clock_;
};

void TestPlay::initTestCase() {
    QVERIFY(card_.isValid());
    card_.activate();
    QCOMPARE(VCommandRunner::instance().mode(), VCommandRunner::Mode::Record);
    VPlay::instance()->SetClock(&clock_);
}

// Qt Test calls this before each test and each data row, so a comparison of recorded commands sees
// those of its own row alone.
void TestPlay::init() { VCommandRunner::instance().ClearRecorded(); }

void TestPlay::firstPlayShowsSecondFramebuffer() {
    VPlay* play = VPlay::instance();
    QCOMPARE(play->state(), Vl::EN_Stop);
    QCOMPARE(QByteArray(play->CurrentFb()), QByteArray("/dev/fb1"));
    QVERIFY(FillCardFile("/dev/fb1", '\x5a'));
    QVERIFY(FillCardFile("/dev/fb2", '\x5a'));
    SignalLog log(play, &clock_);

    play->Play({5, 9}, -1, 1);

    QCOMPARE(log.names, QStringList{"Start"});
    QCOMPARE(play->state(), Vl::EN_Play);
    QCOMPARE(QByteArray(play->CurrentFb()), QByteArray("/dev/fb2"));
    QCOMPARE(QByteArray(play->IdleFb()), QByteArray("/dev/fb2"));
    // The old overlay goes off before the new one comes on.
    QCOMPARE(VCommandRunner::instance().Recorded(),
             (std::vector<Argv>{Echo(0, kOverlay1), Echo(1, kOverlay2)}));
    QVERIFY(!OverlayEnabled(1));
    QVERIFY(OverlayEnabled(2));
    const QByteArray fb2 = ReadCardFile("/dev/fb2");
    // ReadCardFile() returns an empty array on failure, for which the next comparison would pass
    // as 0 == 0.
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

    // The second 5 is a repeat and 7 is not in the program, so the pass is complete only with 9,
    // the fourth report.
    QTest::newRow("repeats and strangers change nothing")
        << QList<int>{5, 9} << -1 << 1 << QList<int>{5, 5, 7, 9} << QList<int>{0, 0, 0, 1};
    QTest::newRow("two passes") << QList<int>{5} << -1 << 2 << QList<int>{5, 5} << QList<int>{0, 1};
    // Pass one is 5, 9; pass two is 9, 9, 5 with one repeat; pass three is 5, 9, so PlayNext comes
    // with the seventh report.
    QTest::newRow("three passes of two areas")
        << QList<int>{5, 9} << -1 << 3 << QList<int>{5, 9, 9, 9, 5, 5, 9} << QList<int>{0, 0, 0, 0, 0, 0, 1};
    QTest::newRow("count 0 plays one pass") << QList<int>{5} << -1 << 0 << QList<int>{5} << QList<int>{1};
    // A duration of 0 sets no time limit, just like -1: the program ends by its reports.
    QTest::newRow("negative count plays one pass")
        << QList<int>{5} << 0 << -4 << QList<int>{5} << QList<int>{1};
    QTest::newRow("timed program ignores reports")
        << QList<int>{5} << 60000 << 1 << QList<int>{5, 5, 5} << QList<int>{0, 0, 0};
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
    // The timed row still has 60000 ms to run; stopping keeps it from going on into the next test.
    play->SetState(Vl::EN_Stop);
}

void TestPlay::timedProgramEnds() {
    VPlay* play = VPlay::instance();
    SignalLog log(play, &clock_);
    const qint64 start = clock_.ElapsedMs();
    play->Play({5}, 300, 1);
    // A report does not end a timed program, so Start stays alone in the log until 300 ms have
    // passed.
    play->Complete(5);
    clock_.Advance(299);
    QCOMPARE(log.names, QStringList{"Start"});
    clock_.Advance(1);
    QCOMPARE(log.lastPlayNextMs - start, qint64(300));
    QCOMPARE(log.names, (QStringList{"Start", "Stop", "PlayNext"}));
    QCOMPARE(play->state(), Vl::EN_Stop);
    QVERIFY(!OverlayEnabled(1));
    QVERIFY(!OverlayEnabled(2));
}

// A pause ended before the program falls due leaves its end where it was; a
// program that falls due while paused plays, after the resume, the time it
// had left when the pause began.
void TestPlay::pauseAndResume_data() {
    QTest::addColumn<int>("pause_at");   // ms after the start of a 600 ms program
    QTest::addColumn<int>("resume_at");  // -1: never resumed
    QTest::addColumn<int>("ends_at");    // -1: never ends
    QTest::newRow("resumed before due") << 50 << 150 << 600;
    // 500 ms are left at the pause. The program falls due at 600 while paused, and the resume at
    // 1000 adds the 500, giving 1500.
    QTest::newRow("due while paused") << 100 << 1000 << 1500;
    QTest::newRow("due right after the pause") << 599 << 700 << 701;
    QTest::newRow("never resumed") << 100 << -1 << -1;
}

void TestPlay::pauseAndResume() {
    QFETCH(int, pause_at);
    QFETCH(int, resume_at);
    QFETCH(int, ends_at);
    // A local clock, so signal times can be compared with ends_at directly. It is declared before
    // the controller and so destroyed after it.
    Vl::VManualClock clock;
    VPlay play(&clock);
    SignalLog log(&play, &clock);
    play.Play({5}, 600, 1);
    clock.Advance(pause_at);
    play.SetState(Vl::EN_Pause);
    QCOMPARE(play.state(), Vl::EN_Pause);
    if (resume_at >= 0) {
        clock.Advance(resume_at - pause_at);
        QVERIFY(!log.names.contains("PlayNext"));
        // Play() alternates the two framebuffers, so the overlay is taken from the controller and
        // not assumed.
        const int overlay = QByteArray(play.CurrentFb()) == "/dev/fb1" ? 1 : 2;
        VCommandRunner::instance().ClearRecorded();
        // Setting EN_Pause while paused resumes the program; the log below shows that this signals
        // Pause a second time.
        play.SetState(Vl::EN_Pause);
        QCOMPARE(play.state(), Vl::EN_Play);
        QCOMPARE(VCommandRunner::instance().Recorded(),
                 (std::vector<Argv>{Echo(1, OverlayEnableFile(overlay))}));
    }
    // Goes far past the latest end in the table, 1500, so a program that ended without a resume
    // would show up here.
    clock.Advance(10000);
    QCOMPARE(log.lastPlayNextMs, qint64(ends_at));
    QCOMPARE(log.names, resume_at >= 0 ? (QStringList{"Start", "Pause", "Pause", "Stop", "PlayNext"})
                                       : (QStringList{"Start", "Pause"}));
}

void TestPlay::secondPlayReplacesTimer() {
    VPlay* play = VPlay::instance();
    SignalLog log(play, &clock_);
    play->Play({5}, 150, 1);
    play->Play({5}, 600, 1);
    // The first program would have ended at 150. At 599 nothing has come, and going on to 1599
    // gives one PlayNext, so the first timer is gone.
    clock_.Advance(599);
    QVERIFY(!log.names.contains("PlayNext"));
    clock_.Advance(1000);
    QCOMPARE(log.names.count("PlayNext"), 1);
}

// Handed another clock mid-program, the controller ends the program on that
// one, after the time that was left.
void TestPlay::newClockKeepsTimeLeft() {
    Vl::VManualClock first, second;
    VPlay play(&first);
    SignalLog log(&play, &second);
    play.Play({5}, 600, 1);
    // 200 of the 600 ms are used up, so 400 are left. After the change the first clock's 1000 ms
    // count for nothing, and the end comes at 399 + 1 on the second clock.
    first.Advance(200);
    play.SetClock(&second);
    first.Advance(1000);
    second.Advance(399);
    QVERIFY(!log.names.contains("PlayNext"));
    second.Advance(1);
    QCOMPARE(log.lastPlayNextMs, qint64(400));
}

void TestPlay::setStatePlayAndStop() {
    VPlay* play = VPlay::instance();
    // Played before the log exists, so the Start logged below comes from SetState().
    play->Play({5}, -1, 1);
    SignalLog log(play, &clock_);
    VCommandRunner::instance().ClearRecorded();

    // Setting EN_Play while playing signals Start again but runs no command.
    play->SetState(Vl::EN_Play);
    QCOMPARE(play->state(), Vl::EN_Play);
    QCOMPARE(log.names, QStringList{"Start"});
    QVERIFY(VCommandRunner::instance().Recorded().empty());

    play->SetState(Vl::EN_Stop);
    QCOMPARE(play->state(), Vl::EN_Stop);
    QCOMPARE(log.names, (QStringList{"Start", "Stop"}));
    // Stopping switches off both overlays, not just the one in use.
    QCOMPARE(VCommandRunner::instance().Recorded(),
             (std::vector<Argv>{Echo(0, kOverlay1), Echo(0, kOverlay2)}));
}

void TestPlay::hideFb_data() {
    QTest::addColumn<bool>("hide");
    QTest::addColumn<int>("value");
    // The value is written to the overlay's enable file, so hiding means 0. HideFb() addresses
    // both overlays, whichever is current.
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
    // 100 pixels of 3 bytes take 300 bytes, so 4 bytes of padding end each line; they must be
    // cleared too.
    QTest::newRow("24 bpp, padded lines") << 100 << 10 << 24 << 304;
    QTest::newRow("16 bpp, padded lines") << 50 << 7 << 16 << 128;
    // 12 bits are one and a half bytes: 64 * 12 / 8 = 96. Rounding the depth down to whole bytes
    // first would clear just 64 of them.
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
    QVERIFY(FillCardFile(device, '\x7f'));

    StdoutCapture out;
    VPlay::instance()->CleanFB(device);
    QCOMPARE(out.take(), QByteArray());
    const QByteArray pixels = ReadCardFile(device);
    // An unchanged size shows that the file has not grown by writes past its end; in the second
    // row it is 304 * 10 = 3040 bytes.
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
    // A null geometry leaves the device missing. Otherwise the device file exists, so that opening
    // succeeds and the unreadable geometry is what fails.
    if (!geometry.isNull()) {
        QFile dev(path), geo(path + ".geometry");
        QVERIFY(dev.open(QIODevice::WriteOnly) && dev.write(QByteArray(64, 'x')) == 64);
        QVERIFY(geo.open(QIODevice::WriteOnly) && geo.write(geometry) == geometry.size());
    }
    StdoutCapture out;
    VPlay::instance()->CleanFB(device.constData());
    QCOMPARE(out.take(), printed);
}

QTEST_GUILESS_MAIN(TestPlay)
#include "tst_vplay.moc"

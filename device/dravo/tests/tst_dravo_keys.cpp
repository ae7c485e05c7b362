// The remote control's keys against a player on a simulated card, offscreen,
// on an injected clock: what each key does in each state, program numbers
// typed on it, the tip windows (place, lifetime, the number tips' pixels),
// muting, the loading animation, scrolling stick tips, handing the screen to
// a test and back, and what the fb0 mirror copies meanwhile.
#include "fakeserver.h"
#include "playerfixture.h"
#include "screenfixture.h"

#include "cardscreen.h"
#include "fbmirror.h"
#include "tipart.h"
#include "vdravo.h"
#include "rotation.h"
#include "tips.h"
#include "messagebox.h"
#include "timeswitch.h"
#include "remotekeys.h"
#include "stick.h"
#include "vplay.h"

#include "vl/card/cardroot.h"
#include "vl/card/framebuffer.h"
#include "vl/testcard/vtestcard.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

using DravoTest::FakeServer;
using DravoTest::Msg;
using DravoTest::PressKey;

namespace {

// Remote key of a digit.
int Digit(int d) { return 8 + d; }

constexpr int kTipMs = 5000;
constexpr int kStepMs = 30;

}  // namespace

class TestDravoKeys : public QObject, private DravoTest::PlayerFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keyTable_data();
    void keyTable();
    void numberEntry_data();
    void numberEntry();
    void singleDigitPlaysAfterThreeSeconds();
    void numberTips_data();
    void numberTips();
    void tipPlaceAndLifetime();
    void wideTipNotShown();
    void muteTwice_data();
    void muteTwice();
    void loadingAnimation();
    void usbTips_data();
    void usbTips();
    void secondUsbTipStartsOver();
    void screenTestTakesAndGivesBack();
    void mirrorLeavesTheTestAlone();

private:
    QString imageDir() const { return root_.cardPath("/home/root/dravo/image"); }
    void WriteScreen(int programs, int width = 64) {
        auto screen = DravoTest::MakeScreen({{"width", QString::number(width)}});
        for (int i = 0; i < programs; ++i)
            DravoTest::AddProgram(screen.get());
        QVERIFY(
            DravoTest::WriteScreen(screen.get(), root_.cardPath("/home/root/dravo_data/factory/config.qvx")));
    }
    void Load() { QVERIFY(QMetaObject::invokeMethod(dravo_.get(), "Load", Qt::DirectConnection)); }
    static QString Name(const QString& path) { return QFileInfo(path).fileName(); }
    static QImage Pixels(const QLabel* label) {
        return label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
    }
    QString MuteFile() const { return root_.cardPath("/dev/omap_mute"); }
    QByteArray MuteState() const {
        QFile f(MuteFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("missing");
    }
};

void TestDravoKeys::initTestCase() {
    QVERIFY(PrepareCard());
    QString error;
    QVERIFY2(Vl::Card::WriteTipPictures(imageDir(), &error), qPrintable(error));
    QVERIFY2(Vl::Card::WriteLoadingAnimation(root_.cardPath("/home/root/dravo/loading.gif"), &error),
             qPrintable(error));
}

void TestDravoKeys::init() {
    clock_.SetNow(QDateTime(QDate(2026, 12, 14), QTime(12, 0)));
    WriteScreen(5);
    QVERIFY(StartPlayer());
    QCOMPARE(dravo_->rotation()->program_index(), 0);
}

void TestDravoKeys::cleanup() {
    StopPlayer();
    Vl::VPlay::instance()->SetState(Vl::EN_Stop);
    Vl::Card::VTestcard::instance()->SetEnterType(Vl::Card::kNormalPlay);
    QFile::remove(root_.cardPath("/home/root/dravo_data/hide_remote_tips"));
    QVERIFY(Vl::Card::WriteFileAtomic(MuteFile().toStdString(), "0\n"));
}

// Each row: the player's state, the keys (the tips of the last one are
// looked at), and what follows. Tip "#" is a number tip, "" none.
void TestDravoKeys::keyTable_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("playState");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("loop");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<int>("enter");  // the screen test's enter type

    const int play = Vl::EN_Play, pause = Vl::EN_Pause, stop = Vl::EN_Stop;
    QTest::newRow("1: display off") << "playing" << QList<int>{1} << 0 << stop << false << 0 << "" << 5;
    QTest::newRow("1 twice: on again") << "playing" << QList<int>{1, 1} << 0 << play << true << 0 << "" << 5;
    QTest::newRow("2: mute") << "playing" << QList<int>{2} << 0 << play << true << 0 << "mute.png" << 5;
    QTest::newRow("3: previous, wrapping")
        << "playing" << QList<int>{3} << 4 << play << true << 0 << "#" << 5;
    QTest::newRow("4: next") << "playing" << QList<int>{4} << 1 << play << true << 0 << "#" << 5;
    QTest::newRow("7: pause") << "playing" << QList<int>{7} << 0 << pause << true << 0 << "suspend.png" << 5;
    QTest::newRow("7 twice: play on")
        << "playing" << QList<int>{7, 7} << 0 << play << true << 0 << "play.png" << 5;
    QTest::newRow("18: nothing") << "playing" << QList<int>{18} << 0 << play << true << 0 << "" << 5;
    QTest::newRow("25: loop") << "playing" << QList<int>{25} << 0 << play << true << 1 << "loop.png" << 5;
    QTest::newRow("25, 26: rotation")
        << "playing" << QList<int>{25, 26} << 0 << play << true << 0 << "normal.png" << 5;
    QTest::newRow("25, 19: reload") << "playing" << QList<int>{25, 4, 19} << 0 << play << true << 0 << ""
                                    << 5;
    QTest::newRow("27: not a key") << "playing" << QList<int>{27} << 0 << play << true << 0 << "" << 5;

    QTest::newRow("display off: 4 ignored")
        << "playing" << QList<int>{1, 4} << 0 << stop << false << 0 << "" << 5;
    QTest::newRow("display off: 25 ignored")
        << "playing" << QList<int>{1, 25} << 0 << stop << false << 0 << "" << 5;
    QTest::newRow("smart setting: 1 ignored")
        << "smart setting" << QList<int>{1} << 0 << pause << true << 0 << "" << 5;
    QTest::newRow("smart setting: 4 ignored")
        << "smart setting" << QList<int>{4} << 0 << pause << true << 0 << "" << 5;
    QTest::newRow("loading: 4 only tips")
        << "loading" << QList<int>{4} << 0 << stop << true << 0 << "invalid.png" << 5;
    QTest::newRow("loading: 1 only tips")
        << "loading" << QList<int>{1} << 0 << stop << true << 0 << "invalid.png" << 5;
    QTest::newRow("no programs: 7") << "no programs" << QList<int>{7} << -1 << stop << true << 0
                                    << "invalid.png" << 5;
    QTest::newRow("no programs: 4") << "no programs" << QList<int>{4} << -1 << stop << true << 0
                                    << "invalid.png" << 5;
    QTest::newRow("tips hidden: 7 still pauses")
        << "tips hidden" << QList<int>{7} << 0 << pause << true << 0 << "" << 5;

    // The screen test's keys take the screen: play pauses; 19 or 7 gives it back.
    QTest::newRow("20: self test") << "playing" << QList<int>{20} << 0 << pause << true << 0 << "" << 1;
    QTest::newRow("21: red") << "playing" << QList<int>{21} << 0 << pause << true << 0 << "" << 2;
    QTest::newRow("22: green") << "playing" << QList<int>{22} << 0 << pause << true << 0 << "" << 2;
    QTest::newRow("23: blue") << "playing" << QList<int>{23} << 0 << pause << true << 0 << "" << 2;
    QTest::newRow("24: white") << "playing" << QList<int>{24} << 0 << pause << true << 0 << "" << 2;
    QTest::newRow("21, 19: test ends")
        << "playing" << QList<int>{21, 19} << 0 << play << true << 0 << "" << 5;
    QTest::newRow("21, 7: test ends")
        << "playing" << QList<int>{21, 7} << 0 << play << true << 0 << "play.png" << 5;
    QTest::newRow("display off: 21 ignored")
        << "playing" << QList<int>{1, 21} << 0 << stop << false << 0 << "" << 5;
}

void TestDravoKeys::keyTable() {
    QFETCH(QString, state);
    QFETCH(QList<int>, keys);
    QFETCH(int, index);
    QFETCH(int, playState);
    QFETCH(bool, on);
    QFETCH(int, loop);
    QFETCH(QString, tip);
    QFETCH(int, enter);

    if (state == "smart setting") {
        server_->player()->write(Msg(Vl::Wire::EN_SmartSettingState, 0));
        QTRY_VERIFY(dravo_->keys()->smart_setting());
    } else if (state == "loading") {
        server_->player()->write(Msg(Vl::Wire::SD_CMD_RECV_PROGRAM));
        QTRY_VERIFY(dravo_->message_box()->loading());
    } else if (state == "no programs") {
        WriteScreen(0);
        Load();
    } else if (state == "tips hidden") {
        StopPlayer();
        QFile flag(root_.cardPath("/home/root/dravo_data/hide_remote_tips"));
        QVERIFY(flag.open(QIODevice::WriteOnly));
        flag.close();
        QVERIFY(StartPlayer());
    }

    QSignalSpy tips(dravo_->tips(), &Vl::VTips::Requested);
    for (int i = 0; i < keys.size(); ++i) {
        if (i == keys.size() - 1)
            tips.clear();
        PressKey(keys[i]);
    }

    QCOMPARE(dravo_->rotation()->program_index(), index);
    QCOMPARE(int(Vl::VPlay::instance()->state()), playState);
    QCOMPARE(dravo_->time_switch()->power_on(), on);
    QCOMPARE(dravo_->rotation()->loop_mode(), loop);
    if (tip == "#") {
        QVERIFY(tips.isEmpty());
        QVERIFY(dravo_->tips()->big() && dravo_->tips()->big()->isVisible());
        QCOMPARE(dravo_->tips()->big()->size(), QSize(32, 32));
    } else if (tip.isEmpty()) {
        QVERIFY(tips.isEmpty());
        if (state == "tips hidden")
            QVERIFY(!dravo_->tips()->big() && !dravo_->tips()->small());
    } else {
        QVERIFY(!tips.isEmpty());
        QCOMPARE(Name(tips.last().at(0).toString()), tip);
        QCOMPARE(Name(tips.last().at(1).toString()), QString(tip).replace(".png", "_small.png"));
    }
    if (state == "loading")
        QVERIFY(dravo_->message_box()->loading());
    QCOMPARE(int(Vl::Card::VTestcard::instance()->enterType()), enter);
}

void TestDravoKeys::numberEntry_data() {
    QTest::addColumn<int>("programs");
    QTest::addColumn<QList<int>>("digits");
    QTest::addColumn<int>("index");  // right after the last digit
    QTest::addColumn<QString>("pending");
    QTest::addColumn<bool>("invalid");

    QTest::newRow("1 2: program 12") << 12 << QList<int>{1, 2} << 11 << "" << false;
    QTest::newRow("0 7: program 7") << 12 << QList<int>{0, 7} << 6 << "" << false;
    QTest::newRow("0 0: stays pending") << 12 << QList<int>{0, 0} << 0 << "00" << false;
    QTest::newRow("1 5 of 12: invalid") << 12 << QList<int>{1, 5} << 0 << "" << true;
    QTest::newRow("3 alone: waits") << 12 << QList<int>{3} << 0 << "3" << false;
}

void TestDravoKeys::numberEntry() {
    QFETCH(int, programs);
    QFETCH(QList<int>, digits);
    QFETCH(int, index);
    QFETCH(QString, pending);
    QFETCH(bool, invalid);
    WriteScreen(programs);
    Load();
    QSignalSpy tips(dravo_->tips(), &Vl::VTips::Requested);
    for (int d : digits)
        PressKey(Digit(d));
    QCOMPARE(dravo_->rotation()->program_index(), index);
    QCOMPARE(dravo_->number_entry()->digits(), pending);
    QCOMPARE(tips.size(), invalid ? 1 : 0);
    if (invalid)
        QCOMPARE(Name(tips.last().at(0).toString()), QStringLiteral("invalid.png"));
}

// The entry is looked at once a second; a digit plays once more than 2999 ms
// have passed. 9 on a screen of five programs asks for one that is not there.
void TestDravoKeys::singleDigitPlaysAfterThreeSeconds() {
    PressKey(Digit(3));
    clock_.Advance(2999);
    QCOMPARE(dravo_->rotation()->program_index(), 0);
    QCOMPARE(dravo_->number_entry()->digits(), QStringLiteral("3"));
    clock_.Advance(1001);
    QCOMPARE(dravo_->rotation()->program_index(), 2);
    QVERIFY(dravo_->number_entry()->digits().isEmpty());

    QSignalSpy tips(dravo_->tips(), &Vl::VTips::Requested);
    PressKey(Digit(9));
    clock_.Advance(4000);
    QCOMPARE(dravo_->rotation()->program_index(), 2);
    QCOMPARE(tips.size(), 1);
    QCOMPARE(Name(tips.last().at(0).toString()), QStringLiteral("invalid.png"));
    QVERIFY(dravo_->number_entry()->digits().isEmpty());

    // "0" alone stays; the next digit is added to it.
    PressKey(Digit(0));
    clock_.Advance(5000);
    QCOMPARE(dravo_->number_entry()->digits(), QStringLiteral("0"));
    PressKey(Digit(4));
    QCOMPARE(dravo_->rotation()->program_index(), 3);
}

// The number tips as the pictures of the card root make them: a single
// digit in the middle, two side by side; the small one framed, its second
// digit one pixel to the left.
void TestDravoKeys::numberTips_data() {
    QTest::addColumn<int>("number");
    QTest::newRow("5") << 5;
    QTest::newRow("12") << 12;
    QTest::newRow("112: last two digits") << 112;
}

void TestDravoKeys::numberTips() {
    QFETCH(int, number);
    dravo_->tips()->ShowNumber(number);
    QVERIFY(dravo_->tips()->big() && dravo_->tips()->small());
    const QImage big = Pixels(dravo_->tips()->big());
    const QImage small = Pixels(dravo_->tips()->small());
    QCOMPARE(big.size(), QSize(32, 32));
    QCOMPARE(small.size(), QSize(16, 16));
    const QString stem = QStringLiteral(VL_TEST_DATA_DIR "/data/numbertip_%1").arg(number % 100);
    if (qEnvironmentVariableIsSet("VL_WRITE_GOLDENS")) {
        big.save(stem + "_big.png");
        small.save(stem + "_small.png");
    }
    QCOMPARE(big, QImage(stem + "_big.png").convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(small, QImage(stem + "_small.png").convertToFormat(QImage::Format_ARGB32));
}

// A 128 x 128 screen (the card root's setting.ss): the big tip in its
// middle, the small one in its top right corner, 128 pixels right of the
// window system's origin. The pause mark stays until play goes on.
void TestDravoKeys::tipPlaceAndLifetime() {
    PressKey(7);
    QVERIFY(dravo_->tips()->big()->isVisible());
    QCOMPARE(dravo_->tips()->big()->geometry(), QRect(128 + 48, 48, 32, 32));
    QVERIFY(dravo_->tips()->small()->isVisible());
    QCOMPARE(dravo_->tips()->small()->geometry(), QRect(128 + 128 - 16, 0, 16, 16));
    clock_.Advance(kTipMs - 1);
    QVERIFY(dravo_->tips()->big()->isVisible());
    clock_.Advance(1);
    QVERIFY(!dravo_->tips()->big()->isVisible());
    QVERIFY(dravo_->tips()->small()->isVisible());
    clock_.Advance(60 * 1000);
    QVERIFY(dravo_->tips()->small()->isVisible());

    PressKey(7);
    QCOMPARE(Vl::VPlay::instance()->state(), Vl::EN_Play);
    QVERIFY(dravo_->tips()->big()->isVisible() && dravo_->tips()->small()->isVisible());
    clock_.Advance(kTipMs);
    QVERIFY(!dravo_->tips()->big()->isVisible());
    QVERIFY(!dravo_->tips()->small()->isVisible());
}

void TestDravoKeys::wideTipNotShown() {
    QImage wide(128, 16, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    QVERIFY(wide.save(imageDir() + "/wide.png"));
    dravo_->tips()->Show(QStringLiteral("/home/root/dravo/image/wide.png"),
                         QStringLiteral("/home/root/dravo/image/play_small.png"), true);
    QVERIFY(!dravo_->tips()->big()->isVisible());
    QVERIFY(dravo_->tips()->small()->isVisible());
    // A missing picture shows as an empty one.
    dravo_->tips()->Show(QStringLiteral("/home/root/dravo/image/none.png"),
                         QStringLiteral("/home/root/dravo/image/play_small.png"), true);
    QVERIFY(dravo_->tips()->big()->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(dravo_->tips()->small()->isVisible());
}

// Muted: the small mark stays; unmuted: both tips go after 5 s. Without the
// device every request fails, the state reads 0 and the key always mutes.
void TestDravoKeys::muteTwice_data() {
    QTest::addColumn<bool>("device");
    QTest::newRow("device") << true;
    QTest::newRow("no device") << false;
}

void TestDravoKeys::muteTwice() {
    QFETCH(bool, device);
    if (!device) {
        StopPlayer();
        QFile::remove(MuteFile());
        QVERIFY(StartPlayer());
    }
    QSignalSpy tips(dravo_->tips(), &Vl::VTips::Requested);
    PressKey(2);
    QCOMPARE(MuteState(), device ? QByteArray("1") : QByteArray("missing"));
    QCOMPARE(Name(tips.last().at(0).toString()), QStringLiteral("mute.png"));
    clock_.Advance(kTipMs);
    QVERIFY(!dravo_->tips()->big()->isVisible());
    QVERIFY(dravo_->tips()->small()->isVisible());

    PressKey(2);
    QCOMPARE(MuteState(), device ? QByteArray("0") : QByteArray("missing"));
    QCOMPARE(Name(tips.last().at(0).toString()),
             device ? QStringLiteral("nomute.png") : QStringLiteral("mute.png"));
    QVERIFY(dravo_->tips()->big()->isVisible() && dravo_->tips()->small()->isVisible());
    clock_.Advance(kTipMs);
    QVERIFY(!dravo_->tips()->big()->isVisible());
    QCOMPARE(dravo_->tips()->small()->isVisible(), !device);
}

// A transfer shows the animation at half the screen's width in its middle;
// its end takes it away and plays the new screen.
void TestDravoKeys::loadingAnimation() {
    server_->player()->write(Msg(Vl::Wire::SD_CMD_RECV_PROGRAM));
    QTRY_VERIFY(dravo_->message_box()->loading());
    QLabel* box = dravo_->message_box()->label();
    QVERIFY(box->isVisible());
    // 128 x 128: w = 64, the 64 x 64 frames give h = 64.
    QCOMPARE(box->geometry(), QRect(128 + 32, 32, 64, 64));
    server_->player()->write(Msg(Vl::Wire::SD_CMD_RECV_END));
    QTRY_VERIFY(!dravo_->message_box()->loading());
    QVERIFY(!box->isVisible());
    QCOMPARE(Vl::VPlay::instance()->state(), Vl::EN_Play);
}

// A tip picture on a 256-pixel-wide screen enters at 128 + 256 = 384 and
// moves one pixel left per 30 ms until x = 0; show time n gives n + 1
// passes and then the screen file is played again; -1 never ends.
void TestDravoKeys::usbTips_data() {
    QTest::addColumn<int>("showTime");
    QTest::addColumn<int>("passes");  // before the reload; -1: none within three
    QTest::newRow("0: one pass") << 0 << 1;
    QTest::newRow("1: two passes") << 1 << 2;
    QTest::newRow("-1: endless") << -1 << -1;
}

void TestDravoKeys::usbTips() {
    QFETCH(int, showTime);
    QFETCH(int, passes);
    WriteScreen(5, 256);
    Load();
    QImage picture(40, 16, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    QVERIFY(picture.save(root_.cardPath("/home/root/usb_dev/tip.png")));

    dravo_->stick()->ShowTip(QStringLiteral("/home/root/usb_dev/tip.png"), showTime);
    QLabel* box = dravo_->message_box()->label();
    QVERIFY(box->isVisible());
    QVERIFY(!dravo_->isVisible());
    QCOMPARE(box->geometry(), QRect(384, 0, 40, 16));
    QCOMPARE(dravo_->message_box()->background()->geometry(), QRect(128, 0, 256, 32));
    QVERIFY(dravo_->message_box()->background()->isVisible());
    QCOMPARE(Vl::VPlay::instance()->state(), Vl::EN_Stop);

    clock_.Advance(kStepMs);
    QCOMPARE(box->pos(), QPoint(383, 0));
    for (int pass = 1; pass <= 3; ++pass) {
        clock_.Advance(qint64(kStepMs) * (pass == 1 ? 383 : 384));
        QCOMPARE(box->pos(), QPoint(0, 0));
        clock_.Advance(kStepMs);
        if (pass == passes) {
            QVERIFY(!box->isVisible());
            QVERIFY(!dravo_->message_box()->background()->isVisible());
            QVERIFY(dravo_->isVisible());
            QCOMPARE(Vl::VPlay::instance()->state(), Vl::EN_Play);
            return;
        }
        QCOMPARE(box->pos(), QPoint(384, 0));
        QVERIFY(box->isVisible());
    }
    QCOMPARE(passes, -1);
}

void TestDravoKeys::secondUsbTipStartsOver() {
    WriteScreen(5, 256);
    Load();
    QImage picture(40, 16, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    QVERIFY(picture.save(root_.cardPath("/home/root/usb_dev/tip.png")));
    dravo_->stick()->ShowTip(QStringLiteral("/home/root/usb_dev/tip.png"), -1);
    clock_.Advance(kStepMs * 10);
    QCOMPARE(dravo_->message_box()->label()->pos(), QPoint(374, 0));
    dravo_->stick()->ShowTip(QStringLiteral("/home/root/usb_dev/tip.png"), -1);
    QCOMPARE(dravo_->message_box()->label()->pos(), QPoint(384, 0));
    clock_.Advance(kStepMs);
    QCOMPARE(dravo_->message_box()->label()->pos(), QPoint(383, 0));

    // A picture that cannot be read changes nothing.
    dravo_->stick()->ShowTip(QStringLiteral("/home/root/usb_dev/none.png"), -1);
    QCOMPARE(dravo_->message_box()->label()->pos(), QPoint(383, 0));
}

// Tips on show end first and play pauses with the play framebuffers hidden;
// at the end fb0 is cleared and play goes on with the play tip.
void TestDravoKeys::screenTestTakesAndGivesBack() {
    PressKey(25);
    QVERIFY(dravo_->tips()->big()->isVisible());
    emit Vl::Card::VTestcard::instance()->start();
    QVERIFY(!dravo_->tips()->big()->isVisible());
    QVERIFY(!dravo_->tips()->small()->isVisible());
    QCOMPARE(Vl::VPlay::instance()->state(), Vl::EN_Pause);
    QVERIFY(!Vl::Card::OverlayEnabled(1) && !Vl::Card::OverlayEnabled(2));

    const QString fb0 = root_.cardPath("/dev/fb0");
    {
        QFile f(fb0);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(4096, '\x7f'));
    }
    QSignalSpy tips(dravo_->tips(), &Vl::VTips::Requested);
    emit Vl::Card::VTestcard::instance()->exit();
    QCOMPARE(Vl::VPlay::instance()->state(), Vl::EN_Play);
    QCOMPARE(Name(tips.last().at(0).toString()), QStringLiteral("play.png"));
    QFile f(fb0);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.read(4096), QByteArray(4096, '\0'));
}

// fb0 gets the window and the tip windows over it. While a test owns fb0
// nothing is copied there, not even a tip, and nothing is cleared when a tip
// goes; after the test the window and its tips are copied whole again, also
// when the test came and went between two copies.
void TestDravoKeys::mirrorLeavesTheTestAlone() {
    Vl::VFbMirror* mirror = dravo_->fb_mirror();
    QVERIFY(mirror);
    dravo_->move(128, 0);
    PressKey(7);  // pause: tips at (176, 48) and (240, 0)
    QVERIFY(mirror->Mirror());
    auto screen = [this] {
        return Vl::Card::ToScreen(Vl::Card::ReadFramebufferImage(root_.cardPath("/dev/fb0")));
    };
    const QImage big = Pixels(dravo_->tips()->big());
    QCOMPARE(screen().copy(176, 48, 32, 32), big);

    Vl::Card::VTestcard* test = Vl::Card::VTestcard::instance();
    test->SetEnterType(Vl::Card::kBoardKey);
    // What a test pattern would leave in fb0, under the window and the tips.
    {
        Vl::Card::VFbMapping fb;
        QVERIFY(fb.Open(root_.cardPath("/dev/fb0").toStdString()));
        std::memset(fb.data(), 0x55, fb.length());
    }
    QImage pattern(big.size(), QImage::Format_ARGB32);
    pattern.fill(0x55555555u);
    mirror->Invalidate();
    QVERIFY(mirror->Mirror());
    QCOMPARE(screen().pixel(130, 2), 0x55555555u);    // the window's place
    QCOMPARE(screen().pixel(160, 100), 0x55555555u);  // between the windows
    QCOMPARE(screen().copy(176, 48, 32, 32), pattern);
    dravo_->tips()->big()->hide();
    QVERIFY(mirror->Mirror());
    QCOMPARE(screen().copy(176, 48, 32, 32), pattern);
    dravo_->tips()->big()->show();

    test->SetEnterType(Vl::Card::kNormalPlay);
    QVERIFY(mirror->Mirror());
    QCOMPARE(screen().pixel(130, 2) & 0xff000000u, 0u);  // the transparent window again
    QCOMPARE(screen().copy(176, 48, 32, 32), big);

    // A test that took fb0 and gave it back (cleared) between two copies.
    test->SetEnterType(Vl::Card::kBoardKey);
    test->SetEnterType(Vl::Card::kNormalPlay);
    QVERIFY(mirror->Mirror());
    QCOMPARE(screen().copy(176, 48, 32, 32), big);
}

QTEST_MAIN(TestDravoKeys)
#include "tst_dravo_keys.moc"

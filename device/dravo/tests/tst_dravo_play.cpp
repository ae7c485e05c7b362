// The player's screen file and program rotation, offscreen, with the device
// clock injected: order of programs by count and by duration, the schedules,
// the model check, the window, the boot logo and the mirror into fb0.
#include "screenfixture.h"

#include "cardscreen.h"
#include "vdravo.h"
#include "rotation.h"
#include "timeswitch.h"
#include "screenfile.h"
#include "vappconfig.h"
#include "vplay.h"
#include "vltestsupport.h"

#include "fbmirror.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/framebuffer.h"
#include "vl/card/simdevices.h"
#include "vl/time/vclock.h"

#include <QPointer>
#include <QtTest>

#include <atomic>
#include <thread>

using DravoTest::AddProgram;
using DravoTest::Attributes;
using DravoTest::MakeScreen;

// Drives one real player window through its public rotation state. A test builds a tree with
// MakeScreen and AddProgram, Write saves it as config.qvx, Load makes the player read it, and
// CompletePass or the manual clock moves the rotation on. The checks then look at program_index,
// current_program or the area widgets. The card root is shared by the whole run, so a test that
// changes files outside config.qvx has to put them back.
class TestDravoPlay : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this slot once, but runs init and cleanup around each test function and each
    // data row, so every row gets a new player.
    void initTestCase();
    void init();
    void cleanup();

    void rotationByCount();
    void rotationByDuration();
    void scheduleOnTheWindowsClock_data();
    void scheduleOnTheWindowsClock();
    void skipsProgramsNotDue();
    void skipsProgramsWithoutPlugins();
    void noProgramDue();
    void programStillPlaying();
    void modelCheck_data();
    void modelCheck();
    void windowAndMirror();
    void mirrorNeverBlanksWhatTheWindowCovers_data();
    void mirrorNeverBlanksWhatTheWindowCovers();
    void bootLogo_data();
    void bootLogo();
    void damagedScreenFileNotPlayed();
    void oldTreeOutlivesItsWidgets();
    void timeSwitchLoad_data();
    void timeSwitchLoad();

private:
    QString factory() const { return root_.cardPath("/home/root/dravo_data/factory"); }
    // A failed QVERIFY in here leaves only this helper. The failure is recorded, but the calling
    // test carries on with its next line.
    void Write(Vl::VNode* screen, const QString& folder = QString()) {
        QVERIFY(DravoTest::WriteScreen(screen, (folder.isEmpty() ? factory() : folder) + "/config.qvx"));
    }
    // Calls the slot by name through the meta-object. The direct connection runs it before the
    // call returns, so a test can check the result on the next line.
    void Load() { QVERIFY(QMetaObject::invokeMethod(dravo_.get(), "Load", Qt::DirectConnection)); }
    // Every area of the program on show reports one finished pass.
    void CompletePass() {
        // The ids are copied first because the last report can switch the program, which changes
        // the widget map while the loop is still running.
        const QList<int> ids = dravo_->rotation()->area_widgets().keys();
        for (int id : ids)
            Vl::VPlay::instance()->Complete(id);
    }
    // The player takes its time from clock_, so timers move only when a test advances it. The x
    // position of 128 is what windowAndMirror and the fb0 pixel checks count from.
    void StartPlayer() {
        dravo_.reset(new Vl::VDravo(Vl::VDravoPlatform::Simulated(&clock_)));
        dravo_->move(128, 0);
        dravo_->show();
    }

    // Members are destroyed from the last to the first, so the player goes before the clock whose
    // address it was given and before the folder it works in.
    VlTest::TempCardRoot root_{QStringLiteral("VL-SIM-0001")};
    Vl::VManualClock clock_;
    std::unique_ptr<Vl::VDravo> dravo_;
};

void TestDravoPlay::initTestCase() {
    QVERIFY(root_.isValid());
    // Nothing listens on the server and watchdog ports: both links fail at once.
    root_.setSetting("tcp_port", QString::number(VlTest::freePort()));
    root_.setSetting("watchdog_port", QString::number(VlTest::freePort()));
    root_.setSetting("screen_test_address", "127.0.0.1");
    root_.setSetting("screen_test_port", QString::number(VlTest::freePort()));
    // The ports and addresses are written before the root becomes active, and so before init
    // builds the first player.
    root_.activate();
}

void TestDravoPlay::init() {
    // The weekday matters: skipsProgramsNotDue and noProgramDue count on a Monday. Tests that need
    // another instant set the clock again before their own Load.
    clock_.SetNow(QDateTime(QDate(2026, 12, 14), QTime(12, 0)));  // a Monday
    auto screen = MakeScreen();
    // A screen file with no program added is in place before the player is built. Each test then
    // replaces it with its own.
    Write(screen.get());
    StartPlayer();
}

void TestDravoPlay::cleanup() {
    // The player goes first, while the file and the play state it works with are still there.
    dravo_.reset();
    QFile::remove(factory() + "/config.qvx");
    // VPlay is a singleton and outlives the player. Left in EN_Play, it would make the next test's
    // player ignore a request to play, as programStillPlaying shows.
    Vl::VPlay::instance()->SetState(Vl::EN_Stop);
}

void TestDravoPlay::rotationByCount() {
    auto screen = MakeScreen();
    // The last argument gives this program two areas, so one pass is complete only when both have
    // reported. CompletePass reports for both.
    AddProgram(screen.get(), {{"PlayCount", "2"}}, 2);
    AddProgram(screen.get());
    AddProgram(screen.get(), {{"PlayCount", "0"}});  // 0 still plays one pass
    Write(screen.get());
    Load();
    QCOMPARE(dravo_->rotation()->program_index(), 0);
    QCOMPARE(dravo_->rotation()->area_widgets().size(), 2);
    CompletePass();
    QCOMPARE(dravo_->rotation()->program_index(), 0);  // the second pass of two
    // The first step ends the second pass of program 0 and gives 1. Programs 1 and 2 take one pass
    // each, giving 2 and then 0. Program 0 needs two passes again, so it stays at 0 once before 1
    // follows.
    const int expected[] = {1, 2, 0, 0, 1};
    for (int index : expected) {
        CompletePass();
        QCOMPARE(dravo_->rotation()->program_index(), index);
    }
}

void TestDravoPlay::rotationByDuration() {
    auto screen = MakeScreen();
    // With play_model 1 the program ends by its play_time of one second and not by the count of
    // passes.
    AddProgram(screen.get(), {{"play_model", "1"}, {"play_time", "00:00:01"}});
    AddProgram(screen.get());
    Write(screen.get());
    Load();
    QCOMPARE(dravo_->rotation()->program_index(), 0);
    CompletePass();  // reports do not end a program with a fixed time
    QCOMPARE(dravo_->rotation()->program_index(), 0);
    // One millisecond short of the second the program must still be on show; the next Advance
    // brings the total to exactly 1000 ms and ends it.
    clock_.Advance(999);
    QCOMPARE(dravo_->rotation()->program_index(), 0);
    clock_.Advance(1);
    QCOMPARE(dravo_->rotation()->program_index(), 1);
}

// The rules themselves have their own table; here the window applies them
// at its clock's instant and with the screen's time zone.
void TestDravoPlay::scheduleOnTheWindowsClock_data() {
    QTest::addColumn<QDateTime>("now");
    // The offset is in seconds, so 8 * 3600 is eight hours east.
    QTest::addColumn<int>("timeZone");
    QTest::addColumn<Attributes>("program");
    QTest::addColumn<bool>("due");
    const Attributes monday{{"DateMode", "by_week"}, {"Monday", "1"}};
    QTest::newRow("Sunday evening") << QDateTime(QDate(2026, 12, 13), QTime(20, 0)) << 0 << monday << false;
    // 20:00 on Sunday plus eight hours is 04:00 on Monday, so the Monday key holds although the
    // clock still reads Sunday.
    QTest::newRow("Sunday evening, 8 h east: Monday")
        << QDateTime(QDate(2026, 12, 13), QTime(20, 0)) << 8 * 3600 << monday << true;
    const Attributes office{
        {"specified_time_period", "1"}, {"start_time_period", "09:00:00"}, {"end_time_period", "17:00:00"}};
    // 10:00 plus eight hours is 18:00, an hour past the end of the period. Without the offset the
    // program would be due.
    QTest::newRow("10:00, 8 h east: out of the period")
        << QDateTime(QDate(2026, 12, 14), QTime(10, 0)) << 8 * 3600 << office << false;
}

void TestDravoPlay::scheduleOnTheWindowsClock() {
    QFETCH(QDateTime, now);
    QFETCH(int, timeZone);
    QFETCH(Attributes, program);
    QFETCH(bool, due);
    // The clock is set before Load, because Load already picks the program to show at that
    // instant.
    clock_.SetNow(now);
    auto screen = MakeScreen({{"TimeZone", QString::number(timeZone)}});
    AddProgram(screen.get(), program);
    Write(screen.get());
    Load();
    QVERIFY(dravo_->rotation()->screen());
    QCOMPARE(dravo_->screen_clock()->time_zone(), timeZone);
    // The rule is asked directly first, then its effect is checked: the screen has a single
    // program, so none is on show when that one is not due.
    QCOMPARE(dravo_->rotation()->ProgramNeedPlay(dravo_->rotation()->screen()->children().at(0)), due);
    QCOMPARE(dravo_->rotation()->current_program() != nullptr, due);
}

void TestDravoPlay::skipsProgramsNotDue() {
    auto screen = MakeScreen();
    AddProgram(screen.get());
    AddProgram(screen.get(), {{"DateMode", "by_week"}, {"Tuesday", "1"}});  // not on a Monday
    AddProgram(screen.get());
    Write(screen.get());
    Load();
    QCOMPARE(dravo_->rotation()->program_index(), 0);
    CompletePass();
    // One finished pass moves from 0 straight to 2, and the next one wraps round to 0. Program 1
    // never takes a turn.
    QCOMPARE(dravo_->rotation()->program_index(), 2);
    CompletePass();
    QCOMPARE(dravo_->rotation()->program_index(), 0);
}

void TestDravoPlay::skipsProgramsWithoutPlugins() {
    // A program whose only area has no device plug-in would never report its
    // end and so hold the rotation for good.
    auto screen = MakeScreen();
    AddProgram(screen.get());
    AddProgram(screen.get(), {}, 1, 99);  // an area type no plug-in serves
    AddProgram(screen.get());
    Write(screen.get());
    Load();
    CompletePass();
    QCOMPARE(dravo_->rotation()->program_index(), 2);
    CompletePass();
    QCOMPARE(dravo_->rotation()->program_index(), 0);
}

void TestDravoPlay::noProgramDue() {
    auto screen = MakeScreen();
    // A by_week program without any day key is due on no day, so the search for a next program
    // finds nothing.
    for (int i = 0; i < 3; ++i)
        AddProgram(screen.get(), {{"DateMode", "by_week"}});
    Write(screen.get());
    // This has to come before Load. Qt Test also fails the test if this exact text is never
    // logged, so the line checks that the search gave up as well as hiding the message.
    QTest::ignoreMessage(QtDebugMsg, "overtime GetNextNode_CNT = [3]");
    Load();
    QVERIFY(dravo_->rotation()->area_widgets().isEmpty());
    QCOMPARE(dravo_->rotation()->current_program(), nullptr);
    QCOMPARE(Vl::VPlay::instance()->state(), Vl::EN_Stop);

    // The one-second check starts a program as soon as one becomes due.
    clock_.SetNow(clock_.Now().addDays(-1));  // Sunday
    // The key is set on the tree already loaded, without a new Load, so the periodic check has to
    // read the live nodes.
    dravo_->rotation()->screen()->children().at(1)->SetAttribute("Sunday", "1");
    clock_.Advance(999);
    QCOMPARE(dravo_->rotation()->current_program(), nullptr);
    clock_.Advance(1);
    QCOMPARE(dravo_->rotation()->program_index(), 1);
}

void TestDravoPlay::programStillPlaying() {
    auto screen = MakeScreen();
    AddProgram(screen.get());
    Write(screen.get());
    Load();
    // A QPointer turns null when its widget is deleted. A new widget at the same address is
    // therefore not mistaken for the old one in the last comparison.
    QPointer<QWidget> first = dravo_->rotation()->area_widgets().first();
    emit Vl::VPlay::instance()->PlayNext();
    QCOMPARE(dravo_->rotation()->area_widgets().first(), first.data());  // nothing restarts
    // With the state at EN_Stop the same signal is obeyed: the only program is built again with
    // new widgets and the state returns to EN_Play.
    Vl::VPlay::instance()->SetState(Vl::EN_Stop);
    emit Vl::VPlay::instance()->PlayNext();
    QVERIFY(dravo_->rotation()->area_widgets().first() != first.data());
    QCOMPARE(Vl::VPlay::instance()->state(), Vl::EN_Play);
}

void TestDravoPlay::modelCheck_data() {
    QTest::addColumn<QByteArray>("identity");  // empty: no identity file
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("plays");
    // The rule is that the identity starts with the model followed by a dash. "VL-SIM-0001" begins
    // with "VL-", so the model VL matches; each row below breaks one part of that.
    QTest::newRow("same model") << QByteArray("VL-SIM-0001\n") << "VL" << true;
    QTest::newRow("other model") << QByteArray("VL-SIM-0001\n") << "VX" << false;
    QTest::newRow("model is a longer word") << QByteArray("VL-SIM-0001\n") << "VL-SIM-0001X" << false;
    QTest::newRow("model not at the start") << QByteArray("XVL-0001\n") << "VL" << false;
    QTest::newRow("no dash after the model") << QByteArray("VL\n") << "VL" << false;
    QTest::newRow("no identity file") << QByteArray() << "VL" << false;
}

void TestDravoPlay::modelCheck() {
    QFETCH(QByteArray, identity);
    QFETCH(QString, model);
    QFETCH(bool, plays);
    const QString id_file = root_.cardPath("/usr/share/id/config");
    // The file is removed first, so the row without an identity really runs without one and no
    // earlier content is left.
    QFile::remove(id_file);
    if (!identity.isEmpty()) {
        // The inner block closes the file at its end, which puts the content on disk before Load
        // reads it.
        QFile f(id_file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(identity);
    }
    auto screen = MakeScreen({{"DeviceModel", model}});
    AddProgram(screen.get());
    Write(screen.get());
    Load();
    QVERIFY(dravo_->rotation()->screen());  // the tree stays loaded either way
    QCOMPARE(Vl::VScreenFile::IsSameDev(dravo_->rotation()->screen()), plays);
    QCOMPARE(dravo_->rotation()->current_program() != nullptr, plays);
    // Puts back the identity that the other tests run with, since the card root is shared by the
    // whole run.
    QFile f(id_file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("VL-SIM-0001\n");
}

void TestDravoPlay::windowAndMirror() {
    auto screen = MakeScreen({{"width", "48"}, {"height", "24"}});
    Vl::VNode* program = AddProgram(screen.get());
    // The area covers window x 8 to 23. The screen is 48 by 24, so there is room beside and below
    // the area for the black checks.
    Vl::VNode* area = program->children().at(0);
    area->SetAttribute("X", "8");
    area->SetAttribute("Width", "16");
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    DravoTest::AddPage(area, factory(), "red.png", red, 50);
    Write(screen.get());
    Load();
    // The size comes from the screen's width and height, while the position is still the one
    // StartPlayer gave.
    QCOMPARE(dravo_->geometry(), QRect(128, 0, 48, 24));
    // The area shows at the window's place in fb0: screen x = 128 + 8.
    auto pixel = [&](int x, int y) { return Vl::Card::ComposeScreen(root_.path()).pixel(x, y); };
    // The picture may reach fb0 some time after Load, so the pixel is polled for up to three
    // seconds. Once it is red, the black checks below look at a finished frame.
    QVERIFY(VlTest::waitUntil([&] { return pixel(136 + 4, 4) == qRgb(255, 0, 0); }, 3000));
    // x = 132 is window x 4, left of the area that begins at 8.
    QCOMPARE(pixel(128 + 4, 4), qRgb(0, 0, 0));   // window, outside the area
    QCOMPARE(pixel(136 + 4, 20), qRgb(0, 0, 0));  // below the area
    QCOMPARE(pixel(120, 4), qRgb(0, 0, 0));       // left of the window
}

// A window that changes its picture, moves or shrinks: fb0 keeps the window's
// pixels where it still stands (a reader never sees them blank), and only
// where it stood before is cleared.
void TestDravoPlay::mirrorNeverBlanksWhatTheWindowCovers_data() {
    QTest::addColumn<QRect>("after");  // the window's place after the change
    // The window starts at x 128 to 175. Here nothing is uncovered; moving right uncovers x 128 to
    // 135, and the narrower window uncovers x 160 to 175.
    QTest::newRow("same place") << QRect(128, 0, 48, 24);
    QTest::newRow("moved right") << QRect(136, 0, 48, 24);
    QTest::newRow("narrower") << QRect(128, 0, 32, 24);
}

void TestDravoPlay::mirrorNeverBlanksWhatTheWindowCovers() {
    QFETCH(QRect, after);
    const QRect before(128, 0, 48, 24);
    QWidget window;
    // The widget fills itself with the palette's Window colour, so changing that colour in paint
    // changes the whole picture.
    window.setAutoFillBackground(true);
    window.setGeometry(before);
    window.show();
    // The mirror is given the sink's address, so the sink is declared first and is destroyed after
    // it.
    Vl::Card::VFbFileFrameSink sink;
    Vl::VFbMirror mirror(&window, &sink, 100000);
    auto paint = [&](const QColor& color) {
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, color);
        window.setPalette(palette);
    };
    paint(Qt::red);
    // Red has to be in fb0 before the reader starts, or the reader would count the empty frame as
    // blank.
    QVERIFY(mirror.Mirror());

    // A pixel both places cover, read while the picture changes many times.
    Vl::Card::VFbMapping fb;
    QVERIFY(fb.Open(Vl::Card::VCardRoot::Path(Vl::Card::FbDevice(0))));
    const Vl::Card::FbGeometry g = fb.geometry();
    const QPoint watched = (before & after).topLeft() + QPoint(2, 2);
    // The screen stands turned in fb0: its point (x, y) is pixel xres - 1 - y of line x.
    const volatile quint32* cell = reinterpret_cast<const quint32*>(fb.data() + watched.x() * g.line_length +
                                                                    (g.xres - 1 - watched.y()) * 4);
    std::atomic<bool> done{false};
    std::atomic<int> blank{0};
    // The mask drops the top byte and compares the colour alone. Red, green and blue are all
    // different from zero, so a zero can only mean that the pixel was cleared. The pointer is
    // volatile so that each round reads the memory again.
    std::thread reader([&] {
        while (!done)
            if ((*cell & 0xFFFFFF) == 0)
                ++blank;
    });
    // Red is on show at the start and round 0 paints green, so each of the 300 rounds really
    // changes the picture.
    for (int i = 0; i < 300; ++i) {
        paint(i % 2 ? Qt::red : Qt::green);
        mirror.Mirror();
    }
    // The place and the colour change before a single Mirror call, so the watched pixel has to go
    // from red to blue with no black between.
    window.setGeometry(after);
    paint(Qt::blue);
    mirror.Mirror();
    // The reader leaves its loop only when this is set, so it must come before join. The count is
    // compared after join, when nothing changes it any more.
    done = true;
    reader.join();
    QCOMPARE(blank.load(), 0);

    const QImage screen = Vl::Card::ComposeScreen(root_.path());
    QCOMPARE(screen.pixel(watched), qRgb(0, 0, 255));
    // The region difference holds just the strips the window has left. It is empty when the window
    // stays in place, and then the loop checks nothing.
    for (const QRect& left : QRegion(before) - QRegion(after))
        QCOMPARE(screen.pixel(left.center()), qRgb(0, 0, 0));
}

void TestDravoPlay::bootLogo_data() {
    QTest::addColumn<bool>("fromStick");
    QTest::addColumn<QString>("logoIn");  // "folder", "boot" or "none"
    QTest::addColumn<QSize>("logoSize");
    QTest::addColumn<bool>("copied");  // cp and mv to /boot recorded
    QTest::addColumn<bool>("folderLogoKept");
    QTest::addColumn<bool>("bootLogoKept");
    // A logo from the factory folder is used up by the load, while the one on a stick stays there,
    // as the next row shows.
    QTest::newRow("factory logo: copied, removed")
        << false << "folder" << QSize(64, 32) << true << false << false;
    QTest::newRow("stick logo: copied, kept") << true << "folder" << QSize(64, 32) << true << true << false;
    QTest::newRow("boot logo of the screen's size")
        << false << "boot" << QSize(64, 32) << false << false << true;
    // A boot logo that differs from the screen in width or in height alone is already enough to
    // have it removed.
    QTest::newRow("boot logo of another width")
        << false << "boot" << QSize(63, 32) << false << false << false;
    QTest::newRow("boot logo of another height")
        << false << "boot" << QSize(64, 33) << false << false << false;
    // Its size of 1 x 1 would not match, yet the file stays: a file too short for the whole header
    // is not judged by its size.
    QTest::newRow("short boot logo kept") << false << "short" << QSize(1, 1) << false << false << true;
    // Here the size does not match either, but a load from the stick leaves the boot logo alone.
    QTest::newRow("stick without logo: boot logo untouched")
        << true << "boot" << QSize(1, 1) << false << false << true;
}

void TestDravoPlay::bootLogo() {
    QFETCH(bool, fromStick);
    QFETCH(QString, logoIn);
    QFETCH(QSize, logoSize);
    QFETCH(bool, copied);
    QFETCH(bool, folderLogoKept);
    QFETCH(bool, bootLogoKept);

    const QString folder = fromStick ? root_.cardPath("/home/root/usb_dev/vorel") : factory();
    QDir().mkpath(folder);
    const QString folder_logo = folder + "/disp.bin";
    const QString boot_logo = root_.cardPath("/boot/disp.bin");
    // An earlier row may have left a boot logo in the shared root.
    QFile::remove(boot_logo);
    // Twelve bytes in all: four of text, the height, the width, and four zeros, with the low byte
    // first. A logo of 64 x 32 gives 32, 0 for the height and 64, 0 for the width.
    QByteArray logo("logo");
    logo.append(char(logoSize.height() & 0xff)).append(char(logoSize.height() >> 8));
    logo.append(char(logoSize.width() & 0xff)).append(char(logoSize.width() >> 8));
    logo.append(QByteArray(4, '\0'));
    // Eight bytes keep the text and both sizes but lose the last four.
    if (logoIn == "short")
        logo.truncate(8);
    // Both "boot" and "short" write to the boot path; only "folder" puts the logo beside the
    // screen file.
    QFile f(logoIn == "folder" ? folder_logo : boot_logo);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(logo);
    f.close();

    auto screen = MakeScreen();
    AddProgram(screen.get());
    Write(screen.get(), folder);
    if (fromStick)
        Vl::VAppConfig::instance()->set_factory_dir("/home/root/usb_dev/vorel/");
    // Drops what was recorded before, so that only the commands of this Load are counted.
    Vl::Card::VCommandRunner::instance().ClearRecorded();
    Load();
    // Done before the first check, because a failed check leaves the function and the shared
    // instance would keep the stick folder for later tests.
    Vl::VAppConfig::instance()->set_factory_dir(QString());

    // Copied beside the boot logo, then moved over it.
    const QString next = boot_logo + ".new";
    bool saw_copy = false, saw_move = false;
    for (const auto& argv : Vl::Card::VCommandRunner::instance().Recorded()) {
        const auto is = [&argv](const char* program, const QString& from, const QString& to) {
            return argv.size() == 4 && argv[0] == program && argv[1] == "-f" &&
                   QString::fromStdString(argv[2]) == from && QString::fromStdString(argv[3]) == to;
        };
        saw_copy = saw_copy || is("cp", folder_logo, next);
        // The move counts only after the copy has been seen, so the two in the wrong order do not
        // pass.
        saw_move = saw_move || (saw_copy && is("mv", next, boot_logo));
    }
    QCOMPARE(saw_copy && saw_move, copied);
    QCOMPARE(QFile::exists(folder_logo), folderLogoKept);
    // The rows with a folder logo are judged by the recorded commands alone, not by a file in
    // /boot.
    if (logoIn != "folder")
        QCOMPARE(QFile::exists(boot_logo), bootLogoKept);
    // cleanup removes only config.qvx in the factory folder, so the logo and the stick's screen
    // file are removed here.
    QFile::remove(folder_logo);
    QFile::remove(folder + "/config.qvx");
}

void TestDravoPlay::damagedScreenFileNotPlayed() {
    auto screen = MakeScreen();
    AddProgram(screen.get());
    AddProgram(screen.get());
    Write(screen.get());
    QFile f(factory() + "/config.qvx");
    QVERIFY(f.open(QIODevice::ReadWrite));
    // The header and the first part of the tree remain, so the player has to notice the missing
    // end; a file of 3000 bytes would keep 2000.
    f.resize(f.size() * 2 / 3);  // a transfer cut off in the middle
    f.close();
    Load();
    // No partial tree may be left from the part that could still be read.
    QCOMPARE(dravo_->rotation()->screen(), nullptr);
    QVERIFY(dravo_->rotation()->area_widgets().isEmpty());
}

void TestDravoPlay::oldTreeOutlivesItsWidgets() {
    auto screen = MakeScreen();
    AddProgram(screen.get());
    Write(screen.get());
    Load();
    QPointer<Vl::VNode> old_tree = dravo_->rotation()->screen();
    QPointer<QWidget> widget = dravo_->rotation()->area_widgets().first();
    bool tree_alive_at_widget_end = false;
    // The signal is sent while the widget is being destroyed. If the QPointer to the tree is still
    // set at that moment, the tree has outlived the widget.
    connect(widget.data(), &QObject::destroyed, this, [&] { tree_alive_at_widget_end = !old_tree.isNull(); });
    Load();  // a new tree replaces the old one
    // Spins the event loop for up to two seconds, so deletions put off until later can take place.
    QTRY_VERIFY_WITH_TIMEOUT(widget.isNull() && old_tree.isNull(), 2000);
    QVERIFY(tree_alive_at_widget_end);
}

void TestDravoPlay::timeSwitchLoad_data() {
    QTest::addColumn<Attributes>("screen");
    QTest::addColumn<bool>("open");  // need_to_play_screen_ after the load
    QTest::addColumn<bool>("firstEnabled");
    QTest::addColumn<QTime>("firstOn");
    // The main switch is off, so the enabled first period does not count. The invalid QTime means
    // that the on time is not compared in this row.
    QTest::newRow("time switch off") << Attributes{{"en_time_swicht", "0"}, {"ts_en_1", "1"}} << true << false
                                     << QTime();
    // 08:00 plus the offset of 3600 seconds gives 09:00.
    QTest::newRow("one period: screen starts closed") << Attributes{{"en_time_swicht", "1"},
                                                                    {"ts_en_1", "1"},
                                                                    {"ts_on_1", "08:00:00"},
                                                                    {"ts_off_1", "20:00:00"},
                                                                    {"TimeZone", "3600"}}
                                                      << false << true << QTime(9, 0);
    // The second period turns on and off at the same time, which disables the good first period
    // too. The first on time has still been read and stays at 08:00.
    QTest::newRow("equal on and off switch it all off")
        << Attributes{{"en_time_swicht", "1"},  {"ts_en_1", "1"}, {"ts_on_1", "08:00:00"},
                      {"ts_off_1", "20:00:00"}, {"ts_en_2", "1"}, {"ts_on_2", "10:00:00"},
                      {"ts_off_2", "10:00:00"}}
        << true << false << QTime(8, 0);
}

void TestDravoPlay::timeSwitchLoad() {
    QFETCH(Attributes, screen);
    QFETCH(bool, open);
    QFETCH(bool, firstEnabled);
    QFETCH(QTime, firstOn);
    clock_.SetNow(QDateTime(QDate(2026, 12, 14), QTime(3, 0)));  // outside every period
    auto tree = MakeScreen(screen);
    AddProgram(tree.get());
    Write(tree.get());
    Load();
    QCOMPARE(dravo_->rotation()->open(), open);
    QCOMPARE(dravo_->time_switch()->period(0).enabled, firstEnabled);
    if (firstOn.isValid())
        QCOMPARE(dravo_->time_switch()->period(0).on_time, firstOn);
    // A closed screen keeps its tree loaded but starts no program.
    QCOMPARE(dravo_->rotation()->current_program() != nullptr, open);
}

// The tests build widgets, so they need the application object this macro creates.
QTEST_MAIN(TestDravoPlay)
#include "tst_dravo_play.moc"

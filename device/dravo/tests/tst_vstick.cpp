// Sticks and copies as the player sees them, on their own: a copy stops
// play behind the loading animation and pauses the time switch, its end
// (or its tip's last pass) loads again, a pulled stick brings the flash
// program back, and the server hears of the stick and its settings file.
#include "playerpartfixture.h"
#include "screenfixture.h"

#include "brightness.h"
#include "messagebox.h"
#include "rotation.h"
#include "stick.h"
#include "timeswitch.h"

#include "vappconfig.h"
#include "vnode.h"
#include "vpluginmanager.h"
#include "vl/card/commandrunner.h"
#include "vl/wire/dravo.h"

#include <QtTest>

// Drives a VStick joined to a real rotation, time switch, brightness part and message box, and
// reads the outcome from their states, from the messages server_ holds and from the recorded
// commands. Each test or row starts with one program playing and the time switch started, so that
// a stop shows. Tips move on only when the test steps its clock. The configuration and the command
// runner are single instances that outlive a test, so what a test changes there has to be put back
// between tests.
class TestVStick : public QObject, private DravoTest::PlayerPartFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void copyStopsPlay();
    void copyEnds_data();
    void copyEnds();
    void tipTakesTheScreen();
    void pullOut_data();
    void pullOut();
    void stickState();
    void settingFile_data();
    void settingFile();

private:
    // Compares the program name alone, not its arguments, over the commands since init() last
    // cleared them. An empty command is passed over before its first word is read.
    bool Recorded(const std::string& command) const {
        for (const auto& argv : Vl::Card::VCommandRunner::instance().Recorded())
            if (!argv.empty() && argv[0] == command)
                return true;
        return false;
    }
    static constexpr const char* kTip = "/home/root/usb_dev/vorel/tips/CopyFinish.png";

    // The parts hold plain pointers to one another, so they are declared in the order they are
    // made: destruction runs backwards and stick_, which is given the others, goes first.
    std::unique_ptr<Vl::VRotation> rotation_;
    std::unique_ptr<Vl::VTimeSwitch> switch_;
    std::unique_ptr<Vl::VBrightness> brightness_;
    std::unique_ptr<Vl::VMessageBox> box_;
    std::unique_ptr<Vl::VStick> stick_;
};

void TestVStick::initTestCase() {
    QVERIFY(PrepareCard());
    QImage tip(8, 8, QImage::Format_ARGB32);
    tip.fill(Qt::green);
    // Saving an image does not make missing folders.
    QDir().mkpath(root_.cardPath("/home/root/usb_dev/vorel/tips"));
    QVERIFY(tip.save(root_.cardPath(kTip)));
    window_.setFixedSize(64, 32);
}

void TestVStick::init() {
    clock_.SetNow(QDateTime(QDate(2026, 12, 14), QTime(12, 0)));
    Vl::VAppConfig* config = Vl::VAppConfig::instance();
    // Each part is handed the ones made before it, so this order cannot be changed freely: the
    // switch needs the rotation, and the stick needs all four.
    rotation_.reset(new Vl::VRotation(&window_, &screen_clock_, play_.get(), Vl::VPluginManager::instance(),
                                      test_.get(), tips_.get(), &entry_));
    switch_.reset(new Vl::VTimeSwitch(&screen_clock_, play_.get(), test_.get(), rotation_.get(), tips_.get(),
                                      &entry_, &server_));
    brightness_.reset(new Vl::VBrightness(&screen_clock_, &server_, tips_.get(), config, [] { return 0u; }));
    box_.reset(new Vl::VMessageBox(&window_, &clock_, play_.get(), test_.get()));
    stick_.reset(new Vl::VStick(rotation_.get(), switch_.get(), box_.get(), brightness_.get(), &server_,
                                config, &Vl::Card::VCommandRunner::instance()));
    auto screen = DravoTest::MakeScreen();
    DravoTest::AddProgram(screen.get());
    rotation_->SetScreen(screen.release());
    rotation_->set_open(true);
    rotation_->PlayNext();
    switch_->Start();
    QCOMPARE(play_->state(), Vl::EN_Play);
    // Comes last, so that commands run while setting up are not taken for the stick's.
    Vl::Card::VCommandRunner::instance().ClearRecorded();
}

void TestVStick::cleanup() {
    // The reverse of the order in init(): no part may outlive one it points to.
    stick_.reset();
    box_.reset();
    brightness_.reset();
    switch_.reset();
    rotation_.reset();
    // pullOut() may have set the stick's folder here, and the next test would start with it.
    Vl::VAppConfig::instance()->set_factory_dir(QString());
    QFile::remove(root_.cardPath("/home/root/usb_dev/vorel/setting.ss"));
    ResetParts();
}

void TestVStick::copyStopsPlay() {
    stick_->BeginCopy();
    QCOMPARE(play_->state(), Vl::EN_Stop);
    QVERIFY(rotation_->area_widgets().isEmpty());
    QVERIFY(!switch_->running());
    QVERIFY(box_->loading());
}

// A copy that put a new program in place sent its tip first: its last
// pass loads; a copy without a tip on the way loads at once.
void TestVStick::copyEnds_data() {
    QTest::addColumn<bool>("tip");
    QTest::newRow("tip on its way") << true;
    QTest::newRow("no tip") << false;
}

void TestVStick::copyEnds() {
    QFETCH(bool, tip);
    QSignalSpy reload(stick_.get(), &Vl::VStick::ReloadAsked);
    stick_->BeginCopy();
    if (tip)
        stick_->ShowTip(kTip, 0);
    stick_->CopyFinished();
    // With a tip on the way the end of the copy asks for nothing yet; asking here as well would
    // load twice.
    QCOMPARE(reload.size(), tip ? 0 : 1);
    QCOMPARE(box_->shown(), tip);
    if (tip) {
        // Steps from timer to timer until the tip has run through, and only then is the one reload
        // due. A step that fails ends the test, so the loop cannot run for ever.
        QVERIFY(clock_.AdvanceToNextTimer());
        while (box_->scrolling())
            QVERIFY(clock_.AdvanceToNextTimer());
        QCOMPARE(reload.size(), 1);
        QVERIFY(!box_->shown());
    }
}

void TestVStick::tipTakesTheScreen() {
    stick_->ShowTip(kTip, -1);
    QCOMPARE(play_->state(), Vl::EN_Stop);
    QVERIFY(!switch_->running());
    QVERIFY(box_->scrolling());
    stick_->ShowTip("/home/root/usb_dev/vorel/tips/none.png", 0);  // missing: changes nothing
    QVERIFY(box_->scrolling());
}

void TestVStick::pullOut_data() {
    QTest::addColumn<bool>("fromStick");
    QTest::addColumn<bool>("boxShown");
    QTest::addColumn<bool>("killed");
    QTest::addColumn<int>("reloads");
    QTest::addColumn<int>("brightness");  // brightness messages
    // A program played from the stick has to be stopped with killall and replaced. One from flash
    // goes on, unless a tip had stopped it and it must be loaded again; in both flash rows a
    // single brightness message goes out.
    QTest::newRow("playing from the stick") << true << false << true << 1 << 0;
    QTest::newRow("from flash, a tip on show") << false << true << false << 1 << 1;
    QTest::newRow("from flash") << false << false << false << 0 << 1;
}

void TestVStick::pullOut() {
    QFETCH(bool, fromStick);
    QFETCH(bool, boxShown);
    QFETCH(bool, killed);
    QFETCH(int, reloads);
    QFETCH(int, brightness);
    if (fromStick)
        Vl::VAppConfig::instance()->set_factory_dir("/home/root/usb_dev/vorel/");
    if (boxShown)
        stick_->ShowTip(kTip, -1);
    // Set up after the tip, so that only what PullOut() asks for is counted.
    QSignalSpy reload(stick_.get(), &Vl::VStick::ReloadAsked);
    stick_->PullOut();
    QVERIFY(!box_->shown());
    // Holds for every row: after the pull the configuration must no longer point to the stick.
    QVERIFY(!Vl::VAppConfig::instance()->PlayUSBFile());
    QCOMPARE(Recorded("killall"), killed);
    QCOMPARE(reload.size(), reloads);
    QCOMPARE(server_.values(Vl::Wire::EN_Luminance).size(), brightness);
}

void TestVStick::stickState() {
    stick_->StateChanged(true);
    stick_->StateChanged(false);
    server_.connected = false;
    stick_->StateChanged(true);
    // Plugging in sends 1 and pulling out sends 0. The third change comes without a connection and
    // must leave no message.
    QCOMPARE(server_.values(Vl::Wire::EN_UsbDevStateChang), (QList<uint32_t>{1, 0}));
}

void TestVStick::settingFile_data() {
    QTest::addColumn<QByteArray>("onStick");  // empty: none
    QTest::addColumn<QByteArray>("onBoot");   // empty: none
    QTest::addColumn<int>("messages");
    // Only a file on the stick that differs from the one in /boot is reported, and a missing one
    // in /boot counts as different.
    QTest::newRow("no file on the stick") << QByteArray() << QByteArray("a") << 0;
    QTest::newRow("the same") << QByteArray("a") << QByteArray("a") << 0;
    QTest::newRow("another") << QByteArray("b") << QByteArray("a") << 1;
    QTest::newRow("none in /boot") << QByteArray("b") << QByteArray() << 1;
}

void TestVStick::settingFile() {
    QFETCH(QByteArray, onStick);
    QFETCH(QByteArray, onBoot);
    QFETCH(int, messages);
    const QString boot = root_.cardPath("/boot/setting.ss");
    // The card's own settings file is set aside, so that the row alone decides what lies in /boot.
    QFile::copy(boot, boot + ".kept");
    QFile::remove(boot);
    if (!onStick.isEmpty())
        WriteCardFile("/home/root/usb_dev/vorel/setting.ss", onStick);
    if (!onBoot.isEmpty())
        WriteCardFile("/boot/setting.ss", onBoot);
    stick_->SendSettingFileIfChanged();
    // Put back before the comparison, because a failing QCOMPARE leaves the function at once. The
    // row's file goes first, as rename() does not replace an existing one.
    QFile::remove(boot);
    QFile::rename(boot + ".kept", boot);
    QCOMPARE(server_.values(Vl::Wire::EN_UpdateSettingFile).size(), messages);
}

QTEST_MAIN(TestVStick)
#include "tst_vstick.moc"

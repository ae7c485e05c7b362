// The remote's keys on their own, on the test's clock: program numbers
// typed with the digit keys (two digits at once, one after three seconds,
// zeros waiting), the states in which keys are ignored, and what each key
// sets going among the pieces it drives.
#include "playerpartfixture.h"
#include "screenfixture.h"

#include "brightness.h"
#include "messagebox.h"
#include "remotekeys.h"
#include "rotation.h"
#include "timeswitch.h"

#include "vappconfig.h"
#include "vnode.h"
#include "vpluginmanager.h"
#include "vl/wire/dravo.h"

#include <QLabel>
#include <QtTest>

using DravoTest::AddProgram;
using DravoTest::MakeScreen;

namespace {

// Digits 0 to 9 are keys 8 to 17, so Digit(3) is key 11.
int Digit(int d) { return 8 + d; }

}  // namespace

// The keys drive real rotation, time switch, brightness and message box objects, so the tests read
// the effect from those objects. All of them are built anew for each data row.
class TestVRemoteKeys : public QObject, private DravoTest::PlayerPartFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void numberEntry_data();
    void numberEntry();
    void keysIgnored_data();
    void keysIgnored();
    void keyActions_data();
    void keyActions();

private:
    // A screen of count programs, the first one playing.
    void Show(int count) {
        // release() gives up ownership here and passes the raw pointer to rotation_. The rotation
        // is opened and restarted before PlayNext(), which then lands on index 0, the starting
        // point the tests compare with.
        auto screen = MakeScreen();
        for (int i = 0; i < count; ++i)
            AddProgram(screen.get());
        rotation_->SetScreen(screen.release());
        rotation_->set_open(true);
        rotation_->Restart();
        rotation_->PlayNext();
        QCOMPARE(rotation_->program_index(), 0);
    }

    std::unique_ptr<Vl::VRotation> rotation_;
    std::unique_ptr<Vl::VTimeSwitch> switch_;
    std::unique_ptr<Vl::VBrightness> brightness_;
    std::unique_ptr<Vl::VMessageBox> box_;
    std::unique_ptr<Vl::VRemoteKeys> keys_;
};

// When this fails, Qt Test runs none of the test functions.
void TestVRemoteKeys::initTestCase() { QVERIFY(PrepareCard()); }

void TestVRemoteKeys::init() {
    clock_.SetNow(QDateTime(QDate(2026, 12, 14), QTime(12, 0)));
    // The order follows the pointers: the switch needs the rotation, and the keys need all the
    // others. The rotation, the switch and the keys share one entry_, the digits typed so far.
    rotation_.reset(new Vl::VRotation(&window_, &screen_clock_, play_.get(), Vl::VPluginManager::instance(),
                                      test_.get(), tips_.get(), &entry_));
    switch_.reset(new Vl::VTimeSwitch(&screen_clock_, play_.get(), test_.get(), rotation_.get(), tips_.get(),
                                      &entry_, &server_));
    // The sensor callback returns a constant 0, as no test here reads the sensor.
    brightness_.reset(new Vl::VBrightness(&screen_clock_, &server_, tips_.get(), Vl::VAppConfig::instance(),
                                          [] { return 0u; }));
    box_.reset(new Vl::VMessageBox(&window_, &clock_, play_.get(), test_.get()));
    keys_.reset(new Vl::VRemoteKeys(&screen_clock_, rotation_.get(), switch_.get(), brightness_.get(),
                                    tips_.get(), box_.get(), test_.get(), &entry_));
    display_on_ = true;
}

void TestVRemoteKeys::cleanup() {
    // Taken down in reverse order of construction, so no object outlives one it points to; the
    // fixture's own parts are reset last.
    keys_.reset();
    box_.reset();
    brightness_.reset();
    switch_.reset();
    rotation_.reset();
    // Brightness steps are kept in this file, which must not reach the next row.
    QFile::remove(root_.cardPath("/home/root/dravo_data/luminance_file"));
    ResetParts();
}

void TestVRemoteKeys::numberEntry_data() {
    QTest::addColumn<QList<int>>("digits");
    QTest::addColumn<int>("waitMs");  // after the last digit
    QTest::addColumn<int>("index");   // program on show; -1: none chosen
    QTest::addColumn<QString>("pending");
    QTest::addColumn<QStringList>("tips");  // big pictures asked for by path
    // Program numbers count from one and indexes from zero: 1 then 2 is program 12, index 11.
    QTest::newRow("1 then 2: at once") << QList<int>{1, 2} << 0 << 11 << "" << QStringList();
    // This row and the next pin the limit: at 2999 ms the digit is still pending, at 3000 ms it is
    // taken.
    QTest::newRow("3: not before three seconds") << QList<int>{3} << 2999 << -1 << "3" << QStringList();
    QTest::newRow("3: after three seconds") << QList<int>{3} << 3000 << 2 << "" << QStringList();
    // The leading zero counts as a digit, so 07 is complete at once and gives index 6.
    QTest::newRow("0 then 7") << QList<int>{0, 7} << 0 << 6 << "" << QStringList();
    // A lone zero names no program, so it stays pending even after ten seconds.
    QTest::newRow("0 waits for more") << QList<int>{0} << 10000 << -1 << "0" << QStringList();
    // 99 is beyond the fifteen programs: the entry is emptied, the program on show stays and the
    // invalid picture is asked for.
    QTest::newRow("no such program") << QList<int>{9, 9} << 0 << -1 << "" << QStringList{"invalid.png"};
}

void TestVRemoteKeys::numberEntry() {
    QFETCH(QList<int>, digits);
    QFETCH(int, waitMs);
    QFETCH(int, index);
    QFETCH(QString, pending);
    QFETCH(QStringList, tips);
    // Fifteen programs, so that 12 exists and 99 does not.
    Show(15);
    // The typed number is shown on the big label but does not appear among these pictures, which
    // is why the rows with valid numbers expect an empty list.
    QSignalSpy asked(tips_.get(), &Vl::VTips::Requested);
    for (int d : digits)
        keys_->Press(Digit(d));
    QVERIFY(tips_->big() && tips_->big()->isVisible());  // the number typed
    clock_.Advance(waitMs);
    // One check after the whole wait: the age of the entry decides, not the number of checks.
    keys_->CheckEntryTime();  // the window's second
    // With none chosen, the program that Show() started stays at index 0 and the rotation is not
    // in manual mode.
    QCOMPARE(rotation_->program_index(), index == -1 ? 0 : index);
    QCOMPARE(rotation_->manual(), index != -1);
    QCOMPARE(entry_.digits(), pending);
    QCOMPARE(BigTips(asked), tips);
}

void TestVRemoteKeys::keysIgnored_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("tips");
    // Smart setting and display off swallow the keys silently; while loading, each key is answered
    // with the invalid picture.
    QTest::newRow("smart setting") << "smart" << QStringList();
    QTest::newRow("display off") << "off" << QStringList();
    QTest::newRow("loading") << "loading" << QStringList{"invalid.png"};
}

void TestVRemoteKeys::keysIgnored() {
    QFETCH(QString, state);
    QFETCH(QStringList, tips);
    // The program plays before the state is set, so the checks below compare with a running
    // screen.
    Show(3);
    if (state == "smart")
        keys_->set_smart_setting(true);
    else if (state == "off")
        switch_->set_power_on(false);
    else
        box_->ShowLoading();
    QSignalSpy asked(tips_.get(), &Vl::VTips::Requested);
    // Next, pause and loop would each leave a trace if they got through: in the index, the play
    // state and the loop mode. The two digits test number entry.
    for (int key : {4, 7, Digit(2), Digit(3), 25})
        keys_->Press(key);
    QCOMPARE(rotation_->program_index(), 0);
    QCOMPARE(play_->state(), Vl::EN_Play);
    QVERIFY(entry_.digits().isEmpty());
    QCOMPARE(rotation_->loop_mode(), 0);
    // Five keys are pressed, so a state that answers with one picture must ask for it five times.
    QCOMPARE(BigTips(asked), tips.isEmpty() ? tips : tips + tips + tips + tips + tips);
    box_->End();
}

void TestVRemoteKeys::keyActions_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("index");  // program on show after the key
    QTest::addColumn<int>("state");  // of the play controller
    QTest::addColumn<int>("loop");
    QTest::addColumn<int>("enter");  // the test engine's enter type
    QTest::addColumn<bool>("reload");
    QTest::addColumn<QStringList>("tips");
    const int play = Vl::EN_Play;
    const int normal = Vl::Card::kNormalPlay;
    // Going back from index 0 wraps to the last of the three programs, index 2.
    QTest::newRow("3 previous") << 3 << 2 << play << 0 << normal << false << QStringList();
    QTest::newRow("4 next") << 4 << 1 << play << 0 << normal << false << QStringList();
    // Brightness starts at 100 and can go no higher, so the picture is that for 100, lumi8.png;
    // key 6 goes down to 90, lumi7.png.
    QTest::newRow("5 brighter") << 5 << 0 << play << 0 << normal << false << QStringList{"lumi8.png"};
    QTest::newRow("6 darker") << 6 << 0 << play << 0 << normal << false << QStringList{"lumi7.png"};
    QTest::newRow("7 pause") << 7 << 0 << int(Vl::EN_Pause) << 0 << normal << false
                             << QStringList{"suspend.png"};
    QTest::newRow("19 reload") << 19 << 0 << play << 0 << normal << true << QStringList();
    // Keys 20 and 21 change the test engine's enter type; the play state and the program stay as
    // they were.
    QTest::newRow("20 test") << 20 << 0 << play << 0 << int(Vl::Card::kRemoteTest) << false << QStringList();
    QTest::newRow("21 red") << 21 << 0 << play << 0 << int(Vl::Card::kRemoteColor) << false << QStringList();
    QTest::newRow("25 loop") << 25 << 0 << play << 1 << normal << false << QStringList{"loop.png"};
    // Key 18 comes straight after the digit keys and has no effect. The rows below check that
    // numbers outside the range, negative ones included, are ignored as well.
    QTest::newRow("18 nothing") << 18 << 0 << play << 0 << normal << false << QStringList();
    QTest::newRow("0 out of range") << 0 << 0 << play << 0 << normal << false << QStringList();
    QTest::newRow("27 out of range") << 27 << 0 << play << 0 << normal << false << QStringList();
    QTest::newRow("-1 out of range") << -1 << 0 << play << 0 << normal << false << QStringList();
}

void TestVRemoteKeys::keyActions() {
    QFETCH(int, key);
    QFETCH(int, index);
    QFETCH(int, state);
    QFETCH(int, loop);
    QFETCH(int, enter);
    QFETCH(bool, reload);
    QFETCH(QStringList, tips);
    // Three programs keep previous and next apart, at index 2 and 1; with two, both would give 1.
    Show(3);
    QSignalSpy asked(tips_.get(), &Vl::VTips::Requested);
    // Key 19 reloads nothing itself: it emits this signal, and the program on show stays.
    QSignalSpy reloads(keys_.get(), &Vl::VRemoteKeys::ReloadAsked);
    keys_->Press(key);
    // Each row checks all the outcomes, so a key that also does something else fails.
    QCOMPARE(rotation_->program_index(), index);
    QCOMPARE(int(play_->state()), state);
    QCOMPARE(rotation_->loop_mode(), loop);
    QCOMPARE(int(test_->enterType()), enter);
    QCOMPARE(reloads.size(), reload ? 1 : 0);
    QCOMPARE(BigTips(asked), tips);
}

QTEST_MAIN(TestVRemoteKeys)
#include "tst_vremotekeys.moc"

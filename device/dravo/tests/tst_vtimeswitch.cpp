// The time switch and the power key on their own, on the test's clock: a
// period opens the screen at its start and asks for the reboot at its end
// (in the screen's time zone), a program that falls out of its schedule
// stops and the next one due follows, nothing moves while play is by hand
// or a test holds the screen, and the power key's two directions.
#include "playerpartfixture.h"
#include "screenfixture.h"

#include "rotation.h"
#include "timeswitch.h"

#include "vnode.h"
#include "vpluginmanager.h"
#include "vl/wire/dravo.h"

#include <QtTest>

using DravoTest::AddProgram;
using DravoTest::Attributes;
using DravoTest::MakeScreen;

namespace {

const QDate kMonday(2026, 12, 14);

// A screen whose time switch has period 1 from on to off (UTC).
Attributes Switch(const QString& on, const QString& off, int time_zone = 0) {
    return {{"en_time_swicht", "1"},
            {"ts_en_1", "1"},
            {"ts_on_1", on},
            {"ts_off_1", off},
            {"TimeZone", QString::number(time_zone)}};
}

}  // namespace

class TestVTimeSwitch : public QObject, private DravoTest::PlayerPartFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void periodOpensAndEnds_data();
    void periodOpensAndEnds();
    void programOutOfScheduleStops();
    void restsWhile_data();
    void restsWhile();
    void powerOffAndBack_data();
    void powerOffAndBack();
    void powerOnOutsideThePeriods();

private:
    // What the window's load does with a screen, as far as these pieces go.
    void Load(std::unique_ptr<Vl::VNode> screen) {
        screen_clock_.set_time_zone(screen->GetAttributeToInt("TimeZone"));
        Vl::VNode* s = screen.release();
        rotation_->SetScreen(s);
        rotation_->set_open(switch_->Load(*s));
        rotation_->Restart();
        switch_->set_power_on(rotation_->open());
        if (rotation_->open())
            rotation_->PlayNext();
        switch_->Start();
    }
    void Second() { clock_.Advance(1000); }
    bool Playing() const { return play_->state() == Vl::EN_Play; }

    std::unique_ptr<Vl::VRotation> rotation_;
    std::unique_ptr<Vl::VTimeSwitch> switch_;
};

void TestVTimeSwitch::initTestCase() { QVERIFY(PrepareCard()); }

void TestVTimeSwitch::init() {
    rotation_.reset(new Vl::VRotation(&window_, &screen_clock_, play_.get(), Vl::VPluginManager::instance(),
                                      test_.get(), tips_.get(), &entry_));
    switch_.reset(new Vl::VTimeSwitch(&screen_clock_, play_.get(), test_.get(), rotation_.get(), tips_.get(),
                                      &entry_, &server_));
    connect(play_.get(), &Vl::VPlay::PlayNext, rotation_.get(), &Vl::VRotation::PlayNext);
}

void TestVTimeSwitch::cleanup() {
    switch_.reset();
    rotation_.reset();
    screen_clock_.set_time_zone(0);
    ResetParts();
}

// Screen time 08:00 to 18:00; the device clock runs on UTC.
void TestVTimeSwitch::periodOpensAndEnds_data() {
    QTest::addColumn<int>("zone");
    QTest::addColumn<QString>("on");  // stored, UTC
    QTest::addColumn<QString>("off");
    QTest::addColumn<bool>("connected");
    QTest::newRow("UTC") << 0 << "08:00:00"
                         << "18:00:00" << true;
    QTest::newRow("eight hours east") << 8 * 3600 << "00:00:00"
                                      << "10:00:00" << true;
    QTest::newRow("server down") << 0 << "08:00:00"
                                 << "18:00:00" << false;
}

void TestVTimeSwitch::periodOpensAndEnds() {
    QFETCH(int, zone);
    QFETCH(QString, on);
    QFETCH(QString, off);
    QFETCH(bool, connected);
    server_.connected = connected;
    const QDateTime opening = QDateTime(kMonday, QTime(8, 0)).addSecs(-zone);
    clock_.SetNow(opening.addSecs(-1));
    auto screen = MakeScreen(Switch(on, off, zone));
    AddProgram(screen.get());
    Load(std::move(screen));
    QVERIFY(!rotation_->open());
    QVERIFY(!switch_->power_on());
    QVERIFY(!Playing());

    Second();
    QVERIFY(rotation_->open());
    QVERIFY(switch_->power_on());
    QVERIFY(Playing());
    QCOMPARE(rotation_->program_index(), 0);

    clock_.SetNow(opening.addSecs(10 * 3600 - 2));
    Second();
    QVERIFY(Playing());
    QVERIFY(server_.values(Vl::Wire::EN_RebootDevice).isEmpty());
    Second();  // 18:00:00 on the screen's clock
    QCOMPARE(server_.values(Vl::Wire::EN_RebootDevice).size(), connected ? 1 : 0);
    QVERIFY(!Playing());
    QVERIFY(!rotation_->open());
    QVERIFY(!switch_->power_on());
    Second();  // closed: nothing opens, nothing is asked again
    QVERIFY(!Playing());
    QCOMPARE(server_.values(Vl::Wire::EN_RebootDevice).size(), connected ? 1 : 0);
}

// Without a time switch the screen stays open: a program whose daily
// period ends stops, and the next one due starts a second later.
void TestVTimeSwitch::programOutOfScheduleStops() {
    clock_.SetNow(QDateTime(kMonday, QTime(8, 59, 58)));
    auto screen = MakeScreen();
    AddProgram(
        screen.get(),
        {{"specified_time_period", "1"}, {"start_time_period", "08:00:00"}, {"end_time_period", "09:00:00"}});
    AddProgram(screen.get());
    Load(std::move(screen));
    QCOMPARE(rotation_->program_index(), 0);
    Second();
    QCOMPARE(rotation_->program_index(), 0);
    QVERIFY(Playing());
    Second();  // 09:00:00
    QVERIFY(!Playing());
    QVERIFY(rotation_->area_widgets().isEmpty());
    QVERIFY(!switch_->power_on());
    Second();
    QVERIFY(Playing());
    QVERIFY(switch_->power_on());
    QCOMPARE(rotation_->program_index(), 1);
    QVERIFY(server_.values(Vl::Wire::EN_RebootDevice).isEmpty());
}

void TestVTimeSwitch::restsWhile_data() {
    QTest::addColumn<QString>("why");
    QTest::newRow("play by hand") << "manual";
    QTest::newRow("a screen test") << "test";
}

// The program on show is out of its period and the time switch's period
// has ended, yet nothing stops and no reboot is asked.
void TestVTimeSwitch::restsWhile() {
    QFETCH(QString, why);
    clock_.SetNow(QDateTime(kMonday, QTime(8, 59, 58)));
    auto screen = MakeScreen(Switch("08:00:00", "09:00:00"));
    AddProgram(
        screen.get(),
        {{"specified_time_period", "1"}, {"start_time_period", "08:00:00"}, {"end_time_period", "09:00:00"}});
    Load(std::move(screen));
    Second();
    QVERIFY(Playing());
    if (why == "manual")
        rotation_->set_manual(true);
    else
        test_->SetEnterType(Vl::Card::kRemoteColor);
    for (int i = 0; i < 3; ++i)
        Second();
    QVERIFY(Playing());
    QVERIFY(switch_->power_on());
    QCOMPARE(rotation_->area_widgets().size(), 1);
    QVERIFY(server_.values(Vl::Wire::EN_RebootDevice).isEmpty());
}

// Off: play stops and a number being typed is dropped. Without a time
// switch nothing brings the display back but the key; inside an open
// period of the time switch the next second does.
void TestVTimeSwitch::powerOffAndBack_data() {
    QTest::addColumn<bool>("timeSwitch");
    QTest::newRow("time switch off") << false;
    QTest::newRow("time switch on, inside a period") << true;
}

void TestVTimeSwitch::powerOffAndBack() {
    QFETCH(bool, timeSwitch);
    clock_.SetNow(QDateTime(kMonday, QTime(12, 0)));
    auto screen = MakeScreen(timeSwitch ? Switch("08:00:00", "18:00:00") : Attributes());
    AddProgram(screen.get());
    Load(std::move(screen));
    if (timeSwitch)
        Second();
    QVERIFY(Playing());
    QSignalSpy reload(switch_.get(), &Vl::VTimeSwitch::ReloadAsked);

    entry_.Append(3, clock_.Now().time());
    switch_->PowerOff();
    QVERIFY(!switch_->power_on());
    QVERIFY(!Playing());
    QVERIFY(entry_.digits().isEmpty());
    QCOMPARE(switch_->running(), timeSwitch);
    Second();
    QCOMPARE(switch_->power_on(), timeSwitch);
    QCOMPARE(Playing(), timeSwitch);
    QVERIFY(reload.isEmpty());

    if (!timeSwitch) {
        switch_->PowerOff();  // on again
        QCOMPARE(reload.size(), 1);
        QVERIFY(switch_->power_on());
        QVERIFY(rotation_->manual());
    }
}

// The key switches the display on outside the periods too, and every
// program counts as due then.
void TestVTimeSwitch::powerOnOutsideThePeriods() {
    clock_.SetNow(QDateTime(kMonday, QTime(20, 0)));
    auto screen = MakeScreen(Switch("08:00:00", "18:00:00"));
    AddProgram(screen.get(), {{"DateMode", "by_week"}});  // due on no day
    Load(std::move(screen));
    Second();
    QVERIFY(!switch_->power_on());
    QVERIFY(!Playing());

    switch_->PowerOff();
    QVERIFY(switch_->power_on());
    QVERIFY(rotation_->open());
    QVERIFY(Playing());
    QCOMPARE(rotation_->program_index(), 0);
    Second();  // by hand: the check leaves it alone
    QVERIFY(Playing());
}

QTEST_MAIN(TestVTimeSwitch)
#include "tst_vtimeswitch.moc"

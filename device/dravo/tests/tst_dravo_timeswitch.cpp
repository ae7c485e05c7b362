// The player's time switch and power key against a fake server on loopback,
// offscreen, on an injected clock: periods opening and closing on the
// screen's own clock, the reboot asked for when an open period ends, the
// cases in which the switch stands still, and remote key 1.
#include "fakeserver.h"
#include "playerfixture.h"
#include "screenfixture.h"

#include "sensorinterface.h"
#include "vdravo.h"
#include "rotation.h"
#include "timeswitch.h"
#include "vplay.h"
#include "vl/testcard/vtestcard.h"

#include "vl/time/vclock.h"
#include "vltestsupport.h"

#include <QSignalSpy>
#include <QtTest>

using DravoTest::Attributes;
using DravoTest::FakeServer;

namespace {

// Steps of a power-key sequence: an action and whether the screen plays
// after it.
using Steps = QList<QPair<QString, bool>>;

Attributes Periods(int zone, const QList<QPair<QString, QString>>& periods) {
    Attributes a{{"en_time_swicht", "1"}, {"TimeZone", QString::number(zone)}};
    for (int i = 0; i < periods.size(); ++i) {
        const QString n = QString::number(i + 1);
        a["ts_en_" + n] = "1";
        a["ts_on_" + n] = periods[i].first;
        a["ts_off_" + n] = periods[i].second;
    }
    return a;
}

QDateTime At(int day, const QTime& t) { return QDateTime(QDate(2026, 12, day), t); }

}  // namespace

Q_DECLARE_METATYPE(Steps)

class TestDravoTimeSwitch : public QObject, private DravoTest::PlayerFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void periodEnd_data();
    void periodEnd();
    void overlappingPeriods();
    void switchStandsStill_data();
    void switchStandsStill();
    void powerKey_data();
    void powerKey();

private:
    void LoadScreen(const Attributes& attributes) {
        auto screen = DravoTest::MakeScreen(attributes);
        DravoTest::AddProgram(screen.get());
        QVERIFY(
            DravoTest::WriteScreen(screen.get(), root_.cardPath("/home/root/dravo_data/factory/config.qvx")));
        QVERIFY(QMetaObject::invokeMethod(dravo_.get(), "Load", Qt::DirectConnection));
    }
    static bool Playing() { return Vl::VPlay::instance()->state() == Vl::EN_Play; }
    int Reboots() const { return server_->values(Vl::Wire::EN_RebootDevice).size(); }
};

void TestDravoTimeSwitch::initTestCase() { QVERIFY(PrepareCard()); }

void TestDravoTimeSwitch::init() {
    clock_.SetNow(At(14, QTime(3, 0)));
    QVERIFY(StartPlayer());
}

void TestDravoTimeSwitch::cleanup() {
    StopPlayer();
    Vl::Card::VTestcard::instance()->SetEnterType(Vl::Card::kNormalPlay);
    Vl::VPlay::instance()->SetState(Vl::EN_Stop);
}

// The periods are stored in UTC and shifted by "TimeZone"; the device clock
// is shifted the same way before it is compared.
void TestDravoTimeSwitch::periodEnd_data() {
    QTest::addColumn<Attributes>("screen");
    QTest::addColumn<QDateTime>("open");   // device clock
    QTest::addColumn<QDateTime>("close");  // device clock
    const QPair<QString, QString> day{"08:00:00", "18:00:00"}, night{"22:00:00", "06:00:00"};
    QTest::newRow("day, opened on the second")
        << Periods(0, {day}) << At(14, QTime(8, 0)) << At(14, QTime(18, 0));
    QTest::newRow("day, opened at .400")
        << Periods(0, {day}) << At(14, QTime(8, 0, 0, 400)) << At(14, QTime(17, 59, 59, 400));
    QTest::newRow("day, zone +8") << Periods(28800, {{"00:00:00", "10:00:00"}}) << At(14, QTime(0, 0, 0, 400))
                                  << At(14, QTime(9, 59, 59, 400));
    QTest::newRow("night") << Periods(0, {night}) << At(14, QTime(23, 0)) << At(15, QTime(5, 59, 59));
    QTest::newRow("night, zone +8") << Periods(28800, {{"14:00:00", "22:00:00"}}) << At(14, QTime(15, 0))
                                    << At(14, QTime(21, 59, 59));
}

void TestDravoTimeSwitch::periodEnd() {
    QFETCH(Attributes, screen);
    QFETCH(QDateTime, open);
    QFETCH(QDateTime, close);
    clock_.SetNow(open.addMSecs(-1000));
    LoadScreen(screen);
    QVERIFY(!Playing());
    QVERIFY(!dravo_->rotation()->open());
    clock_.Advance(1000);
    QVERIFY(Playing());
    QVERIFY(dravo_->time_switch()->power_on());
    clock_.Advance(open.msecsTo(close) - 1000);
    QVERIFY(Playing());
    Settle();
    QCOMPARE(Reboots(), 0);
    clock_.Advance(1000);
    QVERIFY(!Playing());
    QVERIFY(!dravo_->time_switch()->power_on());
    QVERIFY(!dravo_->rotation()->open());
    QTRY_COMPARE(Reboots(), 1);
}

// The first open period is the one that counts; when it ends the next one
// opens the screen again at the following check.
void TestDravoTimeSwitch::overlappingPeriods() {
    clock_.SetNow(At(14, QTime(10, 59, 59)));
    LoadScreen(Periods(0, {{"08:00:00", "12:00:00"}, {"10:00:00", "14:00:00"}}));
    clock_.Advance(1000);
    QVERIFY(Playing());
    clock_.Advance(3600 * 1000);
    QVERIFY(!Playing());
    QTRY_COMPARE(Reboots(), 1);
    clock_.Advance(1000);
    QVERIFY(Playing());
    clock_.Advance(7199 * 1000);
    QVERIFY(!Playing());
    QTRY_COMPARE(Reboots(), 2);
}

void TestDravoTimeSwitch::switchStandsStill_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("state");  // of play after the period's end
    // A test pauses play; the period's end neither stops it nor reboots.
    QTest::newRow("a program chosen by hand") << "manual" << int(Vl::EN_Play);
    QTest::newRow("a screen test") << "test" << int(Vl::EN_Pause);
}

void TestDravoTimeSwitch::switchStandsStill() {
    QFETCH(QString, mode);
    QFETCH(int, state);
    clock_.SetNow(At(14, QTime(7, 59, 59)));
    LoadScreen(Periods(0, {{"08:00:00", "09:00:00"}}));
    clock_.Advance(1000);
    QVERIFY(Playing());
    if (mode == "manual")
        dravo_->rotation()->ForcePlay(0);
    else
        Vl::Card::VTestcard::instance()->SetEnterType(Vl::Card::kPcData);
    clock_.Advance(3602 * 1000);
    QCOMPARE(int(Vl::VPlay::instance()->state()), state);
    Settle();
    QCOMPARE(Reboots(), 0);
}

void TestDravoTimeSwitch::powerKey_data() {
    QTest::addColumn<Attributes>("screen");
    QTest::addColumn<bool>("playsAtLoad");
    QTest::addColumn<Steps>("steps");
    QTest::newRow("no time switch: off until the key again")
        << Attributes{} << true
        << Steps{{"key 1", false}, {"second", false}, {"key 6", false}, {"key 1", true}, {"key 6", true}};
    QTest::newRow("inside a period: the check opens it again")
        << Periods(0, {{"08:00:00", "18:00:00"}}) << true << Steps{{"key 1", false}, {"second", true}};
    QTest::newRow("outside every period: power on plays by hand")
        << Periods(0, {{"08:00:00", "09:00:00"}}) << false
        << Steps{{"key 6", false}, {"second", false}, {"key 1", true}, {"second", true}};
}

void TestDravoTimeSwitch::powerKey() {
    QFETCH(Attributes, screen);
    QFETCH(bool, playsAtLoad);
    QFETCH(Steps, steps);
    clock_.SetNow(At(14, QTime(11, 59, 59)));
    LoadScreen(screen);
    clock_.Advance(1000);
    QCOMPARE(Playing(), playsAtLoad);
    for (const auto& step : steps) {
        Settle();
        const int sends = server_->values(Vl::Wire::EN_Luminance).size();
        if (step.first == "second")
            clock_.Advance(1000);
        else
            DravoTest::PressKey(step.first.mid(4).toInt());
        // A brightness key counts only while the display is on.
        if (step.first == "key 6") {
            Settle();
            QCOMPARE(server_->values(Vl::Wire::EN_Luminance).size() - sends, step.second ? 1 : 0);
        }
        QVERIFY2(Playing() == step.second, qPrintable(step.first));
        QCOMPARE(dravo_->time_switch()->power_on(), step.second);
    }
    Settle();
    QCOMPARE(Reboots(), 0);
}

QTEST_MAIN(TestDravoTimeSwitch)
#include "tst_dravo_timeswitch.moc"

// The brightness schedule as pure rules: a brightness file, a time of day,
// and the percent that goes to the server.
#include "screenfixture.h"

#include "brightschedule.h"

#include <QtTest>

#include <climits>
#include <memory>

using DravoTest::Attributes;
using Vl::VBrightSchedule;

namespace {

struct Entry {
    const char* time;
    const char* brightness;
    const char* enabled;
};

// A custom table of up to three entries, in file order.
Attributes Custom(std::initializer_list<Entry> entries, const char* default_brightness = "55") {
    Attributes a{{"bs_setting", "bs_custom"}, {"bs_default_brightness", default_brightness}};
    int n = 1;
    for (const Entry& e : entries) {
        a.insert(QString("bs_custom_time_%1").arg(n), e.time);
        a.insert(QString("bs_custom_brightness_%1").arg(n), e.brightness);
        a.insert(QString("bs_en_%1").arg(n), e.enabled);
        ++n;
    }
    return a;
}

QString Sent(const QTime& t, int percent) { return t.toString("hh:mm:ss") + "=" + QString::number(percent); }

}  // namespace

class TestBrightSchedule : public QObject {
    Q_OBJECT

private slots:
    void schedule_data();
    void schedule();
    void store_data();
    void store();
    void newFile();
    void sensor_data();
    void sensor();
    void steps_data();
    void steps();
};

// Loads the file at start, then checks once a second for seconds: every
// percent sent on the way, with its local time.
void TestBrightSchedule::schedule_data() {
    QTest::addColumn<Attributes>("file");
    QTest::addColumn<int>("timeZone");
    QTest::addColumn<QTime>("start");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("sent");

    const int day = 24 * 3600;
    const Attributes dayNight = Custom({{"06:00:00", "80", "1"}, {"18:00:00", "40", "1"}});
    QTest::newRow("loaded by day; evening; next morning")
        << dayNight << 0 << QTime(12, 0) << day << 1
        << QStringList{"12:00:00=80", "18:00:00=40", "06:00:00=80"};
    QTest::newRow("loaded before the first time: yesterday's last")
        << dayNight << 0 << QTime(3, 0) << 3 * 3600 + 1 << 1 << QStringList{"03:00:00=40", "06:00:00=80"};
    QTest::newRow("loaded on a switching time")
        << dayNight << 0 << QTime(18, 0) << 60 << 1 << QStringList{"18:00:00=40"};
    QTest::newRow("file order is not time order")
        << Custom({{"18:00:00", "40", "1"}, {"06:00:00", "80", "1"}}) << 0 << QTime(12, 0) << 6 * 3600 << 1
        << QStringList{"12:00:00=80", "18:00:00=40"};
    QTest::newRow("time zone east, over midnight")
        << Custom({{"22:00:00", "80", "1"}, {"10:00:00", "40", "1"}}) << 8 * 3600 << QTime(12, 0) << day << 1
        << QStringList{"12:00:00=80", "18:00:00=40", "06:00:00=80"};
    QTest::newRow("time zone west, over midnight")
        << Custom({{"02:00:00", "40", "1"}, {"14:00:00", "80", "1"}}) << -8 * 3600 << QTime(12, 0) << day << 1
        << QStringList{"12:00:00=80", "18:00:00=40", "06:00:00=80"};
    QTest::newRow("disabled entry never fires")
        << Custom({{"06:00:00", "80", "1"}, {"12:00:00", "50", "0"}, {"18:00:00", "40", "1"}}) << 0
        << QTime(11, 0) << 2 * 3600 << 1 << QStringList{"11:00:00=80"};
    QTest::newRow("equal times: the later in the file wins")
        << Custom({{"08:00:00", "20", "1"}, {"08:00:00", "70", "1"}}) << 0 << QTime(7, 0) << 2 * 3600 << 1
        << QStringList{"07:00:00=70", "08:00:00=70"};
    QTest::newRow("unreadable time never fires")
        << Custom({{"06:00:00", "80", "1"}, {"25:00:00", "10", "1"}, {"", "20", "1"}}) << 0 << QTime(12, 0)
        << day << 1 << QStringList{"12:00:00=80", "06:00:00=80"};
    QTest::newRow("three entries, one day")
        << Custom({{"06:00:00", "80", "1"}, {"12:00:00", "60", "1"}, {"18:00:00", "40", "1"}}) << 0
        << QTime(0, 0) << day << 1 << QStringList{"00:00:00=40", "06:00:00=80", "12:00:00=60", "18:00:00=40"};
    QTest::newRow("no entry enabled: the default")
        << Custom({{"06:00:00", "80", "0"}, {"18:00:00", "40", "0"}}) << 0 << QTime(12, 0) << 7 * 3600 << 0
        << QStringList{"12:00:00=55"};
    QTest::newRow("only unreadable entries: the default")
        << Custom({{"6:00", "80", "1"}}) << 0 << QTime(12, 0) << 60 << 0 << QStringList{"12:00:00=55"};
    QTest::newRow("default") << Attributes{{"bs_setting", "bs_default"}, {"bs_default_brightness", "70"}} << 0
                             << QTime(12, 0) << 60 << 0 << QStringList{"12:00:00=70"};
    QTest::newRow("no setting: default of 0")
        << Attributes{} << 0 << QTime(12, 0) << 60 << 0 << QStringList{"12:00:00=0"};
    QTest::newRow("automatic sends nothing by itself")
        << Attributes{{"bs_setting", "bs_automatic"}} << 0 << QTime(12, 0) << 60 << 2 << QStringList{};
}

void TestBrightSchedule::schedule() {
    QFETCH(Attributes, file);
    QFETCH(int, timeZone);
    QFETCH(QTime, start);
    QFETCH(int, seconds);
    QFETCH(int, mode);
    QFETCH(QStringList, sent);

    VBrightSchedule schedule;
    QStringList got;
    if (const auto p = schedule.Load(DravoTest::MakeBrightFile(file).get(), timeZone, start))
        got << Sent(start, *p);
    QCOMPARE(int(schedule.mode()), mode);
    for (int s = 1; s <= seconds; ++s) {
        const QTime t = start.addSecs(s);
        if (const auto p = schedule.Check(t, false))
            got << Sent(t, *p);
    }
    QCOMPARE(got, sent);
}

// A key press while the file's table stands as loaded at 12:00: where the
// new percent goes.
void TestBrightSchedule::store_data() {
    QTest::addColumn<Attributes>("file");
    QTest::addColumn<int>("timeZone");
    QTest::addColumn<Attributes>("changed");

    QTest::newRow("default") << Attributes{{"bs_setting", "bs_default"}, {"bs_default_brightness", "70"}} << 0
                             << Attributes{{"bs_default_brightness", "33"}};
    QTest::newRow("custom: the entry in force") << Custom({{"18:00:00", "40", "1"}, {"06:00:00", "80", "1"}})
                                                << 0 << Attributes{{"bs_custom_brightness_2", "33"}};
    QTest::newRow("custom: found by its shifted time")
        << Custom({{"22:00:00", "80", "1"}, {"10:00:00", "40", "1"}}) << 8 * 3600
        << Attributes{{"bs_custom_brightness_1", "33"}};
    QTest::newRow("custom: equal times, the first in the file")
        << Custom({{"08:00:00", "20", "1"}, {"08:00:00", "70", "1"}}) << 0
        << Attributes{{"bs_custom_brightness_1", "33"}};
    QTest::newRow("custom with nothing enabled keeps the default")
        << Custom({{"06:00:00", "80", "0"}}) << 0 << Attributes{{"bs_default_brightness", "33"}};
    QTest::newRow("automatic: unchanged") << Attributes{{"bs_setting", "bs_automatic"}} << 0 << Attributes{};
}

void TestBrightSchedule::store() {
    QFETCH(Attributes, file);
    QFETCH(int, timeZone);
    QFETCH(Attributes, changed);

    auto node = DravoTest::MakeBrightFile(file);
    VBrightSchedule schedule;
    schedule.Load(node.get(), timeZone, QTime(12, 0));
    schedule.Store(node.get(), 33, timeZone);
    Attributes expected = file;
    for (auto it = changed.begin(); it != changed.end(); ++it)
        expected[it.key()] = it.value();
    Attributes got;
    for (auto it = node->attributes().begin(); it != node->attributes().end(); ++it)
        got[it.key()] = it.value();
    QCOMPARE(got, expected);
}

void TestBrightSchedule::newFile() {
    std::unique_ptr<Vl::VNode> file(VBrightSchedule::NewFile(90));
    QCOMPARE(int(file->level()), 1);
    QCOMPARE(file->type(), 1);
    QCOMPARE(file->GetAttribute("bs_setting"), QString("bs_default"));
    QCOMPARE(file->GetAttribute("bs_default_brightness"), QString("90"));
}

void TestBrightSchedule::sensor_data() {
    QTest::addColumn<quint32>("reading");
    QTest::addColumn<int>("percent");
    QTest::newRow("dark") << 0u << 30;
    QTest::newRow("200") << (200u << 16) << 30;
    QTest::newRow("210") << (210u << 16) << 31;
    QTest::newRow("lower bits ignored") << ((210u << 16) | 0xffffu) << 31;
    QTest::newRow("899") << (899u << 16) << 99;
    QTest::newRow("900") << (900u << 16) << 100;
    QTest::newRow("brightest") << 0xffffffffu << 100;
}

void TestBrightSchedule::sensor() {
    QFETCH(quint32, reading);
    QFETCH(int, percent);
    QCOMPARE(VBrightSchedule::FromSensor(reading), percent);
}

void TestBrightSchedule::steps_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("to");
    QTest::newRow("47 up") << 47 << true << 50;
    QTest::newRow("50 up") << 50 << true << 60;
    QTest::newRow("95 up") << 95 << true << 100;
    QTest::newRow("100 up") << 100 << true << 100;
    QTest::newRow("from a file's 250, up") << 250 << true << 100;
    QTest::newRow("int max up") << INT_MAX << true << 100;
    QTest::newRow("47 down") << 47 << false << 40;
    QTest::newRow("40 down") << 40 << false << 30;
    QTest::newRow("35 down") << 35 << false << 30;
    QTest::newRow("30 down") << 30 << false << 30;
    QTest::newRow("from a file's 0, down") << 0 << false << 30;
    QTest::newRow("int min down") << INT_MIN << false << 30;
}

void TestBrightSchedule::steps() {
    QFETCH(int, from);
    QFETCH(bool, up);
    QFETCH(int, to);
    QCOMPARE(up ? VBrightSchedule::StepUp(from) : VBrightSchedule::StepDown(from), to);
}

QTEST_APPLESS_MAIN(TestBrightSchedule)
#include "tst_dravo_brightschedule.moc"

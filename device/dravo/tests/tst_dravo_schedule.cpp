// The program schedule and the time switch as pure rules: a program's keys
// or a screen's periods, an instant, and the answer.
#include "screenfixture.h"

#include "programschedule.h"

#include <QtTest>

using DravoTest::Attributes;
using Vl::TimeSwitchPeriod;
using Vl::VProgramSchedule;

// Lets a TimeSwitchPeriod be a column of test data, which Qt Test handles through the meta-type
// system. It stands at global scope and before the first addColumn that uses the type.
Q_DECLARE_METATYPE(TimeSwitchPeriod)

class TestDravoSchedule : public QObject {
    Q_OBJECT

private slots:
    // Each rule has a pair of slots: the _data one lists the rows, and the slot of the same name
    // runs once for each. The instant is passed in as an argument, so no window, file or clock
    // takes part.
    void programDue_data();
    void programDue();
    void timeSwitchLoad_data();
    void timeSwitchLoad();
    void periodOpen_data();
    void periodOpen();
    void secondsToClose_data();
    void secondsToClose();
};

void TestDravoSchedule::programDue_data() {
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("timeZone");
    QTest::addColumn<Attributes>("program");
    QTest::addColumn<int>("areas");
    QTest::addColumn<bool>("due");

    // 13 December 2026 is a Sunday, which the week rows below rely on.
    const QDateTime sunday(QDate(2026, 12, 13), QTime(12, 0));
    const Attributes week{{"DateMode", "by_week"}};
    QTest::newRow("unlimit") << sunday << 0 << Attributes{{"DateMode", "unlimit"}} << 1 << true;
    QTest::newRow("empty date mode") << sunday << 0 << Attributes{{"DateMode", ""}} << 1 << true;
    // A program without areas is not due, even when its date mode sets no limit.
    QTest::newRow("no areas") << sunday << 0 << Attributes{{"DateMode", "unlimit"}} << 0 << false;
    QTest::newRow("week: Sunday reads Sunday")
        << sunday << 0 << Attributes{{"DateMode", "by_week"}, {"Sunday", "1"}} << 1 << true;
    QTest::newRow("week: only Monday on a Sunday")
        << sunday << 0 << Attributes{{"DateMode", "by_week"}, {"Monday", "1"}} << 1 << false;
    // Under by_week a missing day key counts as not chosen.
    QTest::newRow("week: no day keys") << sunday << 0 << week << 1 << false;
    // 20:00 on Sunday plus eight hours is 04:00 on Monday, so the offset is applied before the
    // weekday is read.
    QTest::newRow("week: time zone moves the day")
        << QDateTime(QDate(2026, 12, 13), QTime(20, 0)) << 8 * 3600
        << Attributes{{"DateMode", "by_week"}, {"Monday", "1"}} << 1 << true;

    // One character for each day of the month, with day d at index d - 1.
    const QString feb28 = QString(28, '1');
    // 2028 is a leap year. 29 February would be index 28, one past the end of the string, and a
    // day without a character is not due.
    QTest::newRow("date: 29 Feb beyond a 28-day string")
        << QDateTime(QDate(2028, 2, 29), QTime(12, 0)) << 0
        << Attributes{{"DateMode", "by_date"}, {"M1", feb28}} << 1 << false;
    QTest::newRow("date: 28 Feb inside it")
        << QDateTime(QDate(2028, 2, 28), QTime(12, 0)) << 0
        << Attributes{{"DateMode", "by_date"}, {"M1", feb28}} << 1 << true;
    // 3 February is index 2, the only 0 in the string.
    QTest::newRow("date: a 0 at the day")
        << QDateTime(QDate(2028, 2, 3), QTime(12, 0)) << 0
        << Attributes{{"DateMode", "by_date"}, {"M1", "1101111111111111111111111111"}} << 1 << false;
    // February is M1, since January is M0. M2 is all ones here, so reading the string by the plain
    // month number would wrongly make the program due.
    QTest::newRow("date: strings indexed by month - 1")
        << QDateTime(QDate(2028, 2, 3), QTime(12, 0)) << 0
        << Attributes{{"DateMode", "by_date"}, {"M1", QString(29, '0')}, {"M2", QString(31, '1')}} << 1
        << false;
    // 31 January 20:00 plus eight hours is 1 February 04:00. That reads index 0 of M1, a 1, while
    // M0 would say no for the whole of January.
    QTest::newRow("date: time zone moves into the next month")
        << QDateTime(QDate(2028, 1, 31), QTime(20, 0)) << 8 * 3600
        << Attributes{{"DateMode", "by_date"}, {"M0", QString(31, '0')}, {"M1", "1"}} << 1 << true;

    // The start lies after the end, so the period runs past midnight: a time after 22:00 or before
    // 02:00 is inside.
    const Attributes night{
        {"specified_time_period", "1"}, {"start_time_period", "22:00:00"}, {"end_time_period", "02:00:00"}};
    auto at = [](int h, int m = 0, int s = 0) { return QDateTime(QDate(2026, 12, 14), QTime(h, m, s)); };
    QTest::newRow("period across midnight at 23:00") << at(23) << 0 << night << 1 << true;
    QTest::newRow("period across midnight at 01:00") << at(1) << 0 << night << 1 << true;
    QTest::newRow("period across midnight at 12:00") << at(12) << 0 << night << 1 << false;
    // Across midnight neither end belongs to the period: exactly 22:00 and exactly 02:00 are both
    // outside. An ordinary period does include its start, as the office rows show.
    QTest::newRow("period across midnight at its start") << at(22) << 0 << night << 1 << false;
    QTest::newRow("period across midnight at its end") << at(2) << 0 << night << 1 << false;
    // Equal times do not make an empty period; 03:00 is due although both ends are 05:00.
    QTest::newRow("equal start and end: all day") << at(3) << 0
                                                  << Attributes{{"specified_time_period", "1"},
                                                                {"start_time_period", "05:00:00"},
                                                                {"end_time_period", "05:00:00"}}
                                                  << 1 << true;
    const Attributes office{
        {"specified_time_period", "1"}, {"start_time_period", "09:00:00"}, {"end_time_period", "17:00:00"}};
    // An ordinary period includes its start and leaves out its end: 09:00:00 and 16:59:59 are due,
    // 17:00:00 is not.
    QTest::newRow("period: its first second") << at(9) << 0 << office << 1 << true;
    QTest::newRow("period: its last second") << at(16, 59, 59) << 0 << office << 1 << true;
    QTest::newRow("period: its end") << at(17) << 0 << office << 1 << false;
    // 02:00 plus eight hours is 10:00, inside the period; the next row gives 18:00, outside it.
    QTest::newRow("period with the clock at UTC, 8 h east: 02:00")
        << at(2) << 8 * 3600 << office << 1 << true;
    QTest::newRow("period with the clock at UTC, 8 h east: 10:00")
        << at(10) << 8 * 3600 << office << 1 << false;
    // 03:00 is outside 09:00 to 17:00, but with the flag at 0 the two times are not looked at.
    QTest::newRow("period switched off") << at(3) << 0
                                         << Attributes{{"specified_time_period", "0"},
                                                       {"start_time_period", "09:00:00"},
                                                       {"end_time_period", "17:00:00"}}
                                         << 1 << true;
    // The day fits, as 14 December is a Monday, but 08:00 is an hour before the period starts.
    QTest::newRow("week day and period must both hold") << QDateTime(QDate(2026, 12, 14), QTime(8, 0)) << 0
                                                        << Attributes{{"DateMode", "by_week"},
                                                                      {"Monday", "1"},
                                                                      {"specified_time_period", "1"},
                                                                      {"start_time_period", "09:00:00"},
                                                                      {"end_time_period", "17:00:00"}}
                                                        << 1 << false;
}

void TestDravoSchedule::programDue() {
    QFETCH(QDateTime, now);
    QFETCH(int, timeZone);
    QFETCH(Attributes, program);
    QFETCH(int, areas);
    QFETCH(bool, due);
    auto screen = DravoTest::MakeScreen();
    // The node belongs to the screen's tree, so screen has to stay alive until the rule has been
    // asked.
    Vl::VNode* node = DravoTest::AddProgram(screen.get(), program, areas);
    QCOMPARE(VProgramSchedule::ProgramDue(*node, now, timeZone), due);
}

void TestDravoSchedule::timeSwitchLoad_data() {
    QTest::addColumn<Attributes>("screen");
    QTest::addColumn<bool>("open");
    // One entry for each period. The test reads kPeriods of them with at(), so a shorter list
    // would be an error in the row.
    QTest::addColumn<QList<bool>>("enabled");
    QTest::addColumn<QTime>("firstOn");  // with the time zone applied
    QTest::addColumn<QTime>("firstOff");

    const QList<bool> none{false, false, false, false};
    // With the main switch off the screen is open and the enabled first period does not count. Its
    // times stay invalid.
    QTest::newRow("switch off") << Attributes{{"en_time_swicht", "0"}, {"ts_en_1", "1"}} << true << none
                                << QTime() << QTime();
    // A switch without any enabled period has nothing to close the screen for, so the screen
    // starts open.
    QTest::newRow("switch on, no period enabled")
        << Attributes{{"en_time_swicht", "1"}} << true << none << QTime() << QTime();
    // The offset is added to both ends: 08:00 becomes 09:00 and 20:00 becomes 21:00. One enabled
    // period is enough to start the screen closed.
    QTest::newRow("one period, an hour east: starts closed")
        << Attributes{{"en_time_swicht", "1"},
                      {"ts_en_1", "1"},
                      {"ts_on_1", "08:00:00"},
                      {"ts_off_1", "20:00:00"},
                      {"TimeZone", "3600"}}
        << false << QList<bool>{true, false, false, false} << QTime(9, 0) << QTime(21, 0);
    // 23:30 plus two hours is 01:30 on the next day, so an evening period turns into one that runs
    // past midnight.
    QTest::newRow("time zone wraps at midnight")
        << Attributes{{"en_time_swicht", "1"},
                      {"ts_en_1", "1"},
                      {"ts_on_1", "20:00:00"},
                      {"ts_off_1", "23:30:00"},
                      {"TimeZone", "7200"}}
        << false << QList<bool>{true, false, false, false} << QTime(22, 0) << QTime(1, 30);
    // Period 2 is the faulty one, but periods 1 and 3 are disabled with it and the screen stays
    // open. The times of period 1 are still filled in.
    QTest::newRow("equal on and off turn the whole switch off")
        << Attributes{{"en_time_swicht", "1"},  {"ts_en_1", "1"}, {"ts_on_1", "08:00:00"},
                      {"ts_off_1", "20:00:00"}, {"ts_en_2", "1"}, {"ts_on_2", "10:00:00"},
                      {"ts_off_2", "10:00:00"}, {"ts_en_3", "1"}, {"ts_on_3", "11:00:00"},
                      {"ts_off_3", "12:00:00"}}
        << true << none << QTime(8, 0) << QTime(20, 0);
    // Both times are expected to be invalid, and two invalid QTime values compare equal, so the
    // result is the same as in the row above.
    QTest::newRow("unparsable times count as equal")
        << Attributes{{"en_time_swicht", "1"}, {"ts_en_1", "1"}, {"ts_on_1", "soon"}, {"ts_off_1", ""}}
        << true << none << QTime() << QTime();
    // Period 1 has equal times but no enabling key, so it does not turn the switch off and period
    // 4 stays in force. The times of a disabled period are read all the same.
    QTest::newRow("equal times in a disabled period do not count")
        << Attributes{{"en_time_swicht", "1"}, {"ts_on_1", "10:00:00"}, {"ts_off_1", "10:00:00"},
                      {"ts_en_4", "1"},        {"ts_on_4", "06:00:00"}, {"ts_off_4", "07:00:00"}}
        << false << QList<bool>{false, false, false, true} << QTime(10, 0) << QTime(10, 0);
}

void TestDravoSchedule::timeSwitchLoad() {
    QFETCH(Attributes, screen);
    QFETCH(bool, open);
    QFETCH(QList<bool>, enabled);
    QFETCH(QTime, firstOn);
    QFETCH(QTime, firstOff);
    auto node = DravoTest::MakeScreen(screen);
    TimeSwitchPeriod periods[VProgramSchedule::kPeriods];
    // One call gives two results: the return value tells whether the screen starts open, and the
    // array receives the periods with the offset already added.
    QCOMPARE(VProgramSchedule::LoadTimeSwitch(*node, node->GetAttributeToInt("TimeZone"), periods), open);
    for (int i = 0; i < VProgramSchedule::kPeriods; ++i)
        QCOMPARE(periods[i].enabled, enabled.at(i));
    // In rows that expect QTime() this checks that the time is still invalid, not that it is
    // midnight.
    QCOMPARE(periods[0].on_time, firstOn);
    QCOMPARE(periods[0].off_time, firstOff);
}

namespace {
// Builds a period from times that are taken as they are, with no offset. It is enabled unless the
// row says otherwise.
TimeSwitchPeriod Period(const QTime& on, const QTime& off, bool enabled = true) {
    TimeSwitchPeriod p;
    p.on_time = on;
    p.off_time = off;
    p.enabled = enabled;
    return p;
}
}  // namespace

void TestDravoSchedule::periodOpen_data() {
    QTest::addColumn<TimeSwitchPeriod>("period");
    QTest::addColumn<QTime>("t");
    QTest::addColumn<bool>("open");
    const TimeSwitchPeriod day = Period(QTime(8, 0), QTime(18, 0));
    const TimeSwitchPeriod night = Period(QTime(22, 0), QTime(6, 0));
    QTest::newRow("day: a second before") << day << QTime(7, 59, 59) << false;
    // A day period includes its start and leaves out its end, so 08:00 is open and 18:00 is
    // closed.
    QTest::newRow("day: its start") << day << QTime(8, 0) << true;
    QTest::newRow("day: its end") << day << QTime(18, 0) << false;
    // Noon is well inside the period, so only the enabled flag can close it.
    QTest::newRow("day: disabled") << Period(QTime(8, 0), QTime(18, 0), false) << QTime(12, 0) << false;
    // A night period leaves out both ends: 22:00:00 is still closed, one second later it is open,
    // and at 06:00 it is closed again.
    QTest::newRow("night: its start") << night << QTime(22, 0) << false;
    QTest::newRow("night: after its start") << night << QTime(22, 0, 1) << true;
    QTest::newRow("night: after midnight") << night << QTime(3, 0) << true;
    QTest::newRow("night: its end") << night << QTime(6, 0) << false;
    QTest::newRow("night: midday") << night << QTime(12, 0) << false;
}

void TestDravoSchedule::periodOpen() {
    QFETCH(TimeSwitchPeriod, period);
    QFETCH(QTime, t);
    QFETCH(bool, open);
    QCOMPARE(VProgramSchedule::PeriodOpen(period, t), open);
}

void TestDravoSchedule::secondsToClose_data() {
    QTest::addColumn<TimeSwitchPeriod>("period");
    QTest::addColumn<QTime>("t");
    QTest::addColumn<int>("seconds");
    const TimeSwitchPeriod day = Period(QTime(8, 0), QTime(18, 0));
    const TimeSwitchPeriod night = Period(QTime(22, 0), QTime(6, 0));
    QTest::newRow("day: opened on time") << day << QTime(8, 0) << 10 * 3600;
    // 07:00 is before the start, so the count runs from 08:00 and gives 36000 seconds, not the
    // 39600 up to 18:00.
    QTest::newRow("day: counted from its start") << day << QTime(7, 0) << 10 * 3600;
    // From 08:00:00.400 to 18:00 is 35999.6 seconds. The fraction is dropped, which leaves 35999.
    QTest::newRow("day: opened at .400, whole seconds of the span")
        << day << QTime(8, 0, 0, 400) << 10 * 3600 - 1;
    // The span is counted in two parts: 3599 seconds before midnight and 21600 from midnight to
    // 06:00, 25199 in all. The half second does not change this, as the next row gives the same
    // number.
    QTest::newRow("night: at .500 before midnight") << night << QTime(23, 0, 0, 500) << 3599 + 6 * 3600;
    QTest::newRow("night: before midnight") << night << QTime(23, 0) << 3599 + 6 * 3600;
    // After midnight only the second part is left: 01:00 to 06:00 is 18000 seconds.
    QTest::newRow("night: after midnight") << night << QTime(1, 0) << 5 * 3600;
}

void TestDravoSchedule::secondsToClose() {
    QFETCH(TimeSwitchPeriod, period);
    QFETCH(QTime, t);
    QFETCH(int, seconds);
    QCOMPARE(VProgramSchedule::SecondsToClose(period, t), seconds);
}

// The rules are plain functions on values, so the tests run without an application object or an
// event loop.
QTEST_APPLESS_MAIN(TestDravoSchedule)
#include "tst_dravo_schedule.moc"

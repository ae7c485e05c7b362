// Lunar dates, the zone list, the clock's time arithmetic and the text
// layout of analog and digital clocks.
#include <QtTest>

#include "clocklayout.h"
#include "clocktime.h"
#include "glyphset.h"
#include "lunarcalendar.h"
#include "timezonetable.h"

using namespace Vl::Clockzone;

// Checks the calendar, time zone, layout and glyph name functions of the plugin against fixed
// results. A test with a matching _data slot runs once per row of that table: the table names the
// columns, and the test fetches them by the same names and types. The remaining tests are written
// as sequences of calls. The object itself has no fields, but two things outlive a call: the text
// last returned by LunarCalendarSetup, and the environment variable that sets the clock's time.
// The layout tests go through three helpers that turn letters into line sets and positions into
// comparable lists.
class ClockLogicTest : public QObject {
    Q_OBJECT

private slots:
    void lunarDate_data();
    void lunarDate();
    void lunarDayOutsideMonthKeepsLastText();

    void zoneOffsetText_data();
    void zoneOffsetText();
    void findZone_data();
    void findZone();
    void zoneListIsTranslated();

    void zoneOffset_data();
    void zoneOffset();
    void clockNowFollowsZone();

    void analogLayout_data();
    void analogLayout();
    void digitalLayout_data();
    void digitalLayout();
    void digitalLayoutWithoutLinesKeepsPositions();
    void digitalRow();

    void glyphSet_data();
    void glyphSet();
    void imageNo_data();
    void imageNo();
};

// The expected text is the lunar month without padding, a dollar sign and the day in two digits,
// so 2024-02-10 gives 1$01 and 2024-12-18 gives 11$18.
void ClockLogicTest::lunarDate_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("lunar");
    QTest::newRow("new year 2024") << QDate(2024, 2, 10) << "1$01";
    QTest::newRow("eve 2024") << QDate(2024, 2, 9) << "12$30";
    // A leap month carries the number of the month it repeats, with no mark of its own. In 2023
    // the text goes from 2$30 on March 21 back to 2$01 on March 22, and 3$01 follows on April 20.
    QTest::newRow("leap 2nd month opens") << QDate(2023, 3, 22) << "2$01";
    QTest::newRow("before leap 2nd month") << QDate(2023, 3, 21) << "2$30";
    QTest::newRow("after leap 2nd month") << QDate(2023, 4, 20) << "3$01";
    QTest::newRow("leap 4th month 2020") << QDate(2020, 5, 23) << "4$01";
    QTest::newRow("leap 6th month 2025") << QDate(2025, 7, 25) << "6$01";
    // The earliest date with an answer is already the second day of its lunar month; the day
    // before it, tested below, gives an empty text.
    QTest::newRow("first day of table") << QDate(1900, 2, 1) << "1$02";
    QTest::newRow("new year 2050") << QDate(2050, 1, 23) << "1$01";
    QTest::newRow("two-digit month") << QDate(2024, 12, 18) << "11$18";
    // Counts across the leap day: February 10 is day 1, so February 29 is day 29 - 10 + 1 = 20.
    QTest::newRow("leap day february") << QDate(2024, 2, 29) << "1$20";
    QTest::newRow("last day of range") << QDate(2050, 12, 31) << "11$18";
    // Outside the table there is no lunar date.
    QTest::newRow("january 1900") << QDate(1900, 1, 31) << "";
    QTest::newRow("1899") << QDate(1899, 12, 31) << "";
    QTest::newRow("2051") << QDate(2051, 1, 1) << "";
    QTest::newRow("march 2051") << QDate(2051, 3, 1) << "";
    QTest::newRow("year 9999") << QDate(9999, 12, 31) << "";
}

void ClockLogicTest::lunarDate() {
    QFETCH(QDate, date);
    QFETCH(QString, lunar);
    // A null and an empty QString compare equal, so the rows for dates outside the table pass with
    // either kind of result.
    QCOMPARE(QString::fromLatin1(LunarCalendarSetup(date.year(), date.month(), date.day())), lunar);
}

// The four calls depend on their order. The first one sets the text that the next two must return
// again, because a day that its month does not have leaves the last result in place. A month out
// of range gives an empty text instead.
void ClockLogicTest::lunarDayOutsideMonthKeepsLastText() {
    QCOMPARE(QString::fromLatin1(LunarCalendarSetup(2024, 2, 10)), QStringLiteral("1$01"));
    QCOMPARE(QString::fromLatin1(LunarCalendarSetup(2024, 3, 0)), QStringLiteral("1$01"));
    // 2023 is no leap year, so February 29 counts as a day outside the month, just like day 0
    // above.
    QCOMPARE(QString::fromLatin1(LunarCalendarSetup(2023, 2, 29)), QStringLiteral("1$01"));
    QCOMPARE(QString::fromLatin1(LunarCalendarSetup(2024, 13, 1)), QString());
}

// Index is the position in the zone table, which runs from 0 to 94. Inserting or moving an entry
// shifts these numbers and also the timeZoneIndex values that clocks store.
void ClockLogicTest::zoneOffsetText_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("offset");
    QTest::newRow("beijing") << 74 << "+08:00";
    QTest::newRow("first") << 0 << "-12:00";
    QTest::newRow("caracas") << 17 << "-04:30";
    // A zero offset is written with a minus sign. Entries 33, 34 and 35 all yield this same text,
    // the last of them without an offset in its source.
    QTest::newRow("utc without offset") << 35 << "-00:00";
    QTest::newRow("london") << 33 << "-00:00";
    QTest::newRow("monrovia") << 34 << "-00:00";
    QTest::newRow("utc-11") << 2 << "-11:00";
    QTest::newRow("utc-2") << 30 << "-02:00";
    QTest::newRow("utc+12") << 93 << "+12:00";
    QTest::newRow("kathmandu") << 67 << "+05:45";
    QTest::newRow("newfoundland") << 23 << "-03:30";
    QTest::newRow("last") << 94 << "+13:00";
}

void ClockLogicTest::zoneOffsetText() {
    QFETCH(int, index);
    QFETCH(QString, offset);
    QCOMPARE(TimeZoneOffsetText(QString::fromUtf8(TimeZoneSourceText(index))), offset);
}

void ClockLogicTest::findZone_data() {
    QTest::addColumn<QString>("zone");
    QTest::addColumn<int>("index");
    QTest::newRow("+08:00") << "+08:00" << 74;
    // Several entries share the zero offset; the lookup settles on the lowest index, 33.
    QTest::newRow("-00:00") << "-00:00" << 33;
    QTest::newRow("+05:45") << "+05:45" << 67;
    QTest::newRow("+13:00") << "+13:00" << 94;
    QTest::newRow("+05:30") << "+05:30" << 65;
    // An offset that no entry has gives -1, so callers must check the result before they use it as
    // an index.
    QTest::newRow("+14:00") << "+14:00" << -1;
    // The search text may be any part of an entry, not just its offset, and upper and lower case
    // are treated alike.
    QTest::newRow("case ignored") << "kathMANDU" << 67;
}

void ClockLogicTest::findZone() {
    QFETCH(QString, zone);
    QFETCH(int, index);
    QCOMPARE(FindTimeZoneIndex(TimeZoneList(nullptr), zone), index);
}

// Translator for zoneListIsTranslated. It puts the first two letters of the context before the
// text, so the result shows both that the callback was used and which context it was given.
static QString Marked(const char* context, const char* text) {
    return QString::fromLatin1(context).left(2) + QString::fromUtf8(text);
}

void ClockLogicTest::zoneListIsTranslated() {
    // Without a translator the list holds the source texts unchanged.
    const QStringList plain = TimeZoneList(nullptr);
    QCOMPARE(plain.size(), kTimeZoneCount);
    QCOMPARE(plain.at(20), QStringLiteral("(UTC-04:00)Georgetown,La Paz,Manaus,San Juan "));
    QCOMPARE(plain.at(62), QStringLiteral("(UTC+05:00)Tashkent)"));
    // Entry 94 is the last, so 95 is the first index past the table and must give null.
    QVERIFY(!TimeZoneSourceText(95));
    const QStringList shown = TimeZoneList(Marked);
    QCOMPARE(shown.at(74), QStringLiteral("Vl(UTC+08:00)Beijing,Chongqing,HongKong,Urumchi"));
}

// The correction is written as hours, A, minutes, B, seconds: 01A10B00 is 1 h 10 min, or 4200 s.
// It is added to the signed offset or taken from it. For -05:30, which is -19800 s, this gives
// -15600 or -24000.
void ClockLogicTest::zoneOffset_data() {
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("adjust");
    QTest::addColumn<bool>("subtract");
    QTest::addColumn<int>("seconds");
    QTest::newRow("beijing") << "+08:00"
                             << "00A00B00" << false << 8 * 3600;
    QTest::newRow("-05:30 plus 1:10") << "-05:30"
                                      << "01A10B00" << false << -(4 * 3600 + 20 * 60);
    QTest::newRow("-05:30 minus 1:10") << "-05:30"
                                       << "01A10B00" << true << -(6 * 3600 + 40 * 60);
    QTest::newRow("seconds of adjust unused") << "+00:00"
                                              << "00A00B59" << false << 0;
    // The sign must be read apart from the hours: 00 as a number has no sign, and the result would
    // otherwise be +1800.
    QTest::newRow("-00:30") << "-00:30"
                            << "00A00B00" << false << -30 * 60;
    QTest::newRow("not a number") << "xx"
                                  << "" << false << 0;
}

void ClockLogicTest::zoneOffset() {
    QFETCH(QString, zone);
    QFETCH(QString, adjust);
    QFETCH(bool, subtract);
    QFETCH(int, seconds);
    QCOMPARE(ApplyTimeAdjust(ParseTimeZone(zone), adjust, subtract).seconds(), seconds);
}

// VL_CLOCK_NOW replaces the current time and is read as UTC. 23:30 plus 8 hours is 7:30 on the
// next day, so the date and the weekday must be taken after the shift; March 7, 2024 is a
// Thursday, day 4.
void ClockLogicTest::clockNowFollowsZone() {
    qputenv("VL_CLOCK_NOW", "2024-03-06T23:30:00");
    const QDateTime now = ZoneTime(CurrentUtc(), ParseTimeZone(QStringLiteral("+08:00")));
    // Unset before the first check, because a failing QCOMPARE leaves the function at once and the
    // fixed time would stay on for the tests that follow.
    qunsetenv("VL_CLOCK_NOW");
    QCOMPARE(now.date(), QDate(2024, 3, 7));
    QCOMPARE(now.time(), QTime(7, 30));
    QCOMPARE(WeekdayOf(now), 4);
}

// Shown lines as letters: T top, D date, S time, W weekday, L lunar.
static ClockLineSet Lines(const QString& shown, int top, int date, int time, int week, int lunar) {
    ClockLineSet set;
    // Both arrays follow the index order of the lines, T, D, S, W, L, which Placed and the
    // expected lists use as well. Changing the order in one place breaks the others.
    const int heights[kLineCount] = {top, date, time, week, lunar};
    const char letters[kLineCount] = {'T', 'D', 'S', 'W', 'L'};
    for (int i = 0; i < kLineCount; ++i) {
        set.shown[i] = shown.contains(QLatin1Char(letters[i]));
        // Hidden lines get their height too, so a layout that wrongly counts a hidden line gives
        // different positions.
        set.height[i] = heights[i];
    }
    return set;
}

using Positions = QList<int>;  // y of T, D, S, W, L; -1 where the line is not placed

static Positions Placed(const ClockLinePositions& p) { return {p.y[0], p.y[1], p.y[2], p.y[3], p.y[4]}; }

// Fills every position with -1 before a layout runs. The layouts write just the lines they place,
// so -1 afterwards means the line was left alone.
static ClockLinePositions Unplaced() {
    ClockLinePositions p;
    for (int& y : p.y)
        y = -1;
    return p;
}

// F is three quarters of the height and q one quarter. The top text is centred on q: 50 - 20 / 2 =
// 40, whether it is shown or not. The other lines are arranged around F.
void ClockLogicTest::analogLayout_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("space");
    QTest::addColumn<bool>("swap");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<Positions>("expected");
    // Heights: top 20, date 10, time 30, weekday 12, lunar 14. q = 50, F = 150.
    QTest::newRow("single line centred on F") << 200 << 0 << false << "TD" << Positions{40, 145, -1, -1, -1};
    QTest::newRow("top text placed though hidden")
        << 200 << 0 << false << "W" << Positions{40, -1, -1, 144, -1};
    // With two lines the gap, not the block, lies at F. The lower line starts at 150 + 5 / 2 =
    // 152, and the upper one ends a full space above it: 152 - 5 - 10 = 137. After a swap the
    // weekday is on top, at 152 - 5 - 12 = 135.
    QTest::newRow("date over weekday") << 200 << 5 << false << "DW" << Positions{40, 137, -1, 152, -1};
    QTest::newRow("weekday over date") << 200 << 5 << true << "DW" << Positions{40, 152, -1, 135, -1};
    QTest::newRow("lunar over weekday") << 200 << 4 << false << "WL" << Positions{40, -1, -1, 152, 134};
    QTest::newRow("lunar over date") << 200 << 4 << true << "DL" << Positions{40, 152, -1, -1, 134};
    // With three lines the middle one is centred on F and the others follow from it: weekday 150 -
    // 6 = 144, date 144 + 12 + 3 = 159, lunar 144 - 3 - 14 = 127.
    QTest::newRow("three, weekday middle") << 200 << 3 << false << "DWL" << Positions{40, 159, -1, 144, 127};
    QTest::newRow("three, date middle") << 200 << 3 << true << "DWL" << Positions{40, 145, -1, 158, 128};
    QTest::newRow("none") << 200 << 3 << true << "" << Positions{40, -1, -1, -1, -1};
}

void ClockLogicTest::analogLayout() {
    QFETCH(int, height);
    QFETCH(int, space);
    QFETCH(bool, swap);
    QFETCH(QString, shown);
    QFETCH(Positions, expected);
    ClockLinePositions p = Unplaced();
    AnalogLayout(height, space, swap, Lines(shown, 20, 10, 30, 12, 14), &p);
    QCOMPARE(Placed(p), expected);
}

// An odd number of lines is built around a middle line centred on m, an even number around a gap
// at m. What swap means depends on the lines shown: without it the date stands over the weekday in
// DW, DWS, DWL, DSWL and TDWL, but under it in TDW, TDWS and TDSWL.
void ClockLogicTest::digitalLayout_data() {
    QTest::addColumn<int>("space");
    QTest::addColumn<bool>("swap");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<Positions>("expected");
    // Height 64 (m = 32); line heights: top 8, date 10, time 20, weekday 12, lunar 14.
    QTest::newRow("time only") << 0 << false << "S" << Positions{-1, -1, 22, -1, -1};
    // Halving an odd space drops the remainder. The time starts at 32 + 2 = 34 and the date ends
    // at 32 - 2 = 30, a gap of 4. In the next row the weekday keeps the full 5 from the time: 34 -
    // 5 - 12 = 17.
    QTest::newRow("date and time") << 5 << false << "DS" << Positions{-1, 20, 34, -1, -1};
    QTest::newRow("weekday and time, odd space") << 5 << false << "WS" << Positions{-1, -1, 34, 17, -1};
    QTest::newRow("date over weekday") << 4 << false << "DW" << Positions{-1, 20, -1, 34, -1};
    QTest::newRow("weekday over date") << 5 << true << "DW" << Positions{-1, 34, -1, 17, -1};
    QTest::newRow("top and lunar") << 3 << false << "TL" << Positions{23, -1, -1, -1, 33};
    QTest::newRow("T D W swap 0") << 2 << false << "TDW" << Positions{16, 40, -1, 26, -1};
    // Below a centred date, the third line is offset from m by half its own height, not by half
    // the date's: 32 + 12 / 2 + 2 = 40 for the weekday. The next two rows give 44 for the time and
    // 41 for the lunar line in the same way.
    QTest::newRow("T D W swap 1 own height") << 2 << true << "TDW" << Positions{17, 27, -1, 40, -1};
    QTest::newRow("T D S own height") << 2 << false << "TDS" << Positions{17, 27, 44, -1, -1};
    QTest::newRow("T D L own height") << 2 << false << "TDL" << Positions{17, 27, -1, -1, 41};
    QTest::newRow("T W S") << 2 << false << "TWS" << Positions{16, -1, 40, 26, -1};
    QTest::newRow("T W L") << 2 << false << "TWL" << Positions{16, -1, -1, 26, 40};
    QTest::newRow("T S L") << 2 << false << "TSL" << Positions{12, -1, 22, -1, 44};
    QTest::newRow("D W S swap 0") << 2 << false << "DWS" << Positions{-1, 14, 40, 26, -1};
    QTest::newRow("D W S swap 1") << 2 << true << "DWS" << Positions{-1, 27, 39, 13, -1};
    QTest::newRow("D W L swap 0") << 2 << false << "DWL" << Positions{-1, 14, -1, 26, 40};
    QTest::newRow("D W L swap 1") << 2 << true << "DWL" << Positions{-1, 27, -1, 13, 39};
    QTest::newRow("D S L") << 2 << false << "DSL" << Positions{-1, 10, 22, -1, 44};
    QTest::newRow("W S L") << 2 << false << "WSL" << Positions{-1, -1, 22, 8, 44};
    // The third line starts half a space below m, at 33, and the rest is stacked from there: date
    // 21, weekday 7, lunar 55. The lunar line then ends at 69, past the height of 64; positions
    // are not limited to the area.
    QTest::newRow("no top, swap 1") << 2 << true << "DSWL" << Positions{-1, 21, 33, 7, 55};
    QTest::newRow("no top, swap 0") << 2 << false << "DSWL" << Positions{-1, 7, 33, 19, 55};
    QTest::newRow("no date") << 2 << false << "TSWL" << Positions{9, -1, 33, 19, 55};
    QTest::newRow("no weekday") << 2 << true << "TDSL" << Positions{11, 21, 33, -1, 55};
    QTest::newRow("no time, swap 1") << 2 << true << "TDWL" << Positions{9, 33, -1, 19, 45};
    QTest::newRow("no time, swap 0") << 2 << false << "TDWL" << Positions{11, 21, -1, 33, 47};
    QTest::newRow("no lunar, swap 1") << 2 << true << "TDWS" << Positions{11, 21, 47, 33, -1};
    QTest::newRow("no lunar, swap 0") << 2 << false << "TDWS" << Positions{9, 33, 45, 19, -1};
    // The date is centred at 32 - 5 = 27. Upwards follow weekday 27 - 2 - 12 = 13 and top 13 - 2 -
    // 8 = 3, downwards time 27 + 10 + 2 = 39 and lunar 39 + 20 + 2 = 61.
    QTest::newRow("five, date centred") << 2 << false << "TDSWL" << Positions{3, 27, 39, 13, 61};
    QTest::newRow("five, weekday centred") << 2 << true << "TDSWL" << Positions{4, 14, 40, 26, 62};
}

void ClockLogicTest::digitalLayout() {
    QFETCH(int, space);
    QFETCH(bool, swap);
    QFETCH(QString, shown);
    QFETCH(Positions, expected);
    ClockLinePositions p = Unplaced();
    DigitalLayout(64, space, swap, Lines(shown, 8, 10, 20, 12, 14), &p);
    QCOMPARE(Placed(p), expected);
}

void ClockLogicTest::digitalLayoutWithoutLinesKeepsPositions() {
    ClockLinePositions p = Unplaced();
    DigitalLayout(64, 2, false, Lines(QString(), 8, 10, 20, 12, 14), &p);
    // The extra parentheses keep the preprocessor from taking the commas inside the braces as
    // further macro arguments.
    QCOMPARE(Placed(p), (Positions{-1, -1, -1, -1, -1}));
}

// In single-line display the lines stand side by side, centred as a group. The lunar line is
// hidden, so its width of 10 and its gap do not count in the total.
void ClockLogicTest::digitalRow() {
    const int widths[kLineCount] = {30, 40, 50, 20, 10};
    const ClockLineSet lines = Lines(QStringLiteral("TDWS"), 8, 10, 20, 12, 14);
    // Total 30 + 40 + 20 + 50 + 3 * 4 = 152; starts at 100 - 76.
    QList<RowPlace> row = DigitalRowLayout(QSize(200, 64), 4, true, lines, widths);
    // Checked before the loop, which would read past the end of a shorter list.
    QCOMPARE(row.size(), 4);
    const ClockLine order[] = {kTopLine, kDateLine, kWeekLine, kTimeLine};
    // Each x is the one before plus that line's width and the gap of 4: 24 + 30 + 4 = 58, 58 + 40
    // + 4 = 102, 102 + 20 + 4 = 126.
    const int xs[] = {24, 58, 102, 126};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(row[i].line, order[i]);
        QCOMPARE(row[i].x, xs[i]);
    }
    // Each line is centred by its own height; for the time that is (64 - 20) / 2 = 22.
    QCOMPARE(row[3].y, 22);
    row = DigitalRowLayout(QSize(200, 64), 4, false, lines, widths);
    QCOMPARE(row[1].line, kWeekLine);
    QCOMPARE(row[2].line, kDateLine);
}

// Pins the number of files in a set and some of their names. A picture clock, type 2, has no glyph
// files. The weekday names follow the set number without an underscore, unlike the others.
void ClockLogicTest::glyphSet_data() {
    QTest::addColumn<int>("clockType");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("monday");
    QTest::addColumn<QString>("last");
    QTest::newRow("analog") << 0 << 25 << "/f/analog_7_hourhandNumber.png"
                            << "/f/analog_7Monday.png"
                            << "/f/analog_7_dateEnMonth_12.png";
    QTest::newRow("digital") << 1 << 29 << "/f/digital_7_timeCh.png"
                             << "/f/digital_7Monday.png"
                             << "/f/digital_7_dateEnMonth_12.png";
    QTest::newRow("picture") << 2 << 0 << ""
                             << ""
                             << "";
}

void ClockLogicTest::glyphSet() {
    QFETCH(int, clockType);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, monday);
    QFETCH(QString, last);
    const QStringList files = GlyphFiles(QStringLiteral("/f/"), clockType, QStringLiteral("7"));
    QCOMPARE(files.size(), count);
    // A name that occurs twice would make one image overwrite another; as a set, the list must
    // keep its size.
    QCOMPARE(QSet<QString>(files.begin(), files.end()).size(), count);
    // first() and last() may not be called on an empty list.
    if (count == 0)
        return;
    QCOMPARE(files.first(), first);
    QVERIFY(files.contains(monday));
    QCOMPARE(files.last(), last);
}

// The number becomes part of file names, so just digits are allowed, and ten of them are too many.
// A plain conversion to an integer would not do as a check, since QString::toInt accepts a sign
// and leading blanks.
void ClockLogicTest::imageNo_data() {
    QTest::addColumn<QString>("imageNo");
    QTest::addColumn<bool>("valid");
    QTest::newRow("rendered") << "1412" << true;
    QTest::newRow("short") << "3" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("sign") << "+1412" << false;
    QTest::newRow("path") << "../1412" << false;
    QTest::newRow("separator") << "14/12" << false;
    QTest::newRow("blank") << " 1412" << false;
    QTest::newRow("too long") << "1234567890" << false;
}

void ClockLogicTest::imageNo() {
    QFETCH(QString, imageNo);
    QFETCH(bool, valid);
    QCOMPARE(IsValidImageNo(imageNo), valid);
    // GlyphFiles applies the same rule: for a number that is not valid it returns no names, where
    // type 1 would otherwise give 29.
    QCOMPARE(GlyphFiles(QStringLiteral("/f/"), 1, imageNo).isEmpty(), !valid);
}

// Starts a QCoreApplication without a GUI, so code tested here must not need widgets or pixmaps.
QTEST_GUILESS_MAIN(ClockLogicTest)
#include "tst_clocklogic.moc"

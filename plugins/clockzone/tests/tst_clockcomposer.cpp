// The card side of the clock: pictures of each text kind put together from
// the glyph files the editor rendered.
#include <QtTest>

#include "drawclockclassifyimage.h"
#include "glyphfixture.h"
#include "vltestsupport.h"

using Vl::Clockzone::drawClockClassifyImage;

// Each picture test pins the time, builds a clock node, lets the composer draw one text kind and
// reads the picture back as a list of tokens. The expected tokens are written as one string split
// at blanks, where "_3" stands for a gap of three transparent pixels and an empty string for no
// picture.
class ClockComposerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void time_data();
    void time();
    void date_data();
    void date();
    void lunar_data();
    void lunar();
    void weekdayAndTopText();
    void foreignImageNoLoadsNothing();

private:
    // A digital clock node of the fixture set at the pinned instant.
    Vl::VNode* Clock(const QString& zone = QStringLiteral("+00:00"));
    // Sets the universal time the tests run at; it is pinned before the composer is created, so
    // whichever of its calls reads the variable sees it.
    void Pin(const char* utc) { qputenv("VL_CLOCK_NOW", utc); }

    VlTest::TempCardRoot card_;
    // Write fills the colour table that Read looks up, so the object that wrote the files must
    // also read the pictures.
    ClockTest::GlyphFixture glyphs_;
};

void ClockComposerTest::initTestCase() {
    // A failure here makes QtTest skip the test functions, which could not find their glyph files
    // without the card directory.
    QVERIFY(card_.isValid());
    card_.activate();
    glyphs_.Write(card_.cardPath(QStringLiteral("/home/root/dravo_data/factory/")), QStringLiteral("1234"));
}

// QtTest runs this after each data row as well, so a pinned time does not leak into the next one.
void ClockComposerTest::cleanup() { qunsetenv("VL_CLOCK_NOW"); }

// The caller owns the node. It describes a digital clock with no time adjustment; the tests
// overwrite the attributes they vary.
Vl::VNode* ClockComposerTest::Clock(const QString& zone) {
    auto* node = new Vl::VNode(Vl::EN_Area, 3);
    node->SetAttribute(QStringLiteral("ClockType"), 1, false);
    node->SetAttribute(QStringLiteral("ImageNo"), QStringLiteral("1234"), false);
    node->SetAttribute(QStringLiteral("timeZone"), zone, false);
    node->SetAttribute(QStringLiteral("TimeAdjust"), QStringLiteral("00A00B00"), false);
    return node;
}

void ClockComposerTest::time_data() {
    QTest::addColumn<QByteArray>("utc");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("tokens");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("adjust");
    QTest::addColumn<int>("subtract");
    // 13:05:09 at -05:30 is 07:35:09, and adding 1 hour 10 minutes gives 08:45:09. The 30 after
    // the B is expected to leave the seconds as they are.
    QTest::newRow("zone and adjustment added")
        << QByteArray("2024-03-07T13:05:09") << 0 << 0 << "T0 T8 : T4 T5 : T0 T9"
        << "-05:30"
        << "01A10B30" << 0;
    // The same start of 07:35:09 less 1 hour 10 minutes gives 06:25:09.
    QTest::newRow("adjustment subtracted")
        << QByteArray("2024-03-07T13:05:09") << 0 << 0 << "T0 T6 : T2 T5 : T0 T9"
        << "-05:30"
        << "01A10B30" << 1;
    // Rows with an empty zone and adjustment run at +00:00 with the zero adjustment that Clock
    // sets.
    QTest::newRow("HH:MM:SS") << QByteArray("2024-03-07T13:05:09") << 0 << 0 << "T1 T3 : T0 T5 : T0 T9"
                              << ""
                              << "" << 0;
    QTest::newRow("HH:MM") << QByteArray("2024-03-07T13:05:09") << 1 << 0 << "T1 T3 : T0 T5"
                           << ""
                           << "" << 0;
    // Types 2 and 3 put a cell of the _timeCh strip after each number in place of the colons.
    QTest::newRow("HHsMMfSSm") << QByteArray("2024-03-07T13:05:09") << 2 << 0 << "T1 T3 h T0 T5 m T0 T9 s"
                               << ""
                               << "" << 0;
    QTest::newRow("HHsMMf") << QByteArray("2024-03-07T13:05:09") << 3 << 0 << "T1 T3 h T0 T5 m"
                            << ""
                            << "" << 0;
    // The hour after midnight is expected as 00, not 12, while noon in the next row stays 12 and
    // turns to PM.
    QTest::newRow("12-hour after midnight")
        << QByteArray("2024-03-07T00:15:00") << 1 << 1 << "T0 T0 : T1 T5 AM"
        << ""
        << "" << 0;
    QTest::newRow("12-hour noon") << QByteArray("2024-03-07T12:05:00") << 1 << 1 << "T1 T2 : T0 T5 PM"
                                  << ""
                                  << "" << 0;
    QTest::newRow("12-hour afternoon")
        << QByteArray("2024-03-07T13:00:00") << 0 << 1 << "T0 T1 : T0 T0 : T0 T0 PM"
        << ""
        << "" << 0;
    QTest::newRow("unknown type") << QByteArray("2024-03-07T13:00:00") << 4 << 0 << ""
                                  << ""
                                  << "" << 0;
}

void ClockComposerTest::time() {
    QFETCH(QByteArray, utc);
    QFETCH(int, type);
    QFETCH(int, style);
    QFETCH(QString, tokens);
    QFETCH(QString, zone);
    QFETCH(QString, adjust);
    QFETCH(int, subtract);
    Pin(utc.constData());
    // Declared before the composer, so the node is destroyed after it.
    QScopedPointer<Vl::VNode> node(Clock(zone.isEmpty() ? QStringLiteral("+00:00") : zone));
    if (!adjust.isEmpty())
        node->SetAttribute(QStringLiteral("TimeAdjust"), adjust, false);
    node->SetAttribute(QStringLiteral("timesubtract"), subtract, false);
    node->SetAttribute(QStringLiteral("digitalTimeType"), type, false);
    node->SetAttribute(QStringLiteral("digitalTimeStyle"), style, false);
    drawClockClassifyImage composer;
    composer.InitParameters(node.data());
    const QImage picture = composer.GetTimePixmap();
    if (tokens.isEmpty()) {
        QVERIFY(picture.isNull());
        return;
    }
    const QStringList expected = tokens.split(' ');
    const QList<int> widths = ClockTest::GlyphFixture::Widths(expected);
    // Read samples just the middle of each expected cell, so the total width is checked first: it
    // catches extra or missing pixels that the samples would not show.
    QCOMPARE(picture.width(), std::accumulate(widths.begin(), widths.end(), 0));
    QCOMPARE(picture.height(), ClockTest::GlyphFixture::kHeight);
    QCOMPARE(glyphs_.Read(picture, widths), ClockTest::GlyphFixture::Expected(expected));
}

void ClockComposerTest::date_data() {
    QTest::addColumn<QByteArray>("utc");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("tokens");
    const QByteArray day("2024-03-07T10:00:00");
    QTest::newRow("YYYY/MM/DD") << day << "+00:00" << 0 << "D2 D0 D2 D4 / D0 D3 / D0 D7";
    QTest::newRow("MM/DD/YYYY") << day << "+00:00" << 1 << "D0 D3 / D0 D7 / D2 D0 D2 D4";
    QTest::newRow("DD/MM/YYYY") << day << "+00:00" << 2 << "D0 D7 / D0 D3 / D2 D0 D2 D4";
    // The month is one 12-pixel picture and the comma a 3-pixel cell. With the digits and the
    // blank at the end the row expects 12 + 10 + 3 + 20 + 3 = 48 pixels.
    QTest::newRow("Jan DD,YYYY") << day << "+00:00" << 3 << "Mar D0 D7 , D2 D0 D2 D4 _3";
    // Here a second blank separates the day from the month, for 51 pixels in all.
    QTest::newRow("DD Jan,YYYY") << day << "+00:00" << 4 << "D0 D7 _3 Mar , D2 D0 D2 D4 _3";
    QTest::newRow("YYYYYerMMMonthDDDay") << day << "+00:00" << 5 << "D2 D0 D2 D4 Y D0 D3 M D0 D7 D";
    QTest::newRow("MMMonthDDDay") << day << "+00:00" << 6 << "D0 D3 M D0 D7 D";
    QTest::newRow("unknown type") << day << "+00:00" << 7 << "";
    // The zone moves the date: 23:30 universal time is the next morning at +08:00.
    QTest::newRow("next day in zone")
        << QByteArray("2024-03-06T23:30:00") << "+08:00" << 0 << "D2 D0 D2 D4 / D0 D3 / D0 D7";
    // 02:00 at -05:30 is 20:30 on 31 December 2023, so day, month and year all change.
    QTest::newRow("previous year in zone")
        << QByteArray("2024-01-01T02:00:00") << "-05:30" << 0 << "D2 D0 D2 D3 / D1 D2 / D3 D1";
}

void ClockComposerTest::date() {
    QFETCH(QByteArray, utc);
    QFETCH(QString, zone);
    QFETCH(int, type);
    QFETCH(QString, tokens);
    Pin(utc.constData());
    QScopedPointer<Vl::VNode> node(Clock(zone));
    node->SetAttribute(QStringLiteral("digitalDateType"), type, false);
    drawClockClassifyImage composer;
    composer.InitParameters(node.data());
    const QImage picture = composer.GetDatePixmap();
    if (tokens.isEmpty()) {
        QVERIFY(picture.isNull());
        return;
    }
    const QStringList expected = tokens.split(' ');
    const QList<int> widths = ClockTest::GlyphFixture::Widths(expected);
    QCOMPARE(picture.width(), std::accumulate(widths.begin(), widths.end(), 0));
    QCOMPARE(glyphs_.Read(picture, widths), ClockTest::GlyphFixture::Expected(expected));
}

// The times are 04:00 universal, which is noon at the +08:00 used by lunar(), so the local date
// equals the one written in the row. Numbers are spelled with numeral cells: month 11 is ten one
// (L9 L0), day 25 is two ten five (L1 L9 L4).
void ClockComposerTest::lunar_data() {
    QTest::addColumn<QByteArray>("utc");
    QTest::addColumn<QString>("tokens");
    // Cells: 0..9 numerals one to ten, 10 and 11 heading, 13 month, 15 day prefix, 16 first month.
    QTest::newRow("month 11 day 25") << QByteArray("2024-12-25T04:00:00") << "L10 L11 L9 L0 L13 L1 L9 L4";
    // The first month has a cell of its own, L16, instead of the numeral one. Days 1 to 10 carry
    // the prefix L15 before their numeral.
    QTest::newRow("month 1 day 1") << QByteArray("2024-02-10T04:00:00") << "L10 L11 L16 L13 L15 L0";
    // Ten is the last day with the prefix; day 15 below is written ten five without it.
    QTest::newRow("day 10") << QByteArray("2024-02-19T04:00:00") << "L10 L11 L16 L13 L15 L9";
    QTest::newRow("day 15") << QByteArray("2024-02-24T04:00:00") << "L10 L11 L16 L13 L9 L4";
    // Twenty is two ten, with no numeral after it.
    QTest::newRow("day 20") << QByteArray("2024-02-29T04:00:00") << "L10 L11 L16 L13 L1 L9";
    // Day 30 is three ten followed by a blank cell of 9 pixels, so the picture is 8 cells or 72
    // pixels wide.
    QTest::newRow("month 12 day 30") << QByteArray("2024-02-09T04:00:00") << "L10 L11 L9 L1 L13 L2 L9 _9";
    QTest::newRow("month 10") << QByteArray("2024-11-01T04:00:00") << "L10 L11 L9 L13 L15 L0";
    // 22 March 2023 is the first day of the leap month after month 2. It is expected to look like
    // an ordinary month 2, with no mark for the leap.
    QTest::newRow("leap month as month 2") << QByteArray("2023-03-22T04:00:00") << "L10 L11 L1 L13 L15 L0";
    // The lunar table ends with 2050, and LunarCalendarSetup gives an empty text for later years;
    // the composer is expected to return no picture.
    QTest::newRow("beyond the table") << QByteArray("2051-06-01T04:00:00") << "";
}

void ClockComposerTest::lunar() {
    QFETCH(QByteArray, utc);
    QFETCH(QString, tokens);
    Pin(utc.constData());
    QScopedPointer<Vl::VNode> node(Clock(QStringLiteral("+08:00")));
    drawClockClassifyImage composer;
    composer.InitParameters(node.data());
    const QImage picture = composer.GetLunarPixmap();
    if (tokens.isEmpty()) {
        QVERIFY(picture.isNull());
        return;
    }
    const QStringList expected = tokens.split(' ');
    const QList<int> widths = ClockTest::GlyphFixture::Widths(expected);
    QCOMPARE(picture.width(), std::accumulate(widths.begin(), widths.end(), 0));
    QCOMPARE(glyphs_.Read(picture, widths), ClockTest::GlyphFixture::Expected(expected));
}

// 23:30 on Wednesday 6 March is 07:30 on Thursday at +08:00, so both the weekday picture and the
// weekday number must follow the zone and not universal time.
void ClockComposerTest::weekdayAndTopText() {
    Pin("2024-03-06T23:30:00");  // Thursday at +08:00
    QScopedPointer<Vl::VNode> node(Clock(QStringLiteral("+08:00")));
    drawClockClassifyImage composer;
    composer.InitParameters(node.data());
    // A weekday glyph is a single cell 20 pixels wide and the top text one of 30, so one sample
    // identifies each picture.
    QCOMPARE(glyphs_.Read(composer.GetWeeKPixmap(), {20}), QStringList{"Thu"});
    QCOMPARE(composer.week(), 4);
    QCOMPARE(glyphs_.Read(composer.GetTopTextPixmap(), {30}), QStringList{"top"});
}

// The node is the usual one except for its number, so the missing pictures can be put down to the
// number alone. No time is pinned because the result must not depend on it.
void ClockComposerTest::foreignImageNoLoadsNothing() {
    QScopedPointer<Vl::VNode> node(Clock());
    // The value starts and ends with the number of an existing set, but IsValidImageNo refuses it
    // for its slashes and dots and for its length of 12.
    node->SetAttribute(QStringLiteral("ImageNo"), QStringLiteral("1234/../1234"), false);
    drawClockClassifyImage composer;
    composer.InitParameters(node.data());
    QVERIFY(composer.GetTopTextPixmap().isNull());
    QVERIFY(composer.GetTimePixmap().isNull());
}

QTEST_MAIN(ClockComposerTest)
#include "tst_clockcomposer.moc"

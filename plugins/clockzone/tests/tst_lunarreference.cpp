// Every day of the supported range against ICU's Chinese calendar.
#include <QtTest>

#include <unicode/calendar.h>
#include <unicode/locid.h>

#include <memory>

#include "lunarcalendar.h"

using Vl::Clockzone::LunarCalendarSetup;

// Months where the year table and ICU's astronomical calendar disagree: a
// new moon falls within minutes of midnight in China and ICU's
// approximation puts the month start on the other day, while the table
// follows the official calendar. Every day of these runs differs and no
// other day does.
struct KnownDifference {
    QDate first;
    QDate last;
};
static const KnownDifference kKnownDifferences[] = {
    {{1917, 3, 23}, {1917, 4, 20}}, {{1922, 6, 25}, {1922, 7, 23}}, {{1954, 2, 3}, {1954, 3, 4}},
    {{1955, 2, 22}, {1955, 3, 23}}, {{1987, 7, 26}, {1987, 8, 23}}, {{1999, 1, 17}, {1999, 2, 15}},
    {{2012, 8, 17}, {2012, 9, 15}}, {{2018, 11, 7}, {2018, 12, 6}}, {{2027, 2, 6}, {2027, 3, 7}},
    {{2030, 2, 2}, {2030, 3, 3}},
};

static bool KnownToDiffer(const QDate& d) {
    for (const KnownDifference& k : kKnownDifferences) {
        if (d >= k.first && d <= k.last)
            return true;
    }
    return false;
}

class LunarReferenceTest : public QObject {
    Q_OBJECT

private slots:
    void everyDayMatchesReference();
};

void LunarReferenceTest::everyDayMatchesReference() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> chinese(icu::Calendar::createInstance(
        icu::TimeZone::createTimeZone("UTC"), icu::Locale("en_US@calendar=chinese"), status));
    QVERIFY(U_SUCCESS(status));
    std::unique_ptr<icu::Calendar> gregorian(icu::Calendar::createInstance(
        icu::TimeZone::createTimeZone("UTC"), icu::Locale("en_US@calendar=gregorian"), status));
    QVERIFY(U_SUCCESS(status));

    QStringList mismatches;
    int days = 0;
    for (QDate d(1900, 2, 1); d <= QDate(2050, 12, 31); d = d.addDays(1), ++days) {
        gregorian->clear();
        gregorian->set(d.year(), d.month() - 1, d.day(), 12, 0, 0);
        chinese->setTime(gregorian->getTime(status), status);
        const int month = chinese->get(UCAL_MONTH, status) + 1;
        const int day = chinese->get(UCAL_DATE, status);
        QVERIFY(U_SUCCESS(status));
        const QString expected = QString::asprintf("%d$%02d", month, day);
        const QString got = QString::fromLatin1(LunarCalendarSetup(d.year(), d.month(), d.day()));
        if ((got != expected) != KnownToDiffer(d))
            mismatches << d.toString(Qt::ISODate) + QLatin1Char(' ') + got + QLatin1String(" ref ") +
                              expected;
    }
    QCOMPARE(days, QDate(1900, 2, 1).daysTo(QDate(2050, 12, 31)) + 1);
    // Unexpected agreements and differences, to be examined against the published table.
    for (const QString& line : mismatches)
        qInfo("%s", qPrintable(line));
    QCOMPARE(mismatches.size(), 0);
}

QTEST_GUILESS_MAIN(LunarReferenceTest)
#include "tst_lunarreference.moc"

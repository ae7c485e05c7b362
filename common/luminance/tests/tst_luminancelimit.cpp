// The limit search and its refresh formulas, and the two readings of the
// setting records (the card's and the wizard's) held to the same rows.
#include <QtTest>

#include "luminancelimitcases.h"
#include "vl/luminance/luminancelimit.h"

using namespace Vl::Luminance;
using Vl::Wire::SettingRecord;

// Lets Qt carry LimitInputs in a test data column; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Vl::Luminance::LimitInputs)

class TestLuminanceLimit : public QObject {
    Q_OBJECT
private slots:
    void sharedRows_data();
    void sharedRows();
    void formulas_data();
    void formulas();
    void searchFindsTheEdge();
    void cardRecords_data();
    void cardRecords();
};

namespace {

using Records = QList<QPair<uint32_t, uint32_t>>;

// Puts a leading record before the given ones. Its key is none of the ten that CardLimitRecords
// looks for, so it must be skipped without being counted.
std::vector<SettingRecord> Units(const Records& records) {
    std::vector<SettingRecord> units{{0x486D | (10u << 16), 80}};
    for (const auto& r : records)
        units.push_back({r.first, r.second});
    return units;
}

// The values follow the field order of LimitInputs, so reordering that struct would silently shift
// them. lineFactor and mhz stay 0 and are set by the rows that need them. The default extra of 100
// makes each plane add 1800 in the normal formula.
LimitInputs Inputs(Formula formula, uint32_t t, uint32_t w, uint32_t h, uint32_t s, uint32_t n,
                   uint32_t extra = 100) {
    return LimitInputs{true, formula, t, w, h, s, n, extra};
}

}  // namespace

void TestLuminanceLimit::sharedRows_data() {
    QTest::addColumn<int>("row");
    for (int i = 0; i < int(std::size(VlTest::kLuminanceLimitCases)); ++i)
        QTest::newRow(VlTest::kLuminanceLimitCases[i].name) << i;
}

// The card and the wizard reach the same limit from the same records.
void TestLuminanceLimit::sharedRows() {
    QFETCH(int, row);
    const VlTest::LuminanceLimitCase& c = VlTest::kLuminanceLimitCases[row];
    LimitRecords r;
    QVERIFY(CardLimitRecords(Units(VlTest::LuminanceLimitRecords(c)), &r));
    // Driver kind 0 selects the normal formula. The wizard also gets kind 0 below, but would
    // switch to the module rule for a row with scan 5.
    QCOMPARE(MaxLuminance(CardInputs(r, 0)), c.limit);
    const LimitInputs wizard =
        WizardInputs(kClockTable[c.clock].period, c.width, c.lines, c.scan, c.depth + 1, c.extra, 0);
    QCOMPARE(MaxLuminance(wizard), c.limit);
}

void TestLuminanceLimit::formulas_data() {
    QTest::addColumn<LimitInputs>("in");
    QTest::addColumn<uint32_t>("limit");
    // 80 ns, 128 wide, 16 lines, 8 planes, 100 on record 74.
    QTest::newRow("normal") << Inputs(Formula::kNormal, 80, 128, 16, 8, 8) << 59u;
    QTest::newRow("wizard's five-scan, whole modules")
        << Inputs(Formula::kFiveScanModules, 80, 128, 16, 5, 8) << 94u;
    // The line times differ, 39321 here against 36864 for whole modules, yet both sums cross the
    // 2000000 ns allowed at scan 5 between 94 and 95.
    QTest::newRow("card's five-scan") << Inputs(Formula::kFiveScan, 80, 128, 16, 5, 8) << 94u;
    LimitInputs factor = Inputs(Formula::kLineFactor, 80, 128, 16, 8, 8);
    factor.lineFactor = 3;
    // The factor lifts the line time to 61440, which outlasts the first four pulses. Luminance 51
    // sums to 1232960 ns, within the 1250000 allowed at scan 8; 52 needs 1252160.
    QTest::newRow("line factor 3") << factor << 51u;
    // A quarter of the rate must still reach 100 Hz, so the sum may be at most 312500 ns: 13 gives
    // 298560 and 14 gives 317760.
    QTest::newRow("virtual") << Inputs(Formula::kVirtual, 80, 128, 16, 8, 8) << 13u;
    QTest::newRow("no limit") << Inputs(Formula::kNoLimit, 320, 4096, 64, 1, 16) << 1000u;
    LimitInputs clock = Inputs(Formula::kClockOnly, 0, 0, 0, 16, 8);
    clock.mhz = 3.125f;  // 190.7 Hz at scan 16
    QTest::newRow("clock only passes") << clock << 1000u;
    clock.s = 32;  // 95.4 Hz
    QTest::newRow("clock only fails") << clock << 0u;
    clock.s = 0;
    QTest::newRow("clock only, scan 0") << clock << 0u;
    // One line time is already 83886080 ns, far above the 10000000 ns allowed for the whole sum at
    // scan 1.
    QTest::newRow("false already at 1") << Inputs(Formula::kNormal, 320, 4096, 64, 1, 16) << 0u;
    // With a divisor of 1 the line time is 163840 and the sum may reach 10000000 ns: 478 gives
    // 9989440 and 479 gives 10009280.
    QTest::newRow("scan 0 divides by 1") << Inputs(Formula::kNormal, 80, 128, 16, 0, 8) << 478u;
    QTest::newRow("five-scan divisor wraps to 0")
        << Inputs(Formula::kFiveScan, 80, 128, 16, 0x80000000, 8) << 0u;
    QTest::newRow("virtual divisor wraps to 0")
        << Inputs(Formula::kVirtual, 80, 128, 16, 0x80000000, 8) << 0u;
    // 1000 + 8 x extra wraps to 0, and so does the whole sum: the rate is
    // taken as 10^9 / scan.
    QTest::newRow("sum wraps to 0") << Inputs(Formula::kNormal, 0, 0, 0, 1, 1, 0xFFFFFF83u) << 1000u;
    // Planes past the 32nd are added by one multiplication, so this row finishes at once instead
    // of looping over the whole count.
    QTest::newRow("four billion planes") << Inputs(Formula::kNormal, 80, 128, 16, 8, 0xFFFFFFFF) << 0u;
    LimitInputs unusable = Inputs(Formula::kNoLimit, 80, 128, 16, 8, 8);
    unusable.usable = false;
    // The usable flag is tested before the formula, so even kNoLimit yields 0 here.
    QTest::newRow("unusable inputs") << unusable << 0u;
}

void TestLuminanceLimit::formulas() {
    QFETCH(LimitInputs, in);
    QFETCH(uint32_t, limit);
    QCOMPARE(MaxLuminance(in), limit);
}

// The search returns the last passing luminance wherever the edge lies,
// including both ends of the range.
void TestLuminanceLimit::searchFindsTheEdge() {
    // These ranges reach both ends: t 4 with w 16 passes at 1000, while t 320 with w 1024 has a
    // line time of 655360 ns and fails at 1. The neighbour above is tested only below 1000, the
    // top of the search.
    for (uint32_t t : {4u, 8u, 32u, 80u, 320u}) {
        for (uint32_t w = 16; w <= 1024; w *= 2) {
            const LimitInputs in = Inputs(Formula::kNormal, t, w, 16, 8, 8, 0);
            const uint32_t limit = MaxLuminance(in);
            QVERIFY(limit <= kMaxLuminance);
            if (limit > 0)
                QVERIFY2(RefreshPasses(in, limit), qPrintable(QString("t %1 w %2").arg(t).arg(w)));
            if (limit < kMaxLuminance)
                QVERIFY2(!RefreshPasses(in, limit + 1), qPrintable(QString("t %1 w %2").arg(t).arg(w)));
        }
    }
}

void TestLuminanceLimit::cardRecords_data() {
    QTest::addColumn<Records>("records");
    QTest::addColumn<uint32_t>("kind");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<uint32_t>("t");
    QTest::addColumn<uint32_t>("w");
    const Records plain = VlTest::LuminanceLimitRecords(VlTest::kLuminanceLimitCases[0]);
    QTest::newRow("plain") << plain << 0u << true << 80u << 128u;
    // Replaces the value of every record whose key is listed and keeps the order. A key absent
    // from the plain row is ignored, not added.
    auto with = [plain](const Records& changes) {
        auto out = plain;
        for (const auto& c : changes)
            for (auto& r : out)
                if (r.first == c.first)
                    r.second = c.second;
        return out;
    };
    QTest::newRow("record 26 moves the pulse") << with({{26, 1}}) << 0u << true << 160u << 128u;
    QTest::newRow("record 70 takes the height") << with({{70, 1}}) << 0u << true << 80u << 64u;
    QTest::newRow("pulse index 16") << with({{12, 10}, {26, 1}}) << 0u << false << 0u << 0u;
    // 0xFFFFFFFC + 6 wraps to 2, a valid entry, so this row fails if the index is checked only
    // after the shift.
    QTest::newRow("pulse index wraps") << with({{12, 0xFFFFFFFC}, {26, 1}}) << 0u << false << 0u << 0u;
    QTest::newRow("kind 9 clock index 16") << with({{40, 16}}) << 9u << false << 0u << 0u;
    // Without a tenth match CardLimitRecords returns false, and the test ends before the t and w
    // columns are compared.
    QTest::newRow("nine of ten keys") << plain.mid(0, 9) << 0u << false << 0u << 0u;
}

// What the card reads from its units, and what it refuses to compute.
void TestLuminanceLimit::cardRecords() {
    QFETCH(Records, records);
    QFETCH(uint32_t, kind);
    QFETCH(bool, usable);
    QFETCH(uint32_t, t);
    QFETCH(uint32_t, w);
    LimitRecords r;
    if (!CardLimitRecords(Units(records), &r)) {
        QVERIFY(!usable);
        return;
    }
    const LimitInputs in = CardInputs(r, kind);
    QCOMPARE(in.usable, usable);
    // Inputs refused for kind 9 already have t and w filled in, so those fields mean something
    // only when usable is true.
    if (!usable)
        return;
    QCOMPARE(in.t, t);
    QCOMPARE(in.w, w);
}

QTEST_GUILESS_MAIN(TestLuminanceLimit)
#include "tst_luminancelimit.moc"

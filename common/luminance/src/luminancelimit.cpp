/*
 * Turns screen parameters into the largest luminance that keeps the refresh rate at 100 Hz or
 * more. CardInputs and WizardInputs each build a LimitInputs from their own source, choosing the
 * formula and setting the usable flag; on the card path CardLimitRecords has to succeed first.
 * MaxLuminance then halves the range, asking RefreshPasses at each step, so both paths share one
 * arithmetic. Nothing is kept between calls, and the clock table is constant.
 */
#include "vl/luminance/luminancelimit.h"

namespace Vl {
namespace Luminance {

// Periods must stay distinct, because WizardInputs finds a clock by its period, and CardInputs
// checks its indexes against the length of 16.
const ClockEntry kClockTable[16] = {
    {32, 31.25f}, {40, 25.f},   {48, 20.8f}, {56, 17.86f},  {64, 15.625f}, {72, 13.9f},
    {80, 12.5f},  {88, 11.36f}, {96, 10.4f}, {104, 9.6f},   {120, 8.3f},   {128, 7.8125f},
    {160, 6.25f}, {200, 5.f},   {248, 4.f},  {320, 3.125f},
};

namespace {

constexpr double kRefreshFloor = 100.0;

bool ClockPasses(float mhz, uint32_t s) {
    if (s == 0)
        return false;
    // Single precision, as the firmware has it; no step lands near a whole rate.
    return mhz * 1000000.0f / 1024.0f / float(s) >= float(kRefreshFloor);
}

}  // namespace

bool RefreshPasses(const LimitInputs& in, uint32_t luminance) {
    if (!in.usable)
        return false;
    if (in.formula == Formula::kNoLimit)
        return true;
    if (in.formula == Formula::kClockOnly)
        return ClockPasses(in.mhz, in.s);
    const uint32_t d = in.s ? in.s : 1;
    const uint32_t t = in.t, w = in.w, h = in.h;
    uint32_t u = 0, divisor = d, extra = 1000;
    double factor = 1.0;
    switch (in.formula) {
    case Formula::kFiveScan:
        // With t 80, w 128, h 16 and scan 5 this gives 3932160 / 100 = 39321. The module rule
        // below rounds 128 down to 6 modules, counted as 144, and gives 36864.
        divisor = 20u * d;
        u = divisor ? 24u * t * w * h / divisor : 0;
        break;
    case Formula::kFiveScanModules:
        u = t * ((w / 20u) * 24u) * h / d;
        break;
    case Formula::kLineFactor:
        u = t * w * h * in.lineFactor / d;
        break;
    case Formula::kVirtual:
        divisor = 2u * d;
        u = divisor ? t * w * h / divisor : 0;
        factor = 0.25;
        break;
    default:
        u = t * w * h / d;
        extra = in.extra * 8u + 1000u;
        break;
    }
    if (divisor == 0)
        return false;
    // The pulse doubles for every plane, each plane adding its extra time;
    // from the 32nd plane on the doubled pulse is 0 modulo 2^32, so each
    // further plane adds the line time and the extra.
    const uint32_t e = t * luminance;
    uint32_t sum = 0;
    const uint32_t shifted = in.n < 32 ? in.n : 32;
    for (uint32_t k = 0; k < shifted; ++k) {
        const uint32_t pulse = e << k;
        // A plane lasts for the longer of its pulse and the line time. Normal formula, t 80, w
        // 128, h 16, scan 8, 8 planes, record 74 at 100: u is 20480, luminance 59 sums to 1246400
        // ns (100.3 Hz) and 60 to 1266240 ns (98.7 Hz).
        sum += (u < pulse ? pulse : u) + extra;
    }
    sum += (u + extra) * (in.n - shifted);
    // With no planes, or a sum that wraps to 0, the division by sum is left out and the scan alone
    // sets the rate.
    const double rate = in.n == 0 || sum == 0 ? 1e9 / double(d) : 1e9 / double(sum) / double(d);
    return rate * factor >= kRefreshFloor;
}

// Halving relies on the test not passing again above its first failure. Throughout, lo - 1 has
// passed or is 0, and hi + 1 has failed or is 1001, so the answer is known once the two meet or
// cross.
uint32_t MaxLuminance(const LimitInputs& in) {
    uint32_t lo = 1, hi = kMaxLuminance, mid = 500;
    for (;;) {
        if (RefreshPasses(in, mid)) {
            if (mid == kMaxLuminance)
                return kMaxLuminance;
            lo = mid + 1;
        } else {
            if (mid == 1)
                return 0;
            hi = mid - 1;
        }
        if (hi == lo)
            return RefreshPasses(in, lo) ? lo : lo - 1;
        if (hi < lo)
            return hi;
        mid = (lo + hi) / 2;
    }
}

// Counts matching records, not distinct keys: a repeated key overwrites its slot and still counts,
// and reading stops at the tenth match. A slot whose key was not met keeps the caller's value, and
// out may be partly filled when the result is false.
bool CardLimitRecords(const std::vector<Wire::SettingRecord>& units, LimitRecords* out) {
    int counted = 0;
    for (const Wire::SettingRecord& unit : units) {
        uint32_t* slot = nullptr;
        switch (unit.key) {
        case 3:
            slot = &out->screenSize;
            break;
        case 4:
            slot = &out->scan;
            break;
        case 12:
            slot = &out->clock;
            break;
        case 14:
            slot = &out->lines;
            break;
        case 18:
            slot = &out->depth;
            break;
        case 26:
            slot = &out->clockShift;
            break;
        case 37:
            slot = &out->lineFactor;
            break;
        case 40:
            slot = &out->clockIndex;
            break;
        case 70:
            slot = &out->useHeight;
            break;
        case 74:
            slot = &out->extra;
            break;
        default:
            continue;
        }
        *slot = unit.value;
        if (++counted == 10)
            return true;
    }
    return false;
}

LimitInputs CardInputs(const LimitRecords& r, uint32_t driverKind) {
    LimitInputs in;
    // Checked before the shift, so that a huge index cannot wrap into the table.
    const uint32_t pulse = r.clock >= 16 ? r.clock : r.clockShift == 1 ? r.clock + 6u : r.clock;
    // Index 6 with the shift becomes 12, so 80 ns turns into 160 ns; index 10 becomes 16 and is
    // refused.
    if (pulse >= 16)
        return in;
    in.t = kClockTable[pulse].period;
    in.w = r.useHeight == 1 ? r.screenSize >> 16 : r.screenSize & 0xFFFF;
    in.h = r.lines & 0xFF;
    in.s = r.scan;
    in.n = r.depth + 1u;
    in.extra = r.extra;
    in.lineFactor = r.lineFactor;
    switch (driverKind) {
    case 2:
        in.formula = Formula::kFiveScan;
        break;
    case 6:
        in.formula = Formula::kLineFactor;
        break;
    case 7:
        in.formula = Formula::kNoLimit;
        break;
    case 8:
        in.formula = Formula::kVirtual;
        break;
    case 9:
        if (r.clockIndex >= 16)
            return in;
        in.formula = Formula::kClockOnly;
        in.mhz = kClockTable[r.clockIndex].mhz;
        break;
    default:
        in.formula = Formula::kNormal;
        break;
    }
    in.usable = true;
    return in;
}

LimitInputs WizardInputs(uint32_t t, uint32_t w, uint32_t h, uint32_t s, uint32_t n, uint32_t extra,
                         uint32_t cardKind) {
    // More planes than the card drives cannot be shown at any luminance.
    constexpr uint32_t kMaxPlanes = 16;
    LimitInputs in;
    in.t = t;
    in.w = w;
    in.h = h;
    in.s = s;
    in.n = n;
    in.extra = extra;
    if (cardKind == 9) {
        in.formula = Formula::kClockOnly;
        for (const ClockEntry& e : kClockTable) {
            if (e.period == t) {
                in.mhz = e.mhz;
                break;
            }
        }
    } else {
        in.formula = s == 5 ? Formula::kFiveScanModules : Formula::kNormal;
    }
    // Planes play no part in the clock-only rule, so kind 9 skips their cap. A period absent from
    // the table leaves mhz at 0, which fails at any luminance.
    in.usable = s != 0 && (cardKind == 9 || n <= kMaxPlanes);
    return in;
}

}  // namespace Luminance
}  // namespace Vl

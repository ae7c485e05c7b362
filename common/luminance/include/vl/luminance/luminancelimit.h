// The luminance limit: the largest luminance (1..1000) at which the display
// hardware still refreshes at 100 Hz or more, from the screen parameters of a
// setting file. The card works it out for its boot copy and the PC's
// smart-setting wizard for the file it writes; both use this code, each with
// its own way of reading the inputs from its records.
#pragma once

#include <cstdint>
#include <vector>

#include "vl/wire/setting.h"

namespace Vl {
namespace Luminance {

constexpr uint32_t kMaxLuminance = 1000;

// Receiving-card clock: the pulse period in ns and its frequency in MHz,
// indexed by record 12 (and by record 40 for the clock-only test).
struct ClockEntry {
    uint32_t period;
    float mhz;
};
extern const ClockEntry kClockTable[16];

// How a refresh rate follows from the inputs.
enum class Formula {
    kNormal,           // line time t·w·h/s, each plane adds 1000 + 8 × extra
    kFiveScan,         // the card's five-scan driver: 24·t·w·h / (20·s), planes add 1000
    kFiveScanModules,  // the wizard's five-scan rule: w counted in whole 20-pixel modules, 24 each
    kLineFactor,       // t·w·h·lineFactor / s, planes add 1000
    kVirtual,          // t·w·h / (2·s), planes add 1000, a quarter of the rate
    kNoLimit,          // the driver refreshes fast enough at any luminance
    kClockOnly,        // the clock alone decides: mhz·10^6 / 1024 / s
};

struct LimitInputs {
    bool usable = false;  // false: no luminance passes (limit 0)
    Formula formula = Formula::kNormal;
    uint32_t t = 0;           // pulse period, ns
    uint32_t w = 0;           // pixels along a line
    uint32_t h = 0;           // lines driven by one data line
    uint32_t s = 0;           // scan
    uint32_t n = 0;           // bit planes
    uint32_t extra = 0;       // record 74
    uint32_t lineFactor = 0;  // record 37
    float mhz = 0;            // clock of kClockOnly
};

// True when this luminance still refreshes fast enough. The arithmetic
// wraps in 32 bits on purpose, to agree with the card's firmware.
bool RefreshPasses(const LimitInputs& in, uint32_t luminance);
// The largest luminance in 1..1000 whose test passes, by halving; 0 when
// even 1 fails.
uint32_t MaxLuminance(const LimitInputs& in);

// The ten records the limit is read from.
struct LimitRecords {
    uint32_t screenSize = 0;  // 3: width low, height high
    uint32_t scan = 0;        // 4
    uint32_t clock = 0;       // 12: clock table index
    uint32_t lines = 0;       // 14: lines per data line in its low byte
    uint32_t depth = 0;       // 18: bit planes - 1
    uint32_t clockShift = 0;  // 26: 1 moves the pulse six entries on (card)
    uint32_t lineFactor = 0;  // 37
    uint32_t clockIndex = 0;  // 40: clock of the clock-only test (card)
    uint32_t useHeight = 0;   // 70: 1 takes the height instead of the width
    uint32_t extra = 0;       // 74
};

// Picks the ten records out of setting.ss the way the card does, so the PC
// computes the same limit even from a file with repeated keys.
bool CardLimitRecords(const std::vector<Wire::SettingRecord>& units, LimitRecords* out);
// The card's inputs: the FPGA's driver kind picks the formula; the pulse is
// record 12's entry, six on when record 26 is 1. Not usable when an index
// leaves the tables.
LimitInputs CardInputs(const LimitRecords& r, uint32_t driverKind);
// The wizard's inputs from the pulse it read from its table: kind 9 is
// clock-only (the clock whose period is t), scan 5 takes the five-scan rule;
// a scan of 0 or more than 16 planes passes nothing.
LimitInputs WizardInputs(uint32_t t, uint32_t w, uint32_t h, uint32_t s, uint32_t n, uint32_t extra,
                         uint32_t cardKind);

}  // namespace Luminance
}  // namespace Vl

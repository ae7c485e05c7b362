// Luminance limits that the card's serial link and the PC's smart-setting
// writer must both reach from the same setting records (plain driver kind,
// no five-scan rule): the two sides work the limit out independently and
// the card trusts the PC's value only up to its own.
#pragma once

#include <QList>
#include <QPair>

#include <cstdint>

namespace VlTest {

struct LuminanceLimitCase {
    const char* name;
    uint32_t clock;  // record 12: index of the clock table
    uint32_t width;  // low half of record 3
    uint32_t lines;  // record 14
    uint32_t scan;   // record 4
    uint32_t depth;  // record 18: bit planes - 1
    uint32_t extra;  // record 74: time added to every plane
    uint32_t limit;
};

// Worked out apart from both sides, from the clock period, the line time and
// the doubling pulse; the 32 ns rows tell "record 74 once per plane" from "once in all".
const LuminanceLimitCase kLuminanceLimitCases[] = {
    {"80 ns, scan 8", 6, 128, 16, 8, 7, 100, 59},
    {"80 ns, scan 4", 6, 128, 16, 4, 7, 100, 119},
    {"32 ns, scan 8", 0, 128, 16, 8, 7, 100, 151},
    {"32 ns, scan 4", 0, 128, 16, 4, 7, 100, 303},
    {"32 ns, ten planes, long extra", 0, 128, 16, 4, 9, 5000, 62},
};

// The ten records both sides read the limit from. The height differs from the
// width so that reading the wrong half of record 3 shows.
inline QList<QPair<uint32_t, uint32_t>> LuminanceLimitRecords(const LuminanceLimitCase& c) {
    return {{3, c.width | (64u << 16)},
            {4, c.scan},
            {12, c.clock},
            {14, c.lines},
            {18, c.depth},
            {26, 0},
            {37, 1},
            {40, 0},
            {70, 0},
            {74, c.extra}};
}

}  // namespace VlTest

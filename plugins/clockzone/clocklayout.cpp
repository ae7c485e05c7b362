/*
 * Computes the top edges of a clock's text lines from their heights, and for the one-row form
 * their left edges too. The digital layout counts the shown lines and, for three or four of them,
 * takes the stacking order from a table whose first matching row wins. All halves are integer
 * divisions, so odd sizes round towards zero. The functions keep no state; they write into the
 * caller's positions or return a list.
 */
#include "clocklayout.h"

namespace Vl {
namespace Clockzone {

namespace {

// One stacking order for a set of three shown lines. Where the order depends on the swap setting,
// the set has two rows, one for 0 and one for 1.
struct ThreeLineRow {
    unsigned shown;  // bit per ClockLine
    int swap;        // -1 for either
    ClockLine order[3];
    bool own_height;  // the lower line is placed by its own height
};

// Must give the same bits as the mask built in DigitalLayout: top, date and weekday are 1 + 2 + 8
// = 11.
constexpr unsigned Bit(ClockLine line) { return 1u << line; }

// Top to bottom, the middle line centred.
const ThreeLineRow kThreeLines[] = {
    {Bit(kTopLine) | Bit(kDateLine) | Bit(kWeekLine), 0, {kTopLine, kWeekLine, kDateLine}, false},
    {Bit(kTopLine) | Bit(kDateLine) | Bit(kWeekLine), 1, {kTopLine, kDateLine, kWeekLine}, true},
    {Bit(kTopLine) | Bit(kDateLine) | Bit(kTimeLine), -1, {kTopLine, kDateLine, kTimeLine}, true},
    {Bit(kTopLine) | Bit(kDateLine) | Bit(kLunarLine), -1, {kTopLine, kDateLine, kLunarLine}, true},
    {Bit(kTopLine) | Bit(kWeekLine) | Bit(kTimeLine), -1, {kTopLine, kWeekLine, kTimeLine}, false},
    {Bit(kTopLine) | Bit(kWeekLine) | Bit(kLunarLine), -1, {kTopLine, kWeekLine, kLunarLine}, false},
    {Bit(kTopLine) | Bit(kTimeLine) | Bit(kLunarLine), -1, {kTopLine, kTimeLine, kLunarLine}, false},
    {Bit(kDateLine) | Bit(kWeekLine) | Bit(kTimeLine), 0, {kDateLine, kWeekLine, kTimeLine}, false},
    {Bit(kDateLine) | Bit(kWeekLine) | Bit(kTimeLine), 1, {kWeekLine, kDateLine, kTimeLine}, false},
    {Bit(kDateLine) | Bit(kWeekLine) | Bit(kLunarLine), 0, {kDateLine, kWeekLine, kLunarLine}, false},
    {Bit(kDateLine) | Bit(kWeekLine) | Bit(kLunarLine), 1, {kWeekLine, kDateLine, kLunarLine}, false},
    {Bit(kDateLine) | Bit(kTimeLine) | Bit(kLunarLine), -1, {kDateLine, kTimeLine, kLunarLine}, false},
    {Bit(kWeekLine) | Bit(kTimeLine) | Bit(kLunarLine), -1, {kWeekLine, kTimeLine, kLunarLine}, false},
};

// With four of the five lines shown, the hidden one is enough to name the set. The inner pair
// meets around the middle and the outer lines stack away from it.
struct FourLineRow {
    ClockLine hidden;
    int swap;
    ClockLine upper_outer, upper_inner, lower_inner, lower_outer;
};

const FourLineRow kFourLines[] = {
    {kTopLine, 1, kWeekLine, kDateLine, kTimeLine, kLunarLine},
    {kTopLine, 0, kDateLine, kWeekLine, kTimeLine, kLunarLine},
    {kDateLine, -1, kTopLine, kWeekLine, kTimeLine, kLunarLine},
    {kWeekLine, -1, kTopLine, kDateLine, kTimeLine, kLunarLine},
    {kTimeLine, 1, kTopLine, kWeekLine, kDateLine, kLunarLine},
    {kTimeLine, 0, kTopLine, kDateLine, kWeekLine, kLunarLine},
    {kLunarLine, 1, kTopLine, kDateLine, kWeekLine, kTimeLine},
    {kLunarLine, 0, kTopLine, kWeekLine, kDateLine, kTimeLine},
};

bool SwapMatches(int row_swap, bool swap) { return row_swap < 0 || row_swap == (swap ? 1 : 0); }

}  // namespace

// The top text gets its position even when it is hidden; the other lines are written just when
// shown.
void AnalogLayout(int widget_height, int space, bool swap, const ClockLineSet& lines,
                  ClockLinePositions* positions) {
    // The quarter is cut to an integer before it is tripled: a height of 66 gives q 16 and f 48.
    const int q = widget_height / 4;
    const int f = q * 3;
    const int e = space / 2;
    const int* h = lines.height;
    int* y = positions->y;

    y[kTopLine] = q - h[kTopLine] / 2;

    // The lunar line goes first and so lies above the date or weekday. With three lines the list
    // serves for its count alone.
    QList<ClockLine> lower;  // upper to lower for two lines
    if (lines.shown[kLunarLine])
        lower.append(kLunarLine);
    if (lines.shown[kDateLine] && lines.shown[kWeekLine]) {
        lower.append(swap ? kWeekLine : kDateLine);
        lower.append(swap ? kDateLine : kWeekLine);
    } else if (lines.shown[kDateLine]) {
        lower.append(kDateLine);
    } else if (lines.shown[kWeekLine]) {
        lower.append(kWeekLine);
    }

    switch (lower.size()) {
    case 1:
        y[lower[0]] = f - h[lower[0]] / 2;
        break;
    case 2:
        // The odd pixel of the space goes above the quarter line. With space 5, the upper line
        // ends 3 above f and the lower starts 2 below it, which makes 5.
        y[lower[0]] = f - e - space % 2 - h[lower[0]];
        y[lower[1]] = f + e;
        break;
    case 3: {
        // Unswapped, three lines run lunar, weekday, date; swap exchanges the last two. The middle
        // line is placed first because the lunar line is measured from it.
        const ClockLine middle = swap ? kDateLine : kWeekLine;
        const ClockLine below = swap ? kWeekLine : kDateLine;
        y[middle] = f - h[middle] / 2;
        y[kLunarLine] = y[middle] - space - h[kLunarLine];
        y[below] = f + h[middle] / 2 + space;
        break;
    }
    default:
        break;
    }
}

// Stacks the lines around half the height: an odd count centres its middle line there, an even
// count puts the gap between its inner lines there.
void DigitalLayout(int widget_height, int space, bool swap, const ClockLineSet& lines,
                   ClockLinePositions* positions) {
    const int m = widget_height / 2;
    const int e = space / 2;
    const int* h = lines.height;
    int* y = positions->y;

    unsigned shown = 0;
    int n = 0;
    for (int i = 0; i < kLineCount; ++i) {
        if (lines.shown[i]) {
            shown |= 1u << i;
            ++n;
        }
    }

    switch (n) {
    case 1:
        for (int i = 0; i < kLineCount; ++i) {
            if (lines.shown[i])
                y[i] = m - h[i] / 2;
        }
        break;
    case 2: {
        // Top to bottom order, which differs from the enum's: the weekday comes before the time.
        // As n is 2, exactly both places of pair are filled.
        static const ClockLine order[] = {kTopLine, kDateLine, kWeekLine, kTimeLine, kLunarLine};
        ClockLine pair[2];
        int k = 0;
        for (ClockLine line : order) {
            if (lines.shown[line])
                pair[k++] = line;
        }
        // The pair was filled in the order above, so date and weekday can stand only this way
        // round before the swap.
        if (swap && pair[0] == kDateLine && pair[1] == kWeekLine)
            qSwap(pair[0], pair[1]);
        const ClockLine upper = pair[0];
        // With m 32 and space 5, an upper weekday or time line ends at 29 and the lower line
        // starts at 34; any other upper line ends at 30.
        const int odd = (upper == kWeekLine || upper == kTimeLine) ? space % 2 : 0;
        y[upper] = m - e - odd - h[upper];
        y[pair[1]] = m + e;
        break;
    }
    case 3:
        // The table holds all ten sets of three lines for both swap values, so a row is always
        // found.
        for (const ThreeLineRow& row : kThreeLines) {
            if (row.shown != shown || !SwapMatches(row.swap, swap))
                continue;
            const ClockLine above = row.order[0], middle = row.order[1], below = row.order[2];
            y[middle] = m - h[middle] / 2;
            y[above] = y[middle] - space - h[above];
            // Half the middle line's height leads to its lower edge; rows with own_height use half
            // the lower line's instead. With m 32, middle 16, lower 10 and space 2 the results are
            // 42 and 39; equal heights give the same place.
            y[below] = m + (row.own_height ? h[below] : h[middle]) / 2 + space;
            break;
        }
        break;
    case 4:
        for (const FourLineRow& row : kFourLines) {
            if (lines.shown[row.hidden] || !SwapMatches(row.swap, swap))
                continue;
            // The inner lines are placed first, since the outer ones are measured from them.
            y[row.upper_inner] = m - e - h[row.upper_inner];
            y[row.upper_outer] = y[row.upper_inner] - space - h[row.upper_outer];
            y[row.lower_inner] = m + e;
            y[row.lower_outer] = y[row.lower_inner] + h[row.lower_inner] + space;
            break;
        }
        break;
    case 5: {
        // Swap exchanges the date and the weekday around the centre; the top text stays above
        // both, the time and lunar lines below.
        const ClockLine middle = swap ? kWeekLine : kDateLine;
        const ClockLine above = swap ? kDateLine : kWeekLine;
        y[middle] = m - h[middle] / 2;
        y[above] = y[middle] - space - h[above];
        y[kTopLine] = y[above] - space - h[kTopLine];
        y[kTimeLine] = m + h[middle] / 2 + space;
        y[kLunarLine] = y[kTimeLine] + h[kTimeLine] + space;
        break;
    }
    default:
        break;
    }
}

// Takes two passes, because the left edge of the first line depends on the total width. In a
// widget 128 wide, lines of 30 and 40 with space 4 total 74, so they start at 64 - 37 = 27 and at
// 27 + 30 + 4 = 61.
QList<RowPlace> DigitalRowLayout(QSize widget, int space, bool swap, const ClockLineSet& lines,
                                 const int widths[kLineCount]) {
    const ClockLine order[] = {kTopLine, swap ? kDateLine : kWeekLine, swap ? kWeekLine : kDateLine,
                               kTimeLine, kLunarLine};
    QList<RowPlace> row;
    int total = 0;
    for (ClockLine line : order) {
        if (!lines.shown[line])
            continue;
        if (!row.isEmpty())
            total += space;
        total += widths[line];
        row.append({line, 0, widget.height() / 2 - lines.height[line] / 2});
    }
    int x = widget.width() / 2 - total / 2;
    for (RowPlace& place : row) {
        place.x = x;
        x += widths[place.line] + space;
    }
    return row;
}

}  // namespace Clockzone
}  // namespace Vl

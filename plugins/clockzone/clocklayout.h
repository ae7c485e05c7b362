// Where the text lines of a clock area go: the analog clock stacks them in
// its lower half below the top text, the digital clock around its middle or
// side by side on one row.
#pragma once

#include <QList>
#include <QSize>

namespace Vl {
namespace Clockzone {

enum ClockLine { kTopLine = 0, kDateLine, kTimeLine, kWeekLine, kLunarLine, kLineCount };

struct ClockLineSet {
    bool shown[kLineCount] = {};
    int height[kLineCount] = {};
};

// Vertical positions (top edge in widget coordinates) of the five lines.
struct ClockLinePositions {
    int y[kLineCount] = {};
};

// Analog clock: the top text centred on the first quarter line, the date,
// weekday and lunar lines around the third quarter line. Time is ignored.
void AnalogLayout(int widget_height, int space, bool swap, const ClockLineSet& lines,
                  ClockLinePositions* positions);

// Digital clock, one line per text. With no line shown nothing changes.
void DigitalLayout(int widget_height, int space, bool swap, const ClockLineSet& lines,
                   ClockLinePositions* positions);

// Digital clock on one row: the shown lines in row order with their left
// edges; each picture is centred vertically.
struct RowPlace {
    ClockLine line;
    int x;
    int y;
};
QList<RowPlace> DigitalRowLayout(QSize widget, int space, bool swap, const ClockLineSet& lines,
                                 const int widths[kLineCount]);

}  // namespace Clockzone
}  // namespace Vl

// Gregorian date to Chinese lunar month and day, from the lunar-year table
// of 1900 to 2050.
#pragma once

namespace Vl {
namespace Clockzone {

// Returns "<lunar month>$<two-digit lunar day>" ("1$01", "12$30") for the
// Gregorian date. A leap month carries the number of the month it follows.
// The text lives in a static buffer that the next call overwrites; a day
// outside the month leaves the previous text. Dates outside February 1900
// to December 2050 (the range of the table) give an empty text.
// Shared buffer: only the clock drawing thread may call this.
const char* LunarCalendarSetup(int year, int month, int day);

}  // namespace Clockzone
}  // namespace Vl

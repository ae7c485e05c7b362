// Names of the glyph images of a clock area: the small PNG files the editor
// renders for each analog or digital clock and the card cuts characters
// from. A set is named by prefix + "ImageNo" + suffix.
#pragma once

#include <QString>
#include <QStringList>

namespace Vl {
namespace Clockzone {

enum ClockType { kAnalogClock = 0, kDigitalClock = 1, kPictureClock = 2 };

// English weekday names, Monday first; they key both the weekday settings
// file and the weekday glyph files.
const QStringList& WeekNames();

// "analog_" for analog clocks, "digital_" for digital ones, else empty.
QString GlyphPrefix(int clock_type);

// Every suffix of a set in the order the send copies them: the files of the
// clock type first, then top text, weekdays, lunar strip, date strips and
// month names. Empty for picture clocks.
QStringList GlyphSuffixes(int clock_type);

// "ImageNo" reaches file names on the PC and, on the card, comes from a
// received or stick file: only a plain decimal number names a set.
bool IsValidImageNo(const QString& image_no);

// Full paths of the set of clock_type and image_no inside dir (which ends
// with "/"); empty when the type has no set or the number is not valid.
QStringList GlyphFiles(const QString& dir, int clock_type, const QString& image_no);

}  // namespace Clockzone
}  // namespace Vl

// Folders the clock reads from: the glyph images (the card's factory folder,
// or the editor's output folder) and the application folder.
#pragma once

#include <QImage>
#include <QString>

namespace Vl {
namespace Clockzone {

// Ends with "/": on the card the factory folder, on the PC the output
// folder (made when missing).
QString GlyphFolder();

// The application folder, ending with "/".
QString ApplicationFolder();

// application folder + name (such as "clockimages/hour.png"); when the
// application folder has no such file, the plug-in's own copy ":/" + name.
QString ClockPicture(const QString& name);

// A glyph image of the folder above. On the card it was sent: one of more
// pixels than ten cells each as large as the largest screen (the digit
// strip, the widest glyph) is not decoded, and is null; said in the log
// unless *said is true already (set then).
QImage ReadGlyph(const QString& path, bool* said = nullptr);

// ClockPicture(name), decoded; on the card none larger than the largest
// screen, into which it is drawn.
QImage ReadClockPicture(const QString& name);

}  // namespace Clockzone
}  // namespace Vl

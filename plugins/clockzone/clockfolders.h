// Folders the clock reads from: the glyph images (the card's factory folder,
// or the editor's output folder) and the application folder.
#pragma once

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

}  // namespace Clockzone
}  // namespace Vl

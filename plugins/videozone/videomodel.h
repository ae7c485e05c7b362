// Names, sizes and placement values of video areas (level 3, type 0), shared
// by the plug-in, the transcoder and the panel.
//
// A playlist item's converted file lives in the output folder and is named
// digest + "R" (or "MR" when the area keeps proportions) + W_H + ".mp4",
// W and H being the area's size. The digest comes from the project file, so
// it only counts when it is 32 lower-case hex digits: anything else names no
// file at all.
#pragma once

#include <QSize>
#include <QString>

namespace Vl {
class VNode;
class VList;

namespace Videozone {

// True for exactly 32 lower-case hex digits.
bool IsDigest(const QString& text);

// True for a video area node (false for null).
bool IsVideoArea(const Vl::VNode* node);

// The file-name mark of the area: "MR" for kept proportions, "R" for stretched.
QString OutputSuffix(const Vl::VNode* area);

// The converted file's name (no folder) for a digest and an area size;
// empty when digest is not a digest.
QString OutputName(const QString& digest, const QString& suffix, int width, int height);

// Output folder + OutputName for item `row` of the area's playlist, taken at
// the area's current size; empty when the item has no usable digest.
QString OutputPath(const Vl::VNode* area, int row);

// The area's playlist; null when it has none.
Vl::VList* Playlist(const Vl::VNode* area);

// Source height / width when both read as positive numbers; otherwise the
// area's own height / width, and 1 for an area without a size. Always
// finite and positive.
float SourceRatio(const QString& source_width, const QString& source_height, int area_width, int area_height);

// The values the card's player places a video with.
struct Placement {
    int tdisp_x = 0;
    int tdisp_y = 0;
    int disp_x = 0;
    int disp_y = 0;
};

// h: the item's output height; x, y, width, height: the area; keep: the
// area keeps proportions; ratio: SourceRatio; resolution: the item's scale
// text "W:H" (or anything else, which counts as 0).
Placement ComputePlacement(int h, int x, int y, int width, int height, bool keep, float ratio,
                           const QString& resolution);

// What the transcoder is told to scale to, and the size before the
// transcoder's minimum of 64 pixels.
struct ScaledSize {
    QSize output;   // "MiniWidth" x "MiniHeight"
    QString scale;  // "W:H"
};

ScaledSize ComputeScaledSize(int width, int height, bool keep, float ratio);

}  // namespace Videozone
}  // namespace Vl

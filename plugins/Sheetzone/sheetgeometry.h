#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>
#include <QVector>

namespace Vl {
namespace VSheetzone {

// Points to pixels at 96 dpi, with the precision the page arithmetic
// has always used (so page sizes stay what they were).
constexpr double kPointToPixel = 1.33333333;

// Pictures larger than this on either side, or in bytes, are refused
// instead of exhausting memory.
constexpr int kMaxPictureSide = 32767;
constexpr qint64 kMaxPictureBytes = qint64(256) * 1024 * 1024;

// Cell sizes of a sheet's used range, counted from A1, in points.
struct SheetGrid {
    QVector<double> column_pt;
    QVector<double> row_pt;
};

// Pixel sizes of each column and row as the page arithmetic counts them
// (truncated); the picture has a one-pixel grid line before, between and
// after them.
QVector<int> ColumnPixels(const SheetGrid& grid);
QVector<int> RowPixels(const SheetGrid& grid);

// How much of the picture, from its left edge, goes on the pages of an
// area `area_width` wide: every column that fits, or the whole area when
// not even the first one does.
int ContentWidth(const QVector<int>& column_px, int area_width);

// Heights of the pages, top to bottom: as many rows as fit an area
// `area_height` high, a row too tall for any page alone on its own. In
// continuous mode a single 0.
QList<int> PageHeights(const QVector<int>& row_px, int area_height, bool continuous);

// Offset of content `content` long in a space `space` long by an alignment
// style: 1 end, 2 centre, anything else start; never negative.
int AlignOffset(int space, int content, int style);

struct PageLayout {
    QSize area;
    int align_h = 2;
    int align_v = 2;
    bool continuous = false;
};

// Cuts the picture into area-sized pages (or one strip in continuous mode).
// Consecutive pages share the grid line between them.
QList<QImage> SlicePages(const QImage& picture, int content_width, const QList<int>& page_heights,
                         const PageLayout& layout);

// Inverts every pixel that is not fully transparent and makes it opaque;
// red and blue swap places, as the card's pages always had them.
void InvertColours(QImage& image);

// A colour stored as 0x00BBGGRR.

// Whether a picture of that size is within the bounds above.
bool PictureFits(QSize size);

// Lays the rendered sheet (at 96 dpi, no grid) out on the grid of the
// arithmetic: each column and row lands at its counted pixel position,
// with grid lines of `grid_colour` between them.
QImage ComposeOnGrid(const QImage& rendered, const SheetGrid& grid, QColor grid_colour);

}  // namespace VSheetzone
}  // namespace Vl

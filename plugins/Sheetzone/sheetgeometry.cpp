/*
 * Turns cell sizes in points into whole pixel positions, draws a sheet on that grid and cuts the
 * picture into pages. ComposeOnGrid places cells by the truncated sizes of ColumnPixels and
 * RowPixels; ContentWidth and PageHeights measure with the same sizes, which lets the cuts of
 * SlicePages fall on grid lines. Nothing is remembered between calls, so the heights given to
 * SlicePages have to come from the grid its picture was laid out on.
 */
#include "sheetgeometry.h"

#include <QPainter>

#include <cmath>

namespace Vl {
namespace VSheetzone {

namespace {

// 60 pt gives 79.9999998 and so 79 pixels, not 80. Negative and NaN sizes become 0, sizes past the
// limit kMaxPictureSide.
QVector<int> ToPixels(const QVector<double>& points) {
    QVector<int> pixels;
    pixels.reserve(points.size());
    for (double pt : points) {
        const double px = std::trunc(pt * kPointToPixel);
        pixels.append(px > 0 && px < kMaxPictureSide ? int(px) : (px > 0 ? kMaxPictureSide : 0));
    }
    return pixels;
}

// Start of each cell (after its leading grid line) on a one-pixel grid.
QVector<int> GridStarts(const QVector<int>& sizes) {
    // Sizes 85 and 17 give 1, 87 and 105; the extra last entry is the full length with its closing
    // line. The cap of kMaxPictureSide + 1 fits an int yet is still refused by PictureFits.
    QVector<int> starts;
    starts.reserve(sizes.size() + 1);
    qint64 at = 1;
    for (int size : sizes) {
        starts.append(int(qMin<qint64>(at, kMaxPictureSide + 1)));
        at += qint64(size) + 1;
    }
    starts.append(int(qMin<qint64>(at, kMaxPictureSide + 1)));
    return starts;
}

}  // namespace

QVector<int> ColumnPixels(const SheetGrid& grid) { return ToPixels(grid.column_pt); }

QVector<int> RowPixels(const SheetGrid& grid) { return ToPixels(grid.row_pt); }

int ContentWidth(const QVector<int>& column_px, int area_width) {
    qint64 width = 0;
    const int count = column_px.size();
    for (int i = 1; i <= count; ++i) {
        width += column_px.at(i - 1);
        // i columns need i + 1 grid lines: two of 85 pixels take 173.
        const qint64 with_lines = width + i + 1;
        if (with_lines > area_width) {
            if (i == 1)
                return area_width;
            return int(width - column_px.at(i - 1) + i + 1);
        }
        if (i == count)
            return int(with_lines);
    }
    return 0;
}

QList<int> PageHeights(const QVector<int>& row_px, int area_height, bool continuous) {
    QList<int> pages;
    if (continuous) {
        pages.append(0);
        return pages;
    }
    // start counts the rows already dealt with on earlier pages. Three rows of 17 in an area of 40
    // give pages of 37 (two rows, three lines) and 19 (one row, two lines).
    qint64 acc = 0;
    int start = 0;
    const int count = row_px.size();
    for (int r = 1; r <= count; ++r) {
        const qint64 h = row_px.at(r - 1);
        // Passing this test means the row fits a page alone, so a row put back below is sure to be
        // taken on the next round and the loop ends.
        if (h + 2 > area_height) {
            if (acc != 0)
                pages.append(int(acc + (r - start)));
            pages.append(int(h + 2));
            start = r;
            acc = 0;
            continue;
        }
        acc += h;
        const qint64 with_lines = acc + (r - start) + 1;
        if (with_lines > area_height) {
            pages.append(int(acc - h + (r - start)));
            --r;  // this row opens the next page
            start = r;
            acc = 0;
        } else if (r == count) {
            pages.append(int(with_lines));
        }
    }
    return pages;
}

int AlignOffset(int space, int content, int style) {
    if (content >= space)
        return 0;
    switch (style) {
    case 1:
        return space - content;
    case 2:
        return (space - content) / 2;
    default:
        return 0;
    }
}

QList<QImage> SlicePages(const QImage& picture, int content_width, const QList<int>& page_heights,
                         const PageLayout& layout) {
    QList<QImage> pages;
    const int w = layout.area.width();
    const int h = layout.area.height();
    if (page_heights.isEmpty() || w <= 0 || h <= 0)
        return pages;
    const int x = AlignOffset(w, content_width, layout.align_h);
    if (layout.continuous) {
        QImage strip(w, picture.height() + h, QImage::Format_ARGB32);
        strip.fill(Qt::transparent);
        QPainter painter(&strip);
        painter.drawImage(QPoint(x, 0), picture, QRect(0, 0, content_width, picture.height()));
        painter.end();
        pages.append(strip);
        return pages;
    }
    int src_y = 0;
    for (int p : page_heights) {
        QImage page(w, h, QImage::Format_ARGB32);
        page.fill(Qt::transparent);
        const int y = p > h ? 0 : AlignOffset(h, p, layout.align_v);
        QRect slice(0, src_y, content_width, p);
        // Only h pixels of a taller page are shown: its bottom, middle or top part by align_v.
        if (p > h) {
            const int off = layout.align_v == 1 ? p - h : layout.align_v == 2 ? (p - h) / 2 : 0;
            slice = QRect(0, src_y + off, content_width, h);
        }
        QPainter painter(&page);
        painter.drawImage(QPoint(x, y), picture, slice);
        painter.end();
        pages.append(page);
        // One pixel less than the height, so the line closing this page opens the next: after a
        // height of 37 the next slice starts at 36.
        src_y += p - 1;
    }
    return pages;
}

void InvertColours(QImage& image) {
    // The loop reads each pixel as a 32-bit QRgb, so the format has to be settled first.
    if (image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const quint32 p = line[x];
            if ((p >> 24) == 0)
                continue;
            line[x] =
                qRgba(255 - int(p & 0xFF), 255 - int((p >> 8) & 0xFF), 255 - int((p >> 16) & 0xFF), 255);
        }
    }
}

bool PictureFits(QSize size) {
    if (size.width() <= 0 || size.height() <= 0)
        return true;
    if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)
        return false;
    // Widened before multiplying, since 32767 x 32767 x 4 overflows an int. 8192 x 8192 lies
    // exactly on the limit and passes.
    return qint64(size.width()) * size.height() * 4 <= kMaxPictureBytes;
}

QImage ComposeOnGrid(const QImage& rendered, const SheetGrid& grid, QColor grid_colour) {
    const QVector<int> cols = ColumnPixels(grid);
    const QVector<int> rows = RowPixels(grid);
    const QVector<int> xs = GridStarts(cols);
    const QVector<int> ys = GridStarts(rows);
    const QSize size(xs.last(), ys.last());
    if (cols.isEmpty() || rows.isEmpty() || !PictureFits(size))
        return QImage();
    QImage picture(size, QImage::Format_ARGB32);
    // The grid is what the white cells leave uncovered of this fill.
    picture.fill(grid_colour);
    QPainter painter(&picture);
    // The rasteriser keeps the page's bottom edge on a whole pixel, so a
    // fractional page height moves everything up by the missing fraction.
    double total_y = 0;
    for (double pt : grid.row_pt)
        total_y += pt * 96.0 / 72.0;
    // A height of 171 for a total of 170.4 gives a lift of 0.6, so reading starts at -0.6. A
    // difference of a whole pixel or more is no rounding and is ignored.
    const double lift = rendered.height() - total_y;
    const double top = lift > 0 && lift < 1 ? -lift : 0.0;
    // Where each cell begins in the rendering, in points turned to pixels.
    double src_x = 0;
    for (int c = 0; c < cols.size(); ++c) {
        double src_y = top;
        const double next_x = src_x + grid.column_pt.at(c) * kPointToPixel;
        for (int r = 0; r < rows.size(); ++r) {
            const double next_y = src_y + grid.row_pt.at(r) * kPointToPixel;
            const QRect target(xs.at(c), ys.at(r), cols.at(c), rows.at(r));
            painter.fillRect(target, Qt::white);
            // Source starts add up untruncated sizes, target starts truncated ones: columns of 64
            // pt are read from 0, 85 and 171 but drawn at 1, 87 and 173. Rounding each start by
            // itself keeps the error from growing across the sheet.
            const QRect source(int(std::lround(src_x)), int(std::lround(src_y)), cols.at(c), rows.at(r));
            painter.drawImage(target.topLeft(), rendered, source);
            src_y = next_y;
        }
        src_x = next_x;
    }
    painter.end();
    return picture;
}

}  // namespace VSheetzone
}  // namespace Vl

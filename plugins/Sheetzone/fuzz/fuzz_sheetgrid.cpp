// libFuzzer target: the flat-ODF cell-size reader and the page arithmetic
// on what it read must survive any input, stay within their bounds and
// give pages that each fit their own rule.
#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

#include "sheetgeometry.h"
#include "sheetgridreader.h"

using namespace Vl::VSheetzone;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    // The first four bytes choose the area; the rest is the document.
    const int width = int(data[0] | (data[1] << 8)) - 100;
    const int height = int(data[2] | (data[3] << 8)) - 100;
    QByteArray xml(reinterpret_cast<const char*>(data + 4), int(size - 4));
    QBuffer buffer(&xml);
    buffer.open(QIODevice::ReadOnly);
    const SheetGrid grid = ReadFlatOdfGrid(&buffer);
    if (grid.column_pt.size() > 16384 || grid.row_pt.size() > 1048576)
        abort();
    const QVector<int> cols = ColumnPixels(grid);
    const QVector<int> rows = RowPixels(grid);
    for (int v : cols + rows)
        if (v < 0 || v > kMaxPictureSide)
            abort();
    const int cw = ContentWidth(cols, width);
    if (cw < 0 && width >= 0)
        abort();
    for (bool continuous : {false, true}) {
        const QList<int> pages = PageHeights(rows, height, continuous);
        for (int p : pages)
            if (p < 0 || (!continuous && p == 0 && !rows.isEmpty()))
                abort();
    }
    if (!cols.isEmpty() && !rows.isEmpty() && cols.size() * rows.size() < 4096) {
        QImage rendered(8, 8, QImage::Format_ARGB32);
        rendered.fill(Qt::white);
        const QImage picture = ComposeOnGrid(rendered, grid, Qt::gray);
        if (!picture.isNull() && !PictureFits(picture.size()))
            abort();
    }
    return 0;
}

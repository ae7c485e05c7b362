// A renderer stand-in for the spreadsheet tests: given cell sizes, it draws
// a picture whose every row carries its own index in its colour, so a page
// shows which rows of the picture it holds.
#pragma once

#include <QVector>

#include <functional>

#include "sheetgeometry.h"
#include "sheetrenderer.h"

namespace SheetTest {

using Sizes = QVector<int>;

// Points that come out as exactly `px` pixels.
inline QVector<double> Points(const Sizes& px) {
    QVector<double> pt;
    for (int p : px)
        pt.append(p * 0.75 + 0.001);
    return pt;
}

inline QRgb RowColour(int y) { return qRgb(y & 0xFF, (y >> 8) & 0xFF, 200); }

class FakeRenderer : public Vl::VSheetzone::SheetRenderer {
public:
    Result Render(const QString& source, const std::atomic_bool&) override {
        ++calls;
        sources << source;
        if (during)
            during();
        Result result;
        result.status = status;
        if (status != Status::Rendered)
            return result;
        result.grid = grid;
        const Sizes cols = Vl::VSheetzone::ColumnPixels(grid);
        const Sizes rows = Vl::VSheetzone::RowPixels(grid);
        int w = cols.size() + 1, h = rows.size() + 1;
        for (int c : cols)
            w += c;
        for (int r : rows)
            h += r;
        result.picture = QImage(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                result.picture.setPixel(x, y, RowColour(y));
        return result;
    }
    Status status = Status::Rendered;
    Vl::VSheetzone::SheetGrid grid;
    int calls = 0;
    QStringList sources;
    std::function<void()> during;  // runs inside each rendering
};

}  // namespace SheetTest

// Windows that open at their designed size and grow where their texts need
// more room at the user's font: a long card name or id, a translated
// caption, a column of progress bars.
#pragma once

#include <QSize>

#include "pcbase_global.h"

class QHeaderView;
class QTableView;
class QWidget;

namespace Vl {

// The width at which header paints the title of section whole.
VL_PCBASE_EXPORT int TitleWidth(const QHeaderView* header, int section);

// What table takes besides its columns: its row header, its frame and a
// vertical scroll bar.
VL_PCBASE_EXPORT int TableWidthBesideColumns(const QTableView* table);

// The width table needs to show every column whole without a horizontal
// scroll bar: each shown column as wide as its title, its widest cell
// and the width it was given (but for a stretched last column), and what
// the table takes beside them.
VL_PCBASE_EXPORT int TableWidthForColumns(const QTableView* table);

// Sizes table's columns to their contents and keeps the table at least as
// wide as they need.
VL_PCBASE_EXPORT void FitTableColumns(QTableView* table);

// The width window may take on its screen: the screen's available width
// less the window's frame.
VL_PCBASE_EXPORT int WidthOnScreen(const QWidget* window);

// Gives window its designed size, or what its layout needs where that is
// more, but no wider than its screen allows (or than designed): past that,
// its tables give up the width and scroll their columns. A side of fixed
// length stays fixed, at its new length. A window already placed stays on
// its screen.
VL_PCBASE_EXPORT void GrowToContents(QWidget* window, QSize designed);

}  // namespace Vl

#pragma once

#include "sheetgeometry.h"

class QIODevice;

namespace Vl {
namespace VSheetzone {

// Reads the first sheet of a flat ODF spreadsheet: widths of the columns
// and heights of the rows from A1 to the last cell holding something.
// Sizes that are missing, negative or unreadable count as the suite's
// defaults or 0; repeat counts are bounded, so hostile files stay small.
// `ok` is false when the text is no spreadsheet.
SheetGrid ReadFlatOdfGrid(QIODevice* device, bool* ok = nullptr);

// A length such as "2.258cm", "0.889in", "60pt" in points; 0 when unreadable.
double LengthInPoints(const QString& length);

}  // namespace VSheetzone
}  // namespace Vl

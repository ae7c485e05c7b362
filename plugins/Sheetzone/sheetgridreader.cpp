/*
 * Reads a flat ODF document in one forward pass and returns the cell sizes of its first sheet, cut
 * off after the last used row and column. Style sizes are collected by name first and looked up as
 * columns and rows are met, so a style has to stand before the table that uses it. Repeated
 * columns and rows stay compact runs until the used range is known; only then does Expand turn
 * them into one size per entry.
 */
#include "sheetgridreader.h"

#include <QHash>
#include <QIODevice>
#include <QXmlStreamReader>

#include <cmath>

namespace Vl {
namespace VSheetzone {

namespace {

// The suite's own defaults for a column and a row without a style.
constexpr double kDefaultColumnPt = 64.0;
// With kPointToPixel the two defaults come to 85 and 17 pixels.
constexpr double kDefaultRowPt = 12.8;
// As many rows and columns as the suite itself offers.
constexpr qint64 kMaxRows = 1048576;
constexpr qint64 kMaxColumns = 16384;

// Elements are matched by namespace address, so a file may bind whatever prefixes it likes.
const QString kTableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kStyleNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString kOfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");

// Neighbouring columns or rows of one size; a million repeated rows cost one entry.
struct Run {
    qint64 count;
    double size;
};

// A repeat count that is missing, unreadable or below 1 counts as 1. Callers pass the room left as
// limit: after 10 rows a count of 1048570 is cut to 1048566.
qint64 Repeat(const QXmlStreamAttributes& attrs, const QString& name, qint64 limit) {
    bool ok = false;
    const qint64 n = attrs.value(kTableNs, name).toLongLong(&ok);
    if (!ok || n < 1)
        return 1;
    return qMin(n, limit);
}

// Sizes of the first `count` entries of a run list.
QVector<double> Expand(const QList<Run>& runs, qint64 count, double fallback) {
    QVector<double> sizes;
    sizes.reserve(int(count));
    // Runs of 2 x 64 and 3 x 40 with a count of 4 give 64, 64, 40, 40. What lies past count is
    // dropped, and a shortfall is filled with fallback.
    for (const Run& run : runs) {
        for (qint64 i = 0; i < run.count && sizes.size() < count; ++i)
            sizes.append(run.size);
    }
    while (sizes.size() < count)
        sizes.append(fallback);
    return sizes;
}

}  // namespace

// The suffix picks the factor: "2.258cm" is 2.258 x 72 / 2.54, about 64 points. A number without a
// known unit gives 0.
double LengthInPoints(const QString& length) {
    static const QList<QPair<QString, double>> units = {
        {QStringLiteral("pt"), 1.0},        {QStringLiteral("in"), 72.0}, {QStringLiteral("cm"), 72.0 / 2.54},
        {QStringLiteral("mm"), 7.2 / 2.54}, {QStringLiteral("pc"), 12.0}, {QStringLiteral("px"), 0.75},
    };
    const QString text = length.trimmed();
    for (const auto& unit : units) {
        if (!text.endsWith(unit.first))
            continue;
        bool ok = false;
        const double value = text.chopped(unit.first.size()).toDouble(&ok) * unit.second;
        return ok && std::isfinite(value) && value > 0 ? value : 0.0;
    }
    return 0.0;
}

SheetGrid ReadFlatOdfGrid(QIODevice* device, bool* ok) {
    QXmlStreamReader xml(device);
    QHash<QString, double> column_styles;
    QHash<QString, double> row_styles;
    QList<Run> columns;
    QList<Run> rows;
    qint64 column_total = 0;
    qint64 row_total = 0;
    qint64 used_rows = 0;
    qint64 used_columns = 0;
    bool spreadsheet = false;
    int table_depth = 0;  // nesting of table:table elements
    bool first_done = false;
    QString style_name;
    QString style_family;
    // Doubles as the sign of an open row: 0 outside rows and in rows past kMaxRows, whose cells
    // are then ignored.
    qint64 row_repeat = 0;
    qint64 cell_at = 0;  // next column index in the open row
    qint64 row_last_used = 0;

    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const auto ns = xml.namespaceUri();
            const auto name = xml.name();
            const auto attrs = xml.attributes();
            if (ns == kOfficeNs && name == QLatin1String("spreadsheet")) {
                spreadsheet = true;
            } else if (ns == kStyleNs && name == QLatin1String("style")) {
                // The sizes stand in a child element, so name and family are kept until the style
                // ends.
                style_name = attrs.value(kStyleNs, QStringLiteral("name")).toString();
                style_family = attrs.value(kStyleNs, QStringLiteral("family")).toString();
            } else if (ns == kStyleNs && name == QLatin1String("table-column-properties") &&
                       style_family == QLatin1String("table-column")) {
                // A width that is missing or unreadable here is stored as 0; the default applies
                // only to styles not in the table at all.
                column_styles.insert(
                    style_name,
                    LengthInPoints(attrs.value(kStyleNs, QStringLiteral("column-width")).toString()));
            } else if (ns == kStyleNs && name == QLatin1String("table-row-properties") &&
                       style_family == QLatin1String("table-row")) {
                row_styles.insert(
                    style_name,
                    LengthInPoints(attrs.value(kStyleNs, QStringLiteral("row-height")).toString()));
            } else if (ns == kTableNs && name == QLatin1String("table")) {
                ++table_depth;
            } else if (table_depth == 1 && !first_done && ns == kTableNs) {
                // Groups and header sections match no branch, so columns and rows inside them are
                // still met as the reader goes on. The check against the maximum leaves Repeat a
                // limit of at least 1.
                if (name == QLatin1String("table-column") && column_total < kMaxColumns) {
                    const qint64 n =
                        Repeat(attrs, QStringLiteral("number-columns-repeated"), kMaxColumns - column_total);
                    const QString style = attrs.value(kTableNs, QStringLiteral("style-name")).toString();
                    columns.append({n, column_styles.value(style, kDefaultColumnPt)});
                    column_total += n;
                } else if (name == QLatin1String("table-row") && row_total < kMaxRows) {
                    row_repeat = Repeat(attrs, QStringLiteral("number-rows-repeated"), kMaxRows - row_total);
                    const QString style = attrs.value(kTableNs, QStringLiteral("style-name")).toString();
                    rows.append({row_repeat, row_styles.value(style, kDefaultRowPt)});
                    cell_at = 0;
                    row_last_used = 0;
                } else if ((name == QLatin1String("table-cell") ||
                            name == QLatin1String("covered-table-cell")) &&
                           row_repeat > 0) {
                    const qint64 n = Repeat(attrs, QStringLiteral("number-columns-repeated"), kMaxColumns);
                    const bool has_value = attrs.hasAttribute(kOfficeNs, QStringLiteral("value-type"));
                    bool has_text = false;
                    // Any child (a paragraph, an annotation) makes the cell used.
                    while (!xml.atEnd()) {
                        const auto inner = xml.readNext();
                        if (inner == QXmlStreamReader::StartElement) {
                            has_text = true;
                            xml.skipCurrentElement();
                        } else if (inner == QXmlStreamReader::EndElement) {
                            break;
                        }
                    }
                    // Two empty cells and then a used one repeated three times give 5 for both
                    // values. Empty cells after that move cell_at but not row_last_used.
                    cell_at = qMin(cell_at + n, kMaxColumns);
                    if (has_value || has_text)
                        row_last_used = cell_at;
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const auto ns = xml.namespaceUri();
            const auto name = xml.name();
            if (ns == kTableNs && name == QLatin1String("table")) {
                // Later sheets are ignored, but reading goes on to the end so that broken XML
                // there still clears ok.
                if (--table_depth == 0)
                    first_done = true;
            } else if (table_depth == 1 && !first_done && ns == kTableNs &&
                       name == QLatin1String("table-row") && row_repeat > 0) {
                row_total += row_repeat;
                // Blank rows count once a used row follows: one used row, four blank and one used
                // make 6. Trailing blank rows leave used_rows alone.
                if (row_last_used > 0) {
                    used_rows = row_total;
                    used_columns = qMax(used_columns, row_last_used);
                }
                row_repeat = 0;
            } else if (ns == kStyleNs && name == QLatin1String("style")) {
                style_family.clear();
            }
        }
    }
    // The grid is returned whatever ok says, so a caller has to check ok to tell a broken file
    // from a sheet.
    if (ok)
        *ok = spreadsheet && !xml.hasError();
    SheetGrid grid;
    if (used_rows == 0 || used_columns == 0)
        return grid;
    // Cells may reach past the declared columns; those columns get the default width.
    grid.column_pt = Expand(columns, used_columns, kDefaultColumnPt);
    grid.row_pt = Expand(rows, used_rows, kDefaultRowPt);
    return grid;
}

}  // namespace VSheetzone
}  // namespace Vl

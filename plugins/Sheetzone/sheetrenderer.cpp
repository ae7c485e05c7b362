/*
 * Turns the first sheet of a spreadsheet file into a picture by running external programs in a
 * temporary folder. Render converts the source to flat ODF for the cell sizes, checks the size the
 * picture would have, and then converts the source again to PDF, rasterises one page and lays it
 * out on the grid. Each step needs the output of an earlier one, so the first failure ends the run
 * with a status and, where a program printed something useful, its words. The renderer in use is
 * one process-wide pointer, with the office renderer as fallback.
 */
#include "sheetrenderer.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "sheetgridreader.h"
#include "vappconfig.h"
#include "vbackgroundjob.h"
#include "vofficeconverter.h"
#include "vregularpicture.h"

namespace Vl {
namespace VSheetzone {

namespace {

// A single page per sheet, at the used range's own size.
const QString kPdfFilter =
    QStringLiteral("pdf:calc_pdf_Export:{\"SinglePageSheets\":{\"type\":\"boolean\",\"value\":\"true\"}}");
const QColor kGridColour(0xC0, 0xC0, 0xC0);
constexpr int kRasterTimeoutMs = 60000;

// Both callers come here only after a conversion that did not succeed. A converter status without
// a case of its own becomes Failed.
SheetRenderer::Status FromConverter(VOfficeConverter::Status status) {
    switch (status) {
    case VOfficeConverter::Status::Converted:
        return SheetRenderer::Status::Rendered;
    case VOfficeConverter::Status::Missing:
        return SheetRenderer::Status::ConverterMissing;
    case VOfficeConverter::Status::OpenFailed:
        return SheetRenderer::Status::OpenFailed;
    case VOfficeConverter::Status::WrongKind:
        return SheetRenderer::Status::NotASheet;
    case VOfficeConverter::Status::TimedOut:
        return SheetRenderer::Status::TimedOut;
    case VOfficeConverter::Status::Cancelled:
        return SheetRenderer::Status::Cancelled;
    case VOfficeConverter::Status::Ended:
        return SheetRenderer::Status::ConverterEnded;
    default:
        return SheetRenderer::Status::Failed;
    }
}

SheetRenderer* g_renderer = nullptr;

}  // namespace

// The office renderer is built on the first call and then lives as long as the process, so the
// returned pointer must not be deleted.
SheetRenderer* SheetRenderer::Current() {
    static OfficeSheetRenderer office;
    return g_renderer ? g_renderer : &office;
}

void SheetRenderer::SetCurrent(SheetRenderer* renderer) { g_renderer = renderer; }

QString OfficeSheetRenderer::ConverterProgram() { return VOfficeConverter::Program(); }

QString OfficeSheetRenderer::RasterProgram() {
    VAppConfig::instance();
    return VAppConfig::s_setting->value(QStringLiteral("PdfRasterProgram"), QStringLiteral("pdftoppm"))
        .toString();
}

SheetRenderer::Result OfficeSheetRenderer::Render(const QString& source, const std::atomic_bool& cancel) {
    // Status starts as Failed, so each bare return below reports a plain failure.
    Result result;
    // The folder and all files in it go when this function returns, so the picture has to be in
    // memory by then.
    QTemporaryDir work;
    if (!work.isValid())
        return result;
    const VOfficeConverter converter;

    // Cell sizes first: a sheet too large is refused before anything is drawn.
    const auto flat = converter.Convert(source, QStringLiteral("fods"), work.path(), &cancel);
    if (flat.status != VOfficeConverter::Status::Converted) {
        result.status = FromConverter(flat.status);
        result.said = flat.Said();
        if (!flat.log.isEmpty())
            qInfo().noquote() << "Sheetzone: converter said:" << flat.log.trimmed();
        return result;
    }
    QFile flat_file(flat.output);
    // Stays false when the file cannot be opened, so the one test below covers that case too.
    bool readable = false;
    if (flat_file.open(QIODevice::ReadOnly))
        result.grid = ReadFlatOdfGrid(&flat_file, &readable);
    if (!readable || result.grid.row_pt.isEmpty() || result.grid.column_pt.isEmpty()) {
        qWarning().noquote() << "Sheetzone: no cells in the first sheet of" << source;
        return result;
    }
    const QVector<int> cols = ColumnPixels(result.grid);
    const QVector<int> rows = RowPixels(result.grid);
    // One grid line per cell plus a closing one: three 80 px columns give 3 + 1 + 240 = 244. The
    // 64-bit sums keep a huge sheet from overflowing.
    qint64 width = cols.size() + 1;
    qint64 height = rows.size() + 1;
    for (int c : cols)
        width += c;
    for (int r : rows)
        height += r;
    // The side limits are tested first, so the casts to int only see bounded values.
    if (width > kMaxPictureSide || height > kMaxPictureSide || !PictureFits(QSize(int(width), int(height)))) {
        result.status = Status::TooLarge;
        return result;
    }

    const auto pdf = converter.Convert(source, kPdfFilter, work.path(), &cancel);
    if (pdf.status != VOfficeConverter::Status::Converted) {
        qWarning().noquote() << "Sheetzone: no picture of" << source << pdf.log.trimmed();
        result.status = FromConverter(pdf.status);
        result.said = pdf.Said();
        return result;
    }
    const QString raster = QStandardPaths::findExecutable(RasterProgram());
    if (raster.isEmpty()) {
        qWarning().noquote() << "Sheetzone: no PDF rasteriser" << RasterProgram()
                             << "(Debian package poppler-utils)";
        return result;
    }
    VGroupProcess process;
    const QString prefix = QDir(work.path()).filePath(QStringLiteral("page"));
    // At 96 dpi a pixel is 0.75 pt, so a 60 pt column comes out 80 px wide. With -singlefile the
    // output is named prefix.png, without a page number, which the read below relies on.
    process.start(raster, {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-f"),
                           QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                           QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf.output, prefix});
    const VBackgroundJob::Wait wait = VBackgroundJob::WaitForProcess(&process, kRasterTimeoutMs, &cancel);
    if (wait != VBackgroundJob::Wait::kFinished) {
        if (wait == VBackgroundJob::Wait::kCancelled)
            result.status = Status::Cancelled;
        return result;
    }
    // Success is judged by whether a picture can be read, not by the exit code.
    const QImage rendered = VRegularPicture::Read(prefix + QStringLiteral(".png"));
    if (rendered.isNull()) {
        result.said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        qWarning().noquote() << "Sheetzone: the rasteriser made no picture:" << result.said;
        return result;
    }
    result.picture = ComposeOnGrid(rendered, result.grid, kGridColour);
    result.status = result.picture.isNull() ? Status::Failed : Status::Rendered;
    return result;
}

}  // namespace VSheetzone
}  // namespace Vl

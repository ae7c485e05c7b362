#pragma once

#include <QImage>
#include <QString>

#include <atomic>

#include "sheetgeometry.h"

namespace Vl {
namespace VSheetzone {

// Turns the first sheet of a spreadsheet file into one picture laid out on
// the page grid (cells where the page arithmetic puts them), with the
// grid's cell sizes.
class SheetRenderer {
public:
    enum class Status {
        Rendered,
        ConverterMissing,  // the office suite is not installed
        OpenFailed,        // it could not read the file
        NotASheet,         // it read the file, but not as a spreadsheet
        TimedOut,          // it ran too long
        Failed,            // no picture came out
        ConverterEnded,    // the office suite was killed or crashed midway
        TooLarge,          // the picture would pass the size bounds
        Cancelled,         // the caller's flag stopped it
    };
    struct Result {
        Status status = Status::Failed;
        QImage picture;
        SheetGrid grid;
        // What the programs printed about a failure, for the user.
        QString said;
    };

    virtual ~SheetRenderer() = default;
    // Runs on a worker thread; stops early once cancel is set.
    virtual Result Render(const QString& source, const std::atomic_bool& cancel) = 0;

    // The renderer every area of the process uses: the office renderer
    // unless one was installed (tests install a stand-in; null restores the
    // office renderer). Not owned.
    static SheetRenderer* Current();
    static void SetCurrent(SheetRenderer* renderer);
};

// The real renderer: the office suite writes the sheet as one PDF page and
// as flat ODF (for the cell sizes); poppler rasterises the page at 96 dpi.
class OfficeSheetRenderer : public SheetRenderer {
public:
    Result Render(const QString& source, const std::atomic_bool& cancel) override;

    // Programs, for messages and for tests that skip without them.
    static QString ConverterProgram();
    static QString RasterProgram();  // setting "PdfRasterProgram", default "pdftoppm"
};

}  // namespace VSheetzone
}  // namespace Vl

// Wall time and peak memory of turning a sheet into pages, against a bare
// PDF export of the same file by LibreOffice.
//
//   sheetbench --rows R --cols C --mode pages|bare
//
// One mode per process, so the profile is fresh ("cold") for the first run
// and reused ("warm") by the second. Peak memory: the largest child process
// (the office suite, the rasteriser) and this process itself.
#include <sys/resource.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

#include "sheetpipeline.h"
#include "sheetrenderer.h"
#include "vappconfig.h"
#include "vnode.h"
#include "vofficeconverter.h"

namespace {

// Builds a flat ODF spreadsheet with one table. Each cell holds its running number, row * cols +
// column, once as the typed value and once as the shown text: with 3 columns, row 1, column 2 gets
// 1 * 3 + 2 = 5. Only digits are inserted, so nothing needs XML escaping.
QByteArray Sheet(int rows, int cols) {
    QByteArray body;
    for (int r = 0; r < rows; ++r) {
        body += "<table:table-row>";
        for (int c = 0; c < cols; ++c)
            body += "<table:table-cell office:value-type=\"float\" office:value=\"" +
                    QByteArray::number(r * cols + c) + "\"><text:p>" + QByteArray::number(r * cols + c) +
                    "</text:p></table:table-cell>";
        body += "</table:table-row>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
           "office:mimetype=\"application/"
           "vnd.oasis.opendocument.spreadsheet\"><office:body><office:spreadsheet>"
           "<table:table table:name=\"S\">" +
           body + "</table:table></office:spreadsheet></office:body></office:document>";
}

// Covers child processes that have ended and been waited for, and gives the largest of them, not
// their sum. The figure never falls, so the setup conversion counts in both printed lines and the
// warm figure is at least the cold one.
long ChildPeakKb() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

// Also a high-water mark: memory freed after the cold run still counts in the warm line.
long SelfPeakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// LibreOffice alone, with a profile of its own.
bool Bare(const QString& source, const QString& profile, const QString& out) {
    QProcess office;
    office.start(
        Vl::VOfficeConverter::Program(),
        {"--headless", "--norestore", "-env:UserInstallation=" + QUrl::fromLocalFile(profile).toString(),
         "--convert-to", "pdf", "--outdir", out, source});
    // Waits up to ten minutes (600000 ms). A process that does not start or finish fails the first
    // test. Exit code 0 alone is not enough: the PDF must exist too, named after the source
    // without its last suffix, so sheet.xlsx must give sheet.pdf.
    return office.waitForFinished(600000) && office.exitCode() == 0 &&
           QFileInfo::exists(out + "/" + QFileInfo(source).completeBaseName() + ".pdf");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption rows("rows", "Rows.", "n", "10");
    const QCommandLineOption cols("cols", "Columns.", "n", "5");
    const QCommandLineOption mode("mode", "pages or bare.", "mode", "pages");
    const QCommandLineOption source("source", "Convert this sheet instead of a generated one.", "file");
    parser.addOptions({rows, cols, mode, source});
    parser.process(app);

    QTemporaryDir dir;
    // Both variables are set before the first VAppConfig::instance() call here, so whatever it
    // reads from them points into the temporary directory, which is removed with dir.
    qputenv("VL_APP_DIR", dir.path().toUtf8());
    qputenv("VL_SETTINGS_FILE", (dir.path() + "/bench.ini").toUtf8());
    Vl::VAppConfig::instance();

    // The .xlsx, made with a throwaway profile so no run below inherits it.
    const QString fods = dir.filePath(parser.isSet(source) ? "unused.fods" : "sheet.fods");
    QFile file(fods);
    file.open(QIODevice::WriteOnly);
    // Written even when a source is given; the setup run then turns it into unused.xlsx, which
    // neither run reads.
    file.write(Sheet(parser.value(rows).toInt(), parser.value(cols).toInt()));
    file.close();
    QProcess setup;
    setup.start(Vl::VOfficeConverter::Program(),
                {"--headless", "--norestore",
                 "-env:UserInstallation=" + QUrl::fromLocalFile(dir.filePath("setup-profile")).toString(),
                 "--convert-to", "xlsx", "--outdir", dir.path(), fods});
    setup.waitForFinished(600000);
    const QString xlsx = parser.isSet(source) ? parser.value(source) : dir.filePath("sheet.xlsx");
    if (!QFileInfo::exists(xlsx)) {
        std::fprintf(stderr, "no .xlsx made\n");
        return 1;
    }

    const bool pages = parser.value(mode) == QLatin1String("pages");
    // Shared by both runs, while the node and the pipeline are made anew in each.
    Vl::VSheetzone::OfficeSheetRenderer renderer;
    for (const char* run : {"cold", "warm"}) {
        QElapsedTimer clock;
        clock.start();
        bool ok;
        int count = 0;
        if (pages) {
            Vl::VNode node(Vl::EN_Area, 8);
            node.SetAttribute("SouceFilePath", xlsx, false);
            node.SetAttribute("AlignstyleH", 0, false);
            node.SetAttribute("AlignstyleV", 0, false);
            Vl::VSheetzone::SheetPipeline pipeline(&renderer, Vl::VSheetzone::SheetPipeline::Messages::kNone);
            ok = pipeline.Convert(&node, QSize(256, 128), Vl::VAppConfig::ExcelImageDir(), nullptr);
            count = node.GetAttributeToInt("pagcout");
        } else {
            // Both runs share the profile directory, which is what makes the second one warm. The
            // output directories differ, so the cold run's PDF cannot pass for the warm run's
            // result.
            ok = Bare(xlsx, dir.filePath("bare-profile"), dir.filePath(run));
        }
        std::printf("%s %s %dx%d: %s %lld ms, pages %d, peak child %ld kB, self %ld kB\n",
                    qPrintable(parser.value(mode)), run, parser.value(rows).toInt(),
                    parser.value(cols).toInt(), ok ? "ok" : "FAILED", qint64(clock.elapsed()), count,
                    ChildPeakKb(), SelfPeakKb());
        // Output to a pipe or file is buffered in blocks; without the flush the cold line would
        // not appear until the warm run had ended.
        std::fflush(stdout);
    }
    return 0;
}

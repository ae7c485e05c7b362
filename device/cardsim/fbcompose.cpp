// vl-fbcompose: a picture of the simulated card's LED screen, upright, for
// tests and the demo to compare (options: see the usage text).
#include "cardscreen.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

#include "vl/card/commandline.h"
#include "vl/file/vwholefile.h"

namespace {

const char kUsage[] =
    "usage: vl-fbcompose --card-root R --out F.png [--x X --y Y --width W --height H]\n"
    "A picture of the simulated card's LED screen, upright; with a size, that part of it.\n";
const option kOptions[] = {
    {"out", required_argument, nullptr, 'o'},    {"x", required_argument, nullptr, 'x'},
    {"y", required_argument, nullptr, 'y'},      {"width", required_argument, nullptr, 'w'},
    {"height", required_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};

}  // namespace

int main(int argc, char** argv) {
    if (const auto end = Vl::Card::CheckCommandLine(argc, argv, {kUsage, kOptions, true}))
        return *end;
    QStringList arguments;
    // No application object exists to decode the arguments, so they are converted here from the
    // local encoding, program name included, because parse() skips the first entry.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const QCommandLineOption root_option("card-root", "The simulated card.", "R");
    const QCommandLineOption out_option("out", "The PNG to write.", "F.png");
    const QCommandLineOption x_option("x", "Left of the part to keep.", "X", "0");
    const QCommandLineOption y_option("y", "Top of the part to keep.", "Y", "0");
    const QCommandLineOption width_option("width", "Width of the part to keep.", "W", "-1");
    const QCommandLineOption height_option("height", "Height of the part to keep.", "H", "-1");
    parser.addOptions({root_option, out_option, x_option, y_option, width_option, height_option});
    // parse() reports a bad option by returning false, where process() would end the program
    // itself. A stray positional argument counts as an error too, and both lead to the usage text
    // and exit code 2.
    const bool parsed = parser.parse(arguments) && parser.positionalArguments().isEmpty();
    const QString root = parser.value(root_option), out = parser.value(out_option);
    const int x = parser.value(x_option).toInt(), y = parser.value(y_option).toInt();
    const int w = parser.value(width_option).toInt(), h = parser.value(height_option).toInt();
    if (!parsed || root.isEmpty() || out.isEmpty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Both sizes must be positive for a cut. The defaults of -1, and text that toInt() turns into
    // 0, leave the rectangle invalid, which keeps the whole screen and ignores X and Y. With --x
    // 128 --width 64 --height 32 the cut is QRect(128, 0, 64, 32).
    const QRect crop = (w > 0 && h > 0) ? QRect(x, y, w, h) : QRect();
    const QImage img = Vl::Card::ComposeScreen(root, crop);
    // Null means fb0 could not be opened or has a depth other than 32, 24 or 16 bits; an overlay
    // that cannot be read does not lead here.
    if (img.isNull()) {
        std::fprintf(stderr, "vl-fbcompose: no framebuffer under %s\n", qPrintable(root));
        return 1;
    }
    QString reason;
    // A look at the screen, taken again whenever wanted: not worth a sync,
    // which would slow down the checks that poll the screen.
    const Vl::VWholeFile::ScratchFolder scratch(QFileInfo(out).absolutePath());
    if (!Vl::VWholeFile::SaveImage(out, img, "PNG", &reason)) {
        std::fprintf(stderr, "vl-fbcompose: cannot write %s: %s\n", qPrintable(out), qPrintable(reason));
        return 1;
    }
    // The path goes to standard output only once the picture is written.
    std::printf("%s\n", qPrintable(out));
    return 0;
}

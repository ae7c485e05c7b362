// dravo: the card's player.
#include "vdravo.h"

#include "vl/card/cardroot.h"
#include "vl/card/commandline.h"
#include "vl/card/commandrunner.h"
#include "vl/card/simplatform.h"

#include <QApplication>
#include <QTextCodec>

#include <cstdio>

namespace {

const char kUsage[] =
    "usage: dravo [--card-root DIR] [Qt's options, such as -platform NAME]\n"
    "The card's player.\n"
    "  --card-root DIR  the folder that holds the whole card (default: /)\n"
    "  --help           print this and end\n";

}  // namespace

int main(int argc, char** argv) {
    // Before the application, which opens the display.
    if (const auto end = Vl::Card::CheckCommandLine(argc, argv, {kUsage, nullptr, true, true}))
        return *end;
    Vl::Card::VCardRoot::ParseArgs(argc, argv);
    // Log lines go to files and pipes: keep them in order with the rest.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dravo"));
    // The one place that tells a real card from a simulated one.
    const std::unique_ptr<Vl::Card::VCardPlatform> platform = Vl::Card::NewPlatformForCardRoot();

    // A stick upgrade that was cut off leaves its staging folder behind.
    platform->commandRunner().Run({"rm", Vl::Card::VCardRoot::Path("/tmp/VL_Firmware/"), "-rf"});

    QApplication::setOverrideCursor(Qt::BlankCursor);
    QApplication::addLibraryPath(QApplication::applicationDirPath());
    QApplication::addLibraryPath(QApplication::applicationDirPath() + QStringLiteral("/plugins/"));
    if (QTextCodec* codec = QTextCodec::codecForName("utf-8"))
        QTextCodec::setCodecForLocale(codec);

    Vl::VDravo dravo(Vl::VDravoPlatform::On(*platform));
    dravo.move(128, 0);
    dravo.show();
    return app.exec();
}

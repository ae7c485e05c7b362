// vl-testcard: the screen test as a process of its own, while the player is
// not running. The watchdog is told to hold off and the player is started
// again when the test ends.
#include "vl/card/cardroot.h"
#include "vl/card/commandline.h"
#include "vl/card/commandrunner.h"
#include "vl/card/simplatform.h"
#include "vl/testcard/vtestcard.h"

#include <QApplication>
#include <QTextCodec>

#include <cstdio>

namespace {

// Puts the display hardware into its test input; argv, no shell.
const char* const kPanelTool = "/home/root/dravo/panelctl";

const char kUsage[] =
    "usage: vl-testcard [--card-root DIR] [Qt's options, such as -platform NAME]\n"
    "The screen test in place of the player: holds the watchdog off, waits for the PC's test\n"
    "and starts the player again when it ends.\n"
    "  --card-root DIR  the folder that holds the whole card (default: /)\n"
    "  --help           print this and end\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto end = Vl::Card::CheckCommandLine(argc, argv, {kUsage, nullptr, true, true}))
        return *end;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Vl::Card::VCardRoot::ParseArgs(argc, argv);
    const std::unique_ptr<Vl::Card::VCardPlatform> platform = Vl::Card::NewPlatformForCardRoot();
    using Vl::Card::VCardRoot;
    Vl::Card::VCommandRunner& runner = Vl::Card::VCommandRunner::instance();
    runner.Run({"killall", "-1", "upgrade"});
    runner.Run({VCardRoot::Path(kPanelTool), "23", "0"});

    QApplication app(argc, argv);
    QApplication::setOverrideCursor(Qt::BlankCursor);
    QApplication::addLibraryPath(QApplication::applicationDirPath());
    QApplication::addLibraryPath(QApplication::applicationDirPath() + QStringLiteral("/plugins/"));
    if (QTextCodec* codec = QTextCodec::codecForName("utf-8"))
        QTextCodec::setCodecForLocale(codec);

    Vl::Card::VTestcard::instance();
    const int result = app.exec();

    runner.Run({"killall", "-3", "upgrade"});
    // The player runs on by itself once started.
    runner.Start({VCardRoot::Path("/home/root/dravo/run.sh")});
    return result;
}

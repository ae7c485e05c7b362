// dravo: the card's player.
#include "vdravo.h"

#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/simplatform.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTextCodec>

#include <cstdio>

int main(int argc, char** argv) {
    // Log lines go to files and pipes: keep them in order with the rest.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dravo"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The card's player"));
    parser.addHelpOption();
    const QCommandLineOption card_root("card-root", "Folder that holds the whole card (default: /).", "dir");
    parser.addOption(card_root);
    parser.process(app);
    if (parser.isSet(card_root))
        Vl::Card::VCardRoot::SetRoot(parser.value(card_root).toStdString());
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

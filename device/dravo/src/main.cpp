// dravo: the card's player.
#include "vdravo.h"

#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"

#include <QApplication>
#include <QTextCodec>

#include <cstdio>

int main(int argc, char** argv) {
    Vl::Card::VCardRoot::ParseArgs(argc, argv);
    // Log lines go to files and pipes: keep them in order with the rest.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A stick upgrade that was cut off leaves its staging folder behind.
    Vl::Card::VCommandRunner::instance().Run({"rm", Vl::Card::VCardRoot::Path("/tmp/VL_Firmware/"), "-rf"});

    QApplication app(argc, argv);
    QApplication::setOverrideCursor(Qt::BlankCursor);
    QApplication::addLibraryPath(QApplication::applicationDirPath());
    QApplication::addLibraryPath(QApplication::applicationDirPath() + QStringLiteral("/plugins/"));
    if (QTextCodec* codec = QTextCodec::codecForName("utf-8"))
        QTextCodec::setCodecForLocale(codec);

    Vl::VDravo dravo(nullptr);
    dravo.move(128, 0);
    dravo.show();
    return app.exec();
}

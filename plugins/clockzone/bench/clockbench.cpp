// Redraws of 256 x 128 clocks as the card draws them, for instruction counts:
//   valgrind --tool=callgrind --toggle-collect='*DrawClockDisplayImage*' \
//            clockbench [digital|analog] [redraws] [picture.png]
// The glyph set is the test set rendered with the pinned font.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>

#include "vclockwidget.h"
#include "vltestsupport.h"
#include "vnode.h"

int main(int argc, char** argv) {
    // Qt picks its platform plug-in while QApplication is constructed, so this has to be set
    // before that; offscreen lets the bench run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VL_CLOCK_NOW", "2024-03-07T02:30:45");
    QApplication app(argc, argv);
    const QString kind = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("digital");
    const int redraws = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 100;

    VlTest::TempCardRoot card(QStringLiteral("VL-SIM-0001"), 256, 128);
    card.activate();
    const QString factory = card.cardPath(QStringLiteral("/home/root/dravo_data/factory/"));
    const QDir golden(QStringLiteral(VL_CLOCK_GLYPHS));
    for (const QString& name : golden.entryList(QDir::Files)) {
        // The number goes in after the first underscore: "a_b.png" is copied as "a_1777b.png".
        // With no underscore, indexOf gives -1, cut is 0 and the number leads the name. It must
        // match the ImageNo set on the area below.
        const int cut = name.indexOf(QLatin1Char('_')) + 1;
        QFile::copy(golden.filePath(name), factory + name.left(cut) + QStringLiteral("1777") + name.mid(cut));
    }

    Vl::VNode area(Vl::EN_Area, 3);
    // Any word other than "analog" draws the digital clock.
    const bool analog = kind == QLatin1String("analog");
    area.SetAttribute(QStringLiteral("ClockType"), analog ? 0 : 1, false);
    area.SetAttribute(QStringLiteral("ImageNo"), QStringLiteral("1777"), false);
    area.SetAttribute(QStringLiteral("width"), 256, false);
    area.SetAttribute(QStringLiteral("height"), 128, false);
    area.SetAttribute(QStringLiteral("transparency"), 100, false);
    area.SetAttribute(QStringLiteral("timeZone"), QStringLiteral("+08:00"), false);
    area.SetAttribute(QStringLiteral("hourScaleType"), 3, false);
    // Both prefixes are filled whichever kind is drawn, giving keys such as "analogDateDisplay",
    // so ClockType is the only attribute that differs between the two runs.
    for (const char* prefix : {"analog", "digital"}) {
        for (const char* line :
             {"TopTextDisplay", "DateDisplay", "TimeDisplay", "WeekDisplay", "LurnDisplay"})
            area.SetAttribute(QLatin1String(prefix) + QLatin1String(line), 1, false);
    }
    // Declared after the area, so it is destroyed first and its node pointer stays valid
    // throughout.
    Vl::Clockzone::Vclockwidget clock(&area);
    QElapsedTimer timer;
    // Started once the clock exists, which keeps its construction out of the printed time.
    timer.start();
    for (int i = 0; i < redraws; ++i)
        clock.DrawClockDisplayImage();
    if (argc > 3 && clock.pixmap())
        clock.pixmap()->save(QString::fromLocal8Bit(argv[3]));
    // Nanoseconds over 1e6 are milliseconds: 250000000 ns for 100 redraws prints 2.500.
    std::printf("%s: %d redraws, %.3f ms each\n", qPrintable(kind), redraws,
                timer.nsecsElapsed() / 1e6 / redraws);
    return 0;
}

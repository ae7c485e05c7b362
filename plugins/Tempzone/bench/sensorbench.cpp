// The glyph images a send renders for N temperature areas on one screen
// (the panel's BeginToSend through SendScreen):
//   sensorbench [areas ...]     (default 1 20 50)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "sensorzone.h"
#include "vnode.h"
#include "vnotify.h"

// Each argument is one round with that many areas; text that is not a number reads as 0 and sends
// a screen without areas. The exit code is 0 when the last round found at least one file in the
// glyph folder.
int main(int argc, char** argv) {
    // Has to be set before the QApplication is constructed, which picks its platform then;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir app_dir;
    qputenv("VL_APP_DIR", app_dir.path().toUtf8());
    QApplication app(argc, argv);
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts << QString::fromLocal8Bit(argv[i]).toInt();
    if (counts.isEmpty())
        counts = {1, 20, 50};
    Vl::VL_SENSOR_NAMESPACE::SensorZone plugin;
    QDir().mkpath(Vl::VL_SENSOR_NAMESPACE::GlyphFolder());
    int written = 0;
    for (int count : counts) {
        std::unique_ptr<Vl::VNode> screen(new Vl::VNode(Vl::VLevel(1), 0));
        auto* program = new Vl::VNode(Vl::VLevel(2), 0);
        screen->AddChild(program);
        for (int i = 0; i < count; ++i)
            program->AddChild(plugin.Create());
        // Started after the areas are built, so creating them stays out of the time.
        QElapsedTimer timer;
        timer.start();
        emit Vl::VNotify::instance()->SendScreen(screen.get());
        written = QDir(Vl::VL_SENSOR_NAMESPACE::GlyphFolder()).entryList(QDir::Files).size();
        std::printf("%d areas: %lld ms (%d files)\n", count, timer.elapsed(), written);
    }
    return written > 0 ? 0 : 1;
}

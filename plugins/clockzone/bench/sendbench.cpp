// The glyph images a send renders: the clock panel's BeginToSend over a
// screen of N digital clocks, against only writing the same PNG files with
// QImageWriter (the images already in memory):
//   clocksendbench [clocks ...]     (default 1 20 50)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "clockzone.h"
#include "vcontrolclockwidget.h"
#include "vnode.h"

// Runs inside a temporary application folder that vanishes with app_dir. Both environment
// variables are set before QApplication is built, because Qt chooses its platform plug-in in that
// constructor.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir app_dir;
    qputenv("VL_APP_DIR", app_dir.path().toUtf8());
    QApplication app(argc, argv);
    QList<int> counts;
    // toInt() gives 0 for text that is no number, so such an argument measures a screen without
    // clocks.
    for (int i = 1; i < argc; ++i)
        counts << QString::fromLocal8Bit(argv[i]).toInt();
    if (counts.isEmpty())
        counts = {1, 20, 50};

    Vl::Clockzone::Clockzone plugin;
    auto* panel = qobject_cast<Vl::Clockzone::vcontrolclockwidget*>(plugin.ControlWidget(nullptr));
    const QString output = app_dir.path() + QStringLiteral("/outputpath/");
    for (int count : counts) {
        // Files left by the previous count would be listed and decoded again below, so the folder
        // starts empty.
        QDir(output).removeRecursively();
        QDir().mkpath(output);
        std::unique_ptr<Vl::VNode> screen(new Vl::VNode(Vl::EN_Screen, 0));
        screen->SetAttribute(QStringLiteral("width"), 256, false);
        screen->SetAttribute(QStringLiteral("height"), 128, false);
        for (int i = 0; i < count; ++i) {
            auto* program = new Vl::VNode(Vl::EN_Program, 0);
            Vl::VNode* clock = plugin.Create();
            // Create() makes an analog clock; the type is changed here before the node joins the
            // screen.
            clock->SetAttribute(QStringLiteral("ClockType"), 1, false);
            // The texts run "Clock 0", "Clock 1" and so on, so no two clocks of a screen have the
            // same top text.
            clock->SetAttribute(QStringLiteral("digitalToptext"), QStringLiteral("Clock %1").arg(i), false);
            program->AddChild(clock);
            screen->AddChild(program);
        }
        QElapsedTimer timer;
        timer.start();
        panel->BeginToSend(screen.get());
        const double render_ms = timer.nsecsElapsed() / 1e6;

        // The same files, decoded beforehand, written again elsewhere.
        QList<QPair<QString, QImage>> images;
        // Decoding happens after render_ms is taken and before the timer restarts, so neither
        // figure includes it.
        for (const QString& name : QDir(output).entryList(QDir::Files))
            images << qMakePair(name, QImageReader(output + name).read());
        const QString copy = app_dir.path() + QStringLiteral("/copy/");
        QDir().mkpath(copy);
        timer.restart();
        for (const auto& image : images) {
            QImageWriter writer(copy + image.first, "png");
            writer.write(image.second);
        }
        const double write_ms = timer.nsecsElapsed() / 1e6;
        // Removed after write_ms is taken, so the next count writes new files instead of replacing
        // old ones.
        QDir(copy).removeRecursively();
        std::printf("%2d clocks, %4d files: BeginToSend %8.1f ms, QImageWriter alone %7.1f ms\n", count,
                    int(images.size()), render_ms, write_ms);
    }
    return 0;
}

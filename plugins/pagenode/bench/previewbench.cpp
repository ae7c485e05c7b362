// A program preview painted over a 4K JPEG background, against one decode
// of that JPEG with QImageReader:
//   previewbench [paints]     (default 20)
#include <QApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

#include "vnode.h"
#include "vshowwidget.h"

// Times three things on the same picture: one plain decode, the first paint of a fresh preview,
// and the mean of the paints after it. Setting the first paint against the decode shows what
// loading the background costs, and the later paints show what a repeat costs.
int main(int argc, char** argv) {
    // Qt picks its platform plug-in while QApplication is constructed, so this has to be set
    // before that; no display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VL_AUDIO_OUTPUT", "adummy");
    QTemporaryDir dir;
    qputenv("VL_APP_DIR", dir.path().toUtf8());
    QApplication app(argc, argv);
    const int paints = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20;

    // A 3840 x 2160 picture with detail, so the JPEG is not trivially small.
    QImage picture(3840, 2160, QImage::Format_RGB32);
    QPainter painter(&picture);
    picture.fill(Qt::darkBlue);
    // The fixed seed draws the same squares on each run, which keeps the timings of different runs
    // comparable.
    QRandomGenerator random(7);
    for (int i = 0; i < 4000; ++i) {
        painter.fillRect(int(random.bounded(3840)), int(random.bounded(2160)), 40, 40,
                         QColor::fromRgb(random.generate()));
    }
    painter.end();
    const QString path = dir.path() + QStringLiteral("/background.jpg");
    picture.save(path, "JPEG", 90);

    QElapsedTimer timer;
    timer.start();
    QImage decoded = QImageReader(path).read();
    const double decode_ms = timer.nsecsElapsed() / 1e6;

    Vl::VNode screen(Vl::EN_Screen, 0);
    screen.SetAttribute(QStringLiteral("width"), 1920, false);
    screen.SetAttribute(QStringLiteral("height"), 1080, false);
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    screen.AddChild(program);
    program->SetAttribute(QStringLiteral("bg_model"), 1, false);
    program->SetAttribute(QStringLiteral("bg_alpha"), 100, false);
    program->SetAttribute(QStringLiteral("bg_image"), path, false);
    Vl::VNodeProgram::VShowWidget preview(program);
    QImage target(preview.size(), QImage::Format_ARGB32_Premultiplied);

    timer.restart();
    preview.render(&target);
    const double first_ms = timer.nsecsElapsed() / 1e6;
    timer.restart();
    for (int i = 0; i < paints; ++i)
        preview.render(&target);
    // Nanoseconds over 1e6 are milliseconds; 20 paints taking 40 ms together give 2.0.
    const double later_ms = timer.nsecsElapsed() / 1e6 / paints;
    std::printf(
        "4K JPEG: one decode %.1f ms; preview 1920x1080 first paint %.1f ms, later paints %.1f ms each\n",
        decode_ms, first_ms, later_ms);
    // If the picture failed to decode, the decode time means nothing, so the exit code reports it.
    return decoded.isNull() ? 1 : 0;
}

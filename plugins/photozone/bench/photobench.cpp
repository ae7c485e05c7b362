// A picture area's send on a large photo: Generator scaling one JPEG to a
// 1024 x 512 PNG, time and peak resident memory of this process.
//   photobench make <file.jpg> [width height]   writes a test photo
//   photobench <file.jpg>                       scales it as a send does
//   photobench short                            both, on a 1600 x 1200 photo
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QRandomGenerator>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

#include "vlist.h"
#include "vnode.h"
#include "vnodephoto.h"

namespace {

// Writes a JPEG of w x h pixels at quality 90; false when it cannot be saved. The ellipses come
// from the global random generator, so two runs give different files of different length.
bool MakePhoto(const QString& path, int w, int h) {
    QImage photo(w, h, QImage::Format_RGB32);
    QPainter painter(&photo);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, Qt::darkBlue);
    g.setColorAt(1, Qt::yellow);
    painter.fillRect(photo.rect(), g);
    for (int i = 0; i < 2000; ++i) {
        painter.setBrush(QColor::fromRgb(QRandomGenerator::global()->generate()));
        painter.drawEllipse(
            QPoint(QRandomGenerator::global()->bounded(w), QRandomGenerator::global()->bounded(h)), 40, 40);
    }
    painter.end();
    return photo.save(path, "JPEG", 90);
}

// Returns the exit code: 0 when the PNG comes out at exactly 1024 x 512, else 1. A missing or
// unreadable PNG loads as a null image of size 0 x 0 and so gives 1 too.
int ScalePhoto(const QString& path) {
    Vl::VNodePhoto::VNodePhoto plugin;
    std::unique_ptr<Vl::VNode> area(plugin.Create());
    area->SetAttribute(QStringLiteral("Width"), 1024);
    area->SetAttribute(QStringLiteral("Height"), 512);
    area->GetList(QStringLiteral("EffectsList"))->AddItem()->insert(QStringLiteral("FileName"), path);
    QTemporaryDir out;
    QElapsedTimer timer;
    timer.start();
    plugin.Generator(area.get(), out.path(), nullptr);
    // Time and memory are both taken before the result is loaded, so reading the PNG back counts
    // in neither.
    const qint64 ms = timer.elapsed();
    rusage usage{};
    // The peak is that of the whole process so far. With "short" it includes painting the photo,
    // 1600 x 1200 x 4 = 7,680,000 bytes; making the photo in a run of its own keeps that out.
    getrusage(RUSAGE_SELF, &usage);
    const QImage result(out.path() + QStringLiteral("/Photo0.png"));
    std::printf("generator: %lld ms, peak RSS %ld kB, result %dx%d\n", ms, usage.ru_maxrss, result.width(),
                result.height());
    return result.size() == QSize(1024, 512) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Both variables are set ahead of the code that reads them: Qt picks its platform while the
    // application object is built.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir app_dir;
    qputenv("VL_APP_DIR", app_dir.path().toUtf8());
    QGuiApplication app(argc, argv);
    if (argc >= 3 && QByteArray(argv[1]) == "make") {
        // The size counts only when both numbers are given; with a width alone the photo is 4000 x
        // 3000.
        const int w = argc > 4 ? atoi(argv[3]) : 4000, h = argc > 4 ? atoi(argv[4]) : 3000;
        return MakePhoto(QString::fromLocal8Bit(argv[2]), w, h) ? 0 : 1;
    }
    if (argc == 2 && QByteArray(argv[1]) == "short") {
        QTemporaryDir photo_dir;
        const QString photo = photo_dir.filePath(QStringLiteral("photo.jpg"));
        return MakePhoto(photo, 1600, 1200) ? ScalePhoto(photo) : 1;
    }
    if (argc < 2)
        return 2;
    return ScalePhoto(QString::fromLocal8Bit(argv[1]));
}

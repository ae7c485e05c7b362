// Smooth scaling and format conversion of large pictures, as the effects
// and the page stand-in do them: the pixels are Qt's own, and the calling
// thread never waits on a semaphore of Qt's thread pool (whose last
// release may still write to the caller's stack after the caller has gone
// on). Built against both the PC and the card library.
#include "semaphorewaits.h"
#include "vdynamicimage.h"
#include "vpoolimage.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QtTest>

#include <chrono>
#include <future>
#include <memory>

using Vl::VDynamicImage;

namespace {

// Every pixel differs from its neighbours and the alpha varies, so a
// wrong row, filter or premultiplication shows.
QImage Noise(QSize size, QImage::Format format) {
    // Random 32-bit values are valid ARGB32 but not valid premultiplied pixels, where no colour
    // may exceed the alpha. The noise is therefore made in ARGB32 and converted at the end.
    QImage image(size, QImage::Format_ARGB32);
    // The seed depends only on the size, 640 * 7 + 480 = 4960 for instance, so a failing row fails
    // with the same pixels again.
    QRandomGenerator random(size.width() * 7 + size.height());
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = random.generate();
    }
    return image.convertToFormat(format);
}

// A failed check here returns only from this helper, not from the test that called it. Callers use
// it as their last statement, so nothing runs on after a mismatch.
void CompareBytes(const QImage& got, const QImage& want) {
    QCOMPARE(got.format(), want.format());
    QCOMPARE(got.size(), want.size());
    // The comparison covers whole scan lines including any padding, whose content is undefined.
    // The target sizes used here leave none: 640 BGR888 pixels take 1920 bytes, a multiple of the
    // four-byte alignment.
    for (int y = 0; y < want.height(); ++y)
        QVERIFY2(memcmp(got.constScanLine(y), want.constScanLine(y), size_t(want.bytesPerLine())) == 0,
                 qPrintable(QString("row %1 differs").arg(y)));
}

}  // namespace

// The first two tests compare results with Qt's own, computed on the spot, so no stored pictures
// are needed. The other two are about threads: one runs the work inside a full pool, the other
// counts semaphore waits while the engine works.
class TestPoolImage : public QObject {
    Q_OBJECT
private slots:
    void scaledAsQtScales_data();
    void scaledAsQtScales();
    void convertedAsQtConverts_data();
    void convertedAsQtConverts();
    void fromAThreadOfAOneThreadPool();
    void noSplitWaitsInTheCaller_data();
    void noSplitWaitsInTheCaller();
};

void TestPoolImage::scaledAsQtScales_data() {
    QTest::addColumn<QSize>("from");
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("to");
    QTest::addColumn<int>("mode");
    const int keep = Qt::KeepAspectRatio, ignore = Qt::IgnoreAspectRatio;
    // Formats and modes travel as int, and a value must have exactly the type of its column. That
    // is why enum values written directly into a row are cast.
    const int argb = QImage::Format_ARGB32, premultiplied = QImage::Format_ARGB32_Premultiplied;
    QTest::newRow("page 640x480 to 192x64") << QSize(640, 480) << argb << QSize(192, 64) << ignore;
    QTest::newRow("page 1920x1080 to 192x64") << QSize(1920, 1080) << argb << QSize(192, 64) << ignore;
    QTest::newRow("page opaque 1920x1080 to 192x64")
        << QSize(1920, 1080) << int(QImage::Format_RGB32) << QSize(192, 64) << ignore;
    QTest::newRow("page 192x64 to 1024x512") << QSize(192, 64) << premultiplied << QSize(1024, 512) << ignore;
    // This row and the next change one axis only, so each direction of the filter is also tested
    // without the other.
    QTest::newRow("stretch rows") << QSize(640, 480) << argb << QSize(640, 217) << ignore;
    QTest::newRow("stretch columns") << QSize(640, 480) << argb << QSize(301, 480) << ignore;
    // Keeping the aspect ratio makes the result smaller than the size asked for: 133 * 640 / 480
    // rounds down to 177, giving 177 by 133.
    QTest::newRow("focus") << QSize(640, 480) << argb << QSize(640, 133) << keep;
    QTest::newRow("small, in the caller") << QSize(96, 64) << argb << QSize(96, 30) << ignore;
    // For an empty target QImage::scaled() returns a null image, so only format and size are
    // compared and no row is read.
    QTest::newRow("to nothing") << QSize(640, 480) << argb << QSize(640, 0) << ignore;
}

void TestPoolImage::scaledAsQtScales() {
    QFETCH(QSize, from);
    QFETCH(int, format);
    QFETCH(QSize, to);
    QFETCH(int, mode);
    const QImage picture = Noise(from, QImage::Format(format));
    const auto aspect = Qt::AspectRatioMode(mode);
    CompareBytes(Vl::SmoothScaled(picture, to, aspect), picture.scaled(to, aspect, Qt::SmoothTransformation));
}

void TestPoolImage::convertedAsQtConverts_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("premultiplied 640x480 to ARGB32")
        << QSize(640, 480) << int(QImage::Format_ARGB32_Premultiplied) << int(QImage::Format_ARGB32);
    QTest::newRow("RGB888 1920x1080 to ARGB32")
        << QSize(1920, 1080) << int(QImage::Format_RGB888) << int(QImage::Format_ARGB32);
    QTest::newRow("RGB32 640x480 to premultiplied")
        << QSize(640, 480) << int(QImage::Format_RGB32) << int(QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("ARGB32 640x480 to BGR888")
        << QSize(640, 480) << int(QImage::Format_ARGB32) << int(QImage::Format_BGR888);
    QTest::newRow("ARGB32 640x480 to RGB16")
        << QSize(640, 480) << int(QImage::Format_ARGB32) << int(QImage::Format_RGB16);
    // With equal formats the pixels must come back untouched.
    QTest::newRow("ARGB32 unchanged")
        << QSize(640, 480) << int(QImage::Format_ARGB32) << int(QImage::Format_ARGB32);
    QTest::newRow("small, in the caller")
        << QSize(64, 64) << int(QImage::Format_RGB32) << int(QImage::Format_ARGB32_Premultiplied);
}

void TestPoolImage::convertedAsQtConverts() {
    QFETCH(QSize, size);
    QFETCH(int, from);
    QFETCH(int, to);
    const QImage picture = Noise(size, QImage::Format(from));
    CompareBytes(Vl::Converted(picture, QImage::Format(to)), picture.convertToFormat(QImage::Format(to)));
}

// A caller that is itself the pool's only thread cannot wait for another
// one: the work is done at once, in that thread.
void TestPoolImage::fromAThreadOfAOneThreadPool() {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // The task below then occupies the only thread, so any part it queued and waited for could
    // never start.
    pool->setMaxThreadCount(1);
    const QImage picture = Noise(QSize(640, 480), QImage::Format_ARGB32);
    // The promise can only be moved, while the pool takes a copyable function, hence the shared
    // pointer. It also keeps the promise alive if this function gives up before the task ends.
    auto done = std::make_shared<std::promise<QImage>>();
    std::future<QImage> result = done->get_future();
    pool->start([picture, done] {
        done->set_value(Vl::Converted(Vl::SmoothScaled(picture, QSize(192, 64)), QImage::Format_RGB16));
    });
    // The time limit turns a deadlock into a failed test. get() is called only after this
    // succeeds, as it would otherwise block forever.
    const bool ready = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The pool is global, so its limit is restored before QVERIFY2, which may return early and
    // leave later tests with one thread.
    pool->setMaxThreadCount(threads);
    QVERIFY2(ready, "the pool's one thread waits for itself");
    // SmoothScaled() was called without an aspect mode, so this also checks that its default
    // ignores the ratio: keeping it would give 85 by 64 instead of 192 by 64.
    CompareBytes(result.get(), picture.scaled(QSize(192, 64), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                   .convertToFormat(QImage::Format_RGB16));
}

// The engine on a 640 x 480 picture: taking it, fading the picture under
// it, and frames of every effect that scales the picture anew each frame.
void TestPoolImage::noSplitWaitsInTheCaller_data() {
    QTest::addColumn<int>("effect");
    QTest::newRow("pulling upward") << int(VDynamicImage::EN_PullingUpward);
    QTest::newRow("pulling downward") << int(VDynamicImage::EN_PullingDownward);
    QTest::newRow("pulling right") << int(VDynamicImage::EN_PullingRight);
    QTest::newRow("pulling left") << int(VDynamicImage::EN_PullingLeft);
    QTest::newRow("movie up") << int(VDynamicImage::EN_MovieUp);
    QTest::newRow("focus left top") << int(VDynamicImage::EN_FocusLeftTop);
    QTest::newRow("overturn") << int(VDynamicImage::EN_Overturn);
}

void TestPoolImage::noSplitWaitsInTheCaller() {
    QFETCH(int, effect);
    const QSize size(640, 480);
    QImage picture = Noise(size, QImage::Format_ARGB32_Premultiplied);
    QPixmap under = QPixmap::fromImage(Noise(size, QImage::Format_RGB32));
    VDynamicImage engine;
    engine.set_alpha(0.5);
    // The count is reset after the test pictures are made, because Qt's own conversions there may
    // wait too. Everything from here to the final check belongs to the engine.
    SemaphoreWaits::count = 0;
    engine.set_last_time_pixmap(under);
    const int n = engine.Init(picture, VDynamicImage::VEffect(effect), QSize());
    // With n above 4 the indices below all lie strictly between the first and last frame: n = 5
    // gives 1, 1, 1, 3 and 4, and n = 20 gives 1, 5, 9, 11 and 19.
    QVERIFY(n > 4);
    for (int i : {1, n / 4, n / 2 - 1, n / 2 + 1, n - 1})
        QVERIFY(!engine.GetFrame(i).isNull());
    QCOMPARE(SemaphoreWaits::count, 0);
}

// QPixmap needs a GUI application object, which QTEST_MAIN creates before the tests run when Qt
// Gui is linked.
QTEST_MAIN(TestPoolImage)
#include "tst_poolimage.moc"

// The frame-buffer mirror of a simulated card on a window as large as the
// player's before any program is loaded (640 x 480): the GUI thread copies
// it without waiting for Qt's thread pool, and fb0 gets the picture that
// turning and converting the whole window at once gives, at every depth.
#include "fbmirror.h"

#include "vl/card/framesink.h"

#include <QDir>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>
#include <QTransform>
#include <QWidget>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// fb0 in memory, turned as on a card: xres pixels a line, a line per
// screen column.
class MemorySink : public Vl::Card::VFrameSink {
public:
    explicit MemorySink(int bits) {
        geometry_.xres = 1024;
        geometry_.yres = 768;
        geometry_.bits_per_pixel = bits;
        geometry_.line_length = geometry_.xres * bits / 8;
        bytes_.assign(geometry_.MapLength(), 0);
    }
    bool TakesCopies() const override { return true; }
    bool Open(std::string*) override { return true; }
    bool IsOpen() const override { return true; }
    const Vl::Card::FbGeometry& geometry() const override { return geometry_; }
    uint8_t* Line(int y) override { return bytes_.data() + size_t(y) * size_t(geometry_.line_length); }

private:
    Vl::Card::FbGeometry geometry_;
    std::vector<uint8_t> bytes_;
};

// A window with something of every kind on it: opaque colours, a
// half-transparent band and a gradient.
class Pattern : public QWidget {
public:
    // Frameless, as the player's window: its place is the screen's.
    Pattern() : QWidget(nullptr, Qt::FramelessWindowHint) { setGeometry(128, 0, 640, 480); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(20, 40, 60));
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, Qt::red);
        g.setColorAt(1, Qt::blue);
        p.fillRect(QRect(0, 0, width() / 2, height()), g);
        p.fillRect(QRect(width() / 4, height() / 3, width() / 2, 40), QColor(255, 255, 0, 128));
    }
};

}  // namespace

class TestVFbMirror : public QObject {
    Q_OBJECT
private slots:
    void largeWindowCopiedByTheGuiThreadAlone();
    void pictureAsTheWholeWindowTurned_data();
    void pictureAsTheWholeWindowTurned();
};

// Every thread of Qt's pool is kept busy while the window is copied: a copy
// that handed work to the pool would wait for them. Whatever ran before in
// this process (threads the pool made already), the copy must not wait.
void TestVFbMirror::largeWindowCopiedByTheGuiThreadAlone() {
    Pattern window;
    window.show();
    MemorySink sink(32);
    Vl::VFbMirror mirror(&window, &sink, 100000);

    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    QSemaphore started;
    QSemaphore go;
    for (int i = 0; i < threads; ++i)
        pool->start([&started, &go] {
            started.release();
            go.acquire();
        });
    QVERIFY(started.tryAcquire(threads, 10000));
    // Lets the pool go once the copy is done, or after a time the copy
    // could only take by waiting for the pool.
    QSemaphore copied;
    std::atomic_bool waited{false};
    std::thread release([&] {
        waited = !copied.tryAcquire(1, 5000);
        go.release(threads);
    });
    const bool mirrored = mirror.Mirror();
    copied.release();
    release.join();
    pool->waitForDone();
    QVERIFY(mirrored);
    QCOMPARE(mirror.frames(), 1);
    QVERIFY2(!waited, "the copy waited for Qt's thread pool");
}

void TestVFbMirror::pictureAsTheWholeWindowTurned_data() {
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("format");
    QTest::newRow("32 bits") << 32 << int(QImage::Format_ARGB32);
    QTest::newRow("24 bits") << 24 << int(QImage::Format_BGR888);
    QTest::newRow("16 bits") << 16 << int(QImage::Format_RGB16);
}

void TestVFbMirror::pictureAsTheWholeWindowTurned() {
    QFETCH(int, bits);
    QFETCH(int, format);
    Pattern window;
    window.show();
    MemorySink sink(bits);
    Vl::VFbMirror mirror(&window, &sink, 100000);
    QVERIFY(mirror.Mirror());

    QImage canvas(window.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        p.drawImage(0, 0, window.grab().toImage());
    }
    const QImage expected =
        canvas.transformed(QTransform().rotate(90)).convertToFormat(QImage::Format(format));
    // The window's column x is fb0's line 128 + x; its row y is pixel
    // xres - 1 - y of that line, so the turned picture starts at xres - 480.
    const int bytes = bits / 8;
    const int left = sink.geometry().xres - window.height();
    for (int x = 0; x < window.width(); ++x) {
        const uchar* want = expected.constScanLine(x);
        const uchar* got = sink.Line(128 + x) + size_t(left) * size_t(bytes);
        if (std::memcmp(want, got, size_t(window.height() * bytes)) != 0)
            QFAIL(qPrintable(QStringLiteral("column %1 differs").arg(x)));
    }
}

QTEST_MAIN(TestVFbMirror)
#include "tst_vfbmirror.moc"

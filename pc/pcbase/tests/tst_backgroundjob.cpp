// Slow work beside the window: the window's thread never waits for it, and
// its progress box comes up only for work that takes a while.
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <atomic>

#include "stallmeter.h"
#include "vappconfig.h"
#include "vbackgroundjob.h"
#include "vofficeconverter.h"
#include "vpoolimage.h"

using Vl::VBackgroundJob;

class TestBackgroundJob : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void windowNeverWaitsForAJob();
    void progressOnlyForSlowWork();

private:
    QTemporaryDir dir_;
};

void TestBackgroundJob::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("VL_APP_DIR", dir_.path().toUtf8());
    qputenv("VL_SETTINGS_FILE", dir_.filePath(QStringLiteral("test.ini")).toUtf8());
}

// A one-core PC: Qt's pool has a single thread. The preview's frames, drawn
// while a job waits three seconds for a program, are drawn at once.
void TestBackgroundJob::windowNeverWaitsForAJob() {
    QThreadPool* global = QThreadPool::globalInstance();
    const int threads = global->maxThreadCount();
    global->setMaxThreadCount(1);
    QImage photo(1920, 1080, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    // Frames drawn while the job waits for its program: a frame that
    // waited for the pool's one thread would come only after it.
    std::atomic_bool waiting{false};
    int frames = 0;
    QTimer frame;
    frame.setInterval(40);
    connect(&frame, &QTimer::timeout, this, [&] {
        if (Vl::SmoothScaled(photo, QSize(960, 540)).size() == QSize(960, 540) && waiting)
            ++frames;
    });
    VlTest::StallMeter meter;
    meter.Start();
    frame.start();
    VBackgroundJob::Run(nullptr, QString(), [&waiting](const VBackgroundJob::CancelFlag& cancel) {
        Vl::VGroupProcess program;
        program.start(QStringLiteral("sleep"), {QStringLiteral("3")});
        waiting = true;
        if (program.waitForStarted())
            VBackgroundJob::WaitForProcess(&program, 10000, &cancel);
        waiting = false;
    });
    frame.stop();
    meter.Settle();
    global->setMaxThreadCount(threads);
    QVERIFY2(frames >= 5, qPrintable(QStringLiteral("%1 frames drawn while the job waited").arg(frames)));
}

// A real office conversion takes seconds: its box comes up once half a
// second has gone, not before.
void TestBackgroundJob::progressOnlyForSlowWork() {
    if (Vl::VOfficeConverter().Resolved().isEmpty())
        QSKIP("the office suite is not installed");
    QMainWindow window;
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString sheet = dir_.filePath(QStringLiteral("sheet.csv"));
    QFile file(sheet);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("a,b\n1,2\n");
    file.close();

    QElapsedTimer clock;
    qint64 shown_at = -1;
    bool shown_during_work = false;
    QTimer look;
    look.setInterval(10);
    connect(&look, &QTimer::timeout, this, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<QProgressDialog*>(top) && top->isVisible() && shown_at < 0) {
                shown_at = clock.elapsed();
                shown_during_work = VBackgroundJob::Running();
            }
    });
    Vl::VOfficeConverter::Result result;
    clock.start();
    look.start();
    VBackgroundJob::Run(&window, QStringLiteral("Converting..."),
                        [&](const VBackgroundJob::CancelFlag& cancel) {
                            result = Vl::VOfficeConverter().Convert(
                                sheet, QStringLiteral("pdf"), dir_.filePath(QStringLiteral("out")), &cancel);
                        });
    const qint64 took = clock.elapsed();
    look.stop();
    QCOMPARE(result.status, Vl::VOfficeConverter::Status::Converted);
    QVERIFY2(took > 1000, qPrintable(QString::number(took)));
    qInfo("the progress came up after %lld ms", shown_at);
    QVERIFY2(shown_at >= 450, qPrintable(QStringLiteral("shown at %1 ms").arg(shown_at)));
    QVERIFY2(shown_during_work, "the progress came up after the work");
}

QTEST_MAIN(TestBackgroundJob)
#include "tst_backgroundjob.moc"

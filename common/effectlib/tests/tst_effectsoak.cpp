// Random effects, sizes, indices and opacities: nothing may crash, read out
// of bounds or take unbounded time. The suite runs a short form; for a long
// run set VL_EFFECT_SOAK_RUNS and VL_EFFECT_SOAK_SIZE (largest side, at
// most 2048) in a sanitizer build. VL_EFFECT_SOAK_SEED repeats a run.
#include "vdynamicimage.h"

#include <QRandomGenerator>
#include <QtTest>

using Vl::VDynamicImage;

class TestEffectSoak : public QObject {
    Q_OBJECT

private slots:
    void randomRuns() {
        const int runs = qEnvironmentVariableIsSet("VL_EFFECT_SOAK_RUNS")
                             ? qEnvironmentVariableIntValue("VL_EFFECT_SOAK_RUNS")
                             : 150;
        const int largest = qBound(1,
                                   qEnvironmentVariableIsSet("VL_EFFECT_SOAK_SIZE")
                                       ? qEnvironmentVariableIntValue("VL_EFFECT_SOAK_SIZE")
                                       : 160,
                                   2048);
        const quint32 seed = qEnvironmentVariableIsSet("VL_EFFECT_SOAK_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("VL_EFFECT_SOAK_SEED"))
                                 : QRandomGenerator::global()->generate();
        qInfo("seed %u, %d runs, sides up to %d", seed, runs, largest);
        QRandomGenerator random(seed);
        // Zero and one-sided zero sizes come up often on purpose.
        auto side = [&] {
            const int pick = random.bounded(8);
            return pick == 0 ? 0 : pick == 1 ? 1 : int(random.bounded(largest + 1));
        };
        QElapsedTimer total;
        total.start();
        qint64 slowest = 0;
        for (int run = 0; run < runs; ++run) {
            VDynamicImage engine;
            engine.set_alpha(VDynamicImage::Alpha(random.generateDouble()));
            QImage picture(side(), side(), QImage::Format_RGB32);
            picture.fill(QColor::fromRgb(random.generate()));
            const int effect = random.bounded(-5, 61);
            const QSize size(random.bounded(4) == 0 ? side() : 0, random.bounded(4) == 0 ? side() : 0);
            int n = engine.Init(picture, VDynamicImage::VEffect(effect), size);
            QVERIFY(n >= 1);
            if (random.bounded(3) == 0) {
                QPixmap under(side(), side());
                under.fill(Qt::blue);
                engine.set_last_time_pixmap(under);
            }
            if (random.bounded(3) == 0)
                n = engine.set_effect(VDynamicImage::VEffect(random.bounded(-5, 61)), size);
            // The ends and a few indices in between; every index of a large
            // picture would take far too long.
            QList<int> indices = {-10, -1, 0, n / 2, n, n + 1, n + 10};
            for (int k = 0; k < 3; ++k)
                indices << random.bounded(-10, n + 11);
            for (int i : indices) {
                QElapsedTimer one;
                one.start();
                const QPixmap& frame = engine.GetFrame(i);
                slowest = qMax(slowest, one.elapsed());
                const QSize want = size.width() > 0 || size.height() > 0 ? size : picture.size();
                if (!want.isEmpty())
                    QCOMPARE(frame.size(), want);
            }
        }
        qInfo("%d runs in %lld ms, slowest frame %lld ms", runs, total.elapsed(), slowest);
    }
};

QTEST_MAIN(TestEffectSoak)
#include "tst_effectsoak.moc"

// Cost of one effect frame against the card's 33 ms step and against the
// least any frame costs, one full-frame drawImage.
//
//   effectbench [Google Benchmark options]   time per frame, then a table of
//                                            ratios per effect and size
//   effectbench --callgrind WxH FRAMES       run under
//       valgrind --tool=callgrind --instr-atstart=no effectbench --callgrind 512x128 40
//     renders FRAMES frames spread over every effect and dumps one callgrind
//     profile per effect ("effect N"), so instructions per frame are the
//     dump's total divided by FRAMES.
#include "vdynamicimage.h"

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <QGuiApplication>
#include <QMap>
#include <QPainter>

#include <cstdio>

using Vl::VDynamicImage;

namespace {

const QList<QSize> kSizes = {{128, 64}, {512, 128}, {1024, 512}, {1920, 1080}};
constexpr double kBudgetMs = 33;

QImage Picture(QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient ramp(0, 0, size.width(), size.height());
    ramp.setColorAt(0, Qt::blue);
    ramp.setColorAt(1, Qt::yellow);
    p.fillRect(image.rect(), ramp);
    p.setBrush(Qt::darkGreen);
    p.drawEllipse(
        image.rect().adjusted(size.width() / 4, size.height() / 4, -size.width() / 4, -size.height() / 4));
    return image;
}

// Strips run in a frame of the picture's size, as an area would hold them.
QSize FrameSize(int effect, QSize picture) { return effect >= 43 ? picture : QSize(); }

// Frame indices spread over the whole effect, so one figure stands for
// the effect as the viewer sees it.
int IndexAt(int k, int n) { return int((k * 7919LL) % (n + 1)); }

void BM_Frame(benchmark::State& state) {
    const int effect = int(state.range(0));
    const QSize size(int(state.range(1)), int(state.range(2)));
    VDynamicImage engine;
    engine.set_alpha(1);
    QImage picture = Picture(size);
    const int n = engine.Init(picture, VDynamicImage::VEffect(effect), FrameSize(effect, size));
    int k = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.GetFrame(IndexAt(k++, n)).cacheKey());
}

void BM_DrawImage(benchmark::State& state) {
    const QSize size(int(state.range(1)), int(state.range(2)));
    const QImage picture = Picture(size);
    QPixmap frame(size);
    frame.fill(Qt::transparent);
    for (auto _ : state) {
        QPainter p(&frame);
        p.drawImage(0, 0, picture);
    }
}

void Register() {
    for (const QSize& s : kSizes) {
        benchmark::RegisterBenchmark("drawImage", BM_DrawImage)
            ->Args({0, s.width(), s.height()})
            ->Unit(benchmark::kMillisecond);
        for (int effect = 1; effect <= 45; ++effect)
            benchmark::RegisterBenchmark("frame", BM_Frame)
                ->Args({effect, s.width(), s.height()})
                ->Unit(benchmark::kMillisecond);
    }
}

// Keeps every run's time per iteration for the table at the end.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            const QString name = QString::fromStdString(run.benchmark_name());
            // Processor time: other work on the machine leaves it alone.
            ms[name] = run.GetAdjustedCPUTime();  // in the run's unit, ms
        }
    }
    QMap<QString, double> ms;
};

void PrintTable(const Collector& c) {
    std::printf("\nms per frame / 33 ms budget / times one full-frame drawImage\n");
    std::printf("effect");
    for (const QSize& s : kSizes)
        std::printf(" | %9dx%-4d", s.width(), s.height());
    std::printf("\n");
    auto key = [](const char* what, int effect, QSize s) {
        return QStringLiteral("%1/%2/%3/%4")
            .arg(QLatin1String(what))
            .arg(effect)
            .arg(s.width())
            .arg(s.height());
    };
    for (int effect = 1; effect <= 45; ++effect) {
        std::printf("%6d", effect);
        for (const QSize& s : kSizes) {
            const double frame = c.ms.value(key("frame", effect, s), -1);
            const double floor = c.ms.value(key("drawImage", 0, s), -1);
            if (frame < 0 || floor <= 0)
                std::printf(" | %14s", "-");
            else
                std::printf(" | %5.2f %4.2f %5.1f%s", frame, frame / kBudgetMs, frame / floor,
                            frame > kBudgetMs ? "!" : " ");
        }
        std::printf("\n");
    }
    std::printf("('!': over the 33 ms step)\n");
}

int Callgrind(const QString& size_text, int frames) {
    const QStringList wh = size_text.split(QLatin1Char('x'));
    const QSize size(wh.value(0).toInt(), wh.value(1).toInt());
    QImage picture = Picture(size);
    for (int effect = 1; effect <= 45; ++effect) {
        VDynamicImage engine;
        engine.set_alpha(1);
        const int n = engine.Init(picture, VDynamicImage::VEffect(effect), FrameSize(effect, size));
        engine.GetFrame(0);  // first-use costs stay out of the count
        CALLGRIND_ZERO_STATS;
        CALLGRIND_START_INSTRUMENTATION;
        for (int k = 0; k < frames; ++k)
            engine.GetFrame(IndexAt(k, n));
        CALLGRIND_STOP_INSTRUMENTATION;
        CALLGRIND_DUMP_STATS_AT(qPrintable(QStringLiteral("effect %1").arg(effect)));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc >= 4 && QByteArray(argv[1]) == "--callgrind")
        return Callgrind(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    benchmark::Initialize(&argc, argv);
    Register();
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    PrintTable(collector);
    return 0;
}

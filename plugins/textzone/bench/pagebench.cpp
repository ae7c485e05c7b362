// Pages per second of a text area's generation for the card: the area's
// document file read, laid out, cut into pages and each page written as a
// PNG, as a send or a USB export makes them.
//
//   pagebench [Google Benchmark options]
//   pagebench --pages KB [DIR]  one generation of a KB-kilobyte text, for a
//                               profiler (perf record -g pagebench --pages
//                               210); DIR keeps the pages, to compare the
//                               pictures of two builds
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "sampleareas.h"
#include "vlist.h"
#include "vnode.h"
#include "vnodesubtitle.h"
#include "vl/file/vwholefile.h"

namespace {

// Two lines of 12-pixel text a page: some 3,600 pages for 210 KB.
constexpr int kWidth = 192;
constexpr int kHeight = 32;

struct Fixture {
    explicit Fixture(int kb) {
        qputenv("VL_APP_DIR", QFile::encodeName(app.path() + QLatin1Char('/')));
        area.reset(plugin.Create());
        area->SetAttribute(QStringLiteral("Width"), kWidth);
        area->SetAttribute(QStringLiteral("Height"), kHeight);
        area->SetAttribute(QStringLiteral("DisplayEffects"), 4);
        QFile file(area->GetAttribute(QStringLiteral("FileName")));
        if (file.open(QIODevice::WriteOnly))
            file.write(VlTest::LongTextDocument(kb));
    }
    // Pages made into a fresh send folder (or into keep), unsynced as a
    // send's are.
    int Generate(const QString& keep = QString()) {
        QTemporaryDir out(app.path() + QStringLiteral("/send-XXXXXX"));
        const QString folder = keep.isEmpty() ? out.path() : keep;
        const Vl::VWholeFile::ScratchFolder scratch(folder);
        plugin.Generator(area.get(), folder + QLatin1Char('/'), nullptr);
        return area->GetList(QStringLiteral("EffectsList"))->items()->size();
    }

    QTemporaryDir app;
    Vl::VNodeSubtitle::VNodeSubtitle plugin;
    std::unique_ptr<Vl::VNode> area;
};

void BM_PageMode(benchmark::State& state) {
    Fixture fixture(int(state.range(0)));
    int pages = 0;
    for (auto _ : state)
        pages += fixture.Generate();
    state.counters["pages/s"] = benchmark::Counter(pages, benchmark::Counter::kIsRate);
    state.counters["pages"] = double(pages) / double(state.iterations());
}
BENCHMARK(BM_PageMode)->Arg(7)->Arg(70)->Arg(210)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR"))
        qputenv("QT_QPA_FONTDIR", "/usr/share/fonts/truetype/wqy");
    QApplication app(argc, argv);
    if ((argc == 3 || argc == 4) && QByteArray(argv[1]) == "--pages") {
        Fixture fixture(QByteArray(argv[2]).toInt());
        std::printf("%d pages\n", fixture.Generate(argc == 4 ? QFile::decodeName(argv[3]) : QString()));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

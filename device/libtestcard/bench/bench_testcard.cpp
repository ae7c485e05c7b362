// What the screen test costs on a 1024 x 768 x 32 file fb0: a full-screen
// fill through the pixel functions and one grid redraw, next to memset and
// memcpy of a frame. The display tick is 33 ms; the time column says how much
// of it each one takes.
#include <benchmark/benchmark.h>

#include "vl/card/cardroot.h"
#include "vl/card/framebuffer.h"
#include "vl/testcard/psplash-fb.h"
#include "vl/testcard/vtestcard.h"
#include "vl/time/vclock.h"
#include "vl/wire/screentest.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The geometry given to the fb0 file and the byte counts below both come from these, so a frame is
// 1024 * 768 * 4 = 3145728 bytes (3 MiB). The raw memset and memcpy write kFrame bytes straight
// from the mapping's base, so the file must never be made smaller than that.
constexpr int kWidth = 1024, kHeight = 768;
constexpr size_t kFrame = size_t(kWidth) * kHeight * 4;

struct Card {
    Card() {
        char dir[] = "/tmp/bench_testcard-XXXXXX";
        // mkdtemp writes the final name over the X's, which is why dir is a writable array and not
        // a pointer to a literal.
        if (!mkdtemp(dir))
            std::abort();
        root = dir;
        // The root has to be set before anything opens "/dev/fb0", because that card path is
        // resolved under it.
        Vl::Card::VCardRoot::SetRoot(root);
        Vl::Card::MakePath(root + "/dev");
        Vl::Card::FbGeometry geo;
        geo.xres = kWidth;
        geo.yres = kHeight;
        geo.bits_per_pixel = 32;
        geo.line_length = kWidth * 4;
        if (!Vl::Card::FbCreateFile(root + "/dev/fb0", geo))
            std::abort();
    }
    ~Card() {
        // std::remove takes a directory only when it is empty, so the files go first, then dev,
        // then the root.
        std::remove((root + "/dev/fb0").c_str());
        std::remove((root + "/dev/fb0.geometry").c_str());
        std::remove((root + "/dev").c_str());
        std::remove(root.c_str());
    }
    std::string root;
};

Card& TheCard() {
    // Built on the first call and shared by everything that runs after it; the destructor clears
    // the directory at normal exit.
    static Card card;
    return card;
}

void BM_FillScreen(benchmark::State& state) {
    TheCard();
    PSplashFB* fb = psplash_fb_new(270, "/dev/fb0");
    uint8_t level = 0;
    for (auto _ : state) {
        // At 270 degrees width and height are swapped (768 x 1024), yet the rectangle still covers
        // every pixel. The level changes on each pass and wraps from 255 to 0.
        psplash_fb_draw_rect(fb, 0, 0, fb->width, fb->height, level, 0, 0);
        ++level;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrame));
    psplash_fb_destroy(fb);
}
BENCHMARK(BM_FillScreen)->Unit(benchmark::kMillisecond);

void BM_MemsetFrame(benchmark::State& state) {
    TheCard();
    PSplashFB* fb = psplash_fb_new(270, "/dev/fb0");
    uint8_t level = 0;
    for (auto _ : state) {
        std::memset(fb->base, level++, kFrame);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrame));
    psplash_fb_destroy(fb);
}
BENCHMARK(BM_MemsetFrame)->Unit(benchmark::kMillisecond);

void BM_GridRedraw(benchmark::State& state) {
    TheCard();
    // Declared before the engine, which keeps a pointer to it, so it is destroyed after it.
    // Nothing advances this clock, so time stands still for the whole run.
    Vl::VManualClock clock;
    Vl::Card::VTestcard::Options options;
    options.clock = &clock;
    options.listen = false;
    Vl::Card::VTestcard engine(options);
    Vl::Wire::ScreenTestBlock grid;
    grid.type = Vl::Wire::kGridTest;
    grid.red = grid.green = grid.blue = 255;
    grid.color_mode = 3;
    grid.space = 16;
    grid.time = 1;
    grid.flags = 0x1E;
    const std::vector<uint8_t> bytes = grid.Encode();
    // Handing over the block takes the screen and sets up the grid outside the timed loop, so only
    // the ticks are measured.
    engine.RecvPcData(QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())));
    for (auto _ : state) {
        engine.Tick();  // period 1: one redraw a tick
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrame));
}
BENCHMARK(BM_GridRedraw)->Unit(benchmark::kMillisecond);

void BM_MemcpyFrame(benchmark::State& state) {
    TheCard();
    PSplashFB* fb = psplash_fb_new(270, "/dev/fb0");
    std::vector<uint8_t> source(kFrame, 0x5A);
    for (auto _ : state) {
        std::memcpy(fb->base, source.data(), kFrame);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFrame));
    psplash_fb_destroy(fb);
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);

long RssKiB() {
    // The first two fields of statm are total and resident size in pages. With 4096-byte pages the
    // factor is 4, so 1000 resident pages give 4000 KiB; a failed open or parse gives 0.
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Resident memory before a test takes the screen, once it has it, and after
// its first grid (the pattern store is 24 frames).
void ReportRss() {
    TheCard();
    Vl::VManualClock clock;
    Vl::Card::VTestcard::Options options;
    options.clock = &clock;
    options.listen = false;
    Vl::Card::VTestcard engine(options);
    const long idle = RssKiB();
    // A plain block first takes the screen without a grid, so the last two figures differ by what
    // the grid adds. The 24 frames come to 72 MiB, but only pages already touched count as
    // resident.
    Vl::Wire::ScreenTestBlock solid;
    solid.type = Vl::Wire::kGrayTest;
    std::vector<uint8_t> bytes = solid.Encode();
    engine.RecvPcData(QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())));
    const long entered = RssKiB();
    Vl::Wire::ScreenTestBlock grid;
    grid.type = Vl::Wire::kGridTest;
    grid.color_mode = 3;
    grid.space = 16;
    grid.time = 1;
    grid.flags = 0x1E;
    bytes = grid.Encode();
    engine.RecvPcData(QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())));
    std::fprintf(stderr, "RSS KiB: idle %ld, test entered %ld, after the first grid %ld\n", idle, entered,
                 RssKiB());
}

}  // namespace

int main(int argc, char** argv) {
    // Runs before the benchmarks so that memory they use cannot raise the idle figure.
    ReportRss();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

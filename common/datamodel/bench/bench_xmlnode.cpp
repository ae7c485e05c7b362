// Reading and writing a screen file of 100 programs with 5 areas each,
// against a bare XML token loop over the same bytes.
#include <benchmark/benchmark.h>

#include <QXmlStreamReader>

#include <memory>

#include "vlist.h"
#include "vnode.h"
#include "vxmldataaccess.h"

namespace {

// Builds the same tree on every call and returns it without a parent, so the caller must delete
// it. One screen holds 100 programs and 500 areas, 601 nodes in all, and the areas carry 1500 list
// items between them.
Vl::VNode* MakeScreen() {
    Vl::VNode* screen = new Vl::VNode(Vl::EN_Screen, 0);
    screen->SetAttribute(QStringLiteral("width"), 256);
    screen->SetAttribute(QStringLiteral("height"), 128);
    screen->SetAttribute(QStringLiteral("DeviceModel"), QStringLiteral("Z6"));
    screen->SetAttribute(QStringLiteral("TimeZone"), 28800);
    for (int i = 1; i <= 4; ++i) {
        screen->SetAttribute(QStringLiteral("ts_en_%1").arg(i), 0);
        screen->SetAttribute(QStringLiteral("ts_on_%1").arg(i), QStringLiteral("08:00:00"));
        screen->SetAttribute(QStringLiteral("ts_off_%1").arg(i), QStringLiteral("20:00:00"));
    }
    // One type for each area of a program. The area loop indexes this array up to 4, so its bound
    // and the number of entries must change together.
    static const int kAreaTypes[] = {0, 1, 2, 3, 8};
    for (int p = 0; p < 100; ++p) {
        Vl::VNode* program = new Vl::VNode(Vl::EN_Program, 0);
        screen->AddChild(program);
        program->SetAttribute(QStringLiteral("name"), QStringLiteral("Program %1").arg(p));
        program->SetAttribute(QStringLiteral("play_model"), 1);
        program->SetAttribute(QStringLiteral("play_time"), QStringLiteral("00:00:30"));
        program->SetAttribute(QStringLiteral("PlayCount"), 1);
        program->SetAttribute(QStringLiteral("DateMode"), QStringLiteral("unlimit"));
        for (int m = 0; m < 12; ++m)
            program->SetAttribute(QStringLiteral("M%1").arg(m), QString(31, QLatin1Char('1')));
        for (int a = 0; a < 5; ++a) {
            Vl::VNode* area = new Vl::VNode(Vl::EN_Area, kAreaTypes[a]);
            program->AddChild(area);
            area->SetAttribute(QStringLiteral("x"), a * 20);
            area->SetAttribute(QStringLiteral("y"), 0);
            area->SetAttribute(QStringLiteral("width"), 64);
            area->SetAttribute(QStringLiteral("height"), 32);
            // The value itself contains markup characters, so it has to be escaped on writing and
            // unescaped on reading, which plain values do not exercise.
            area->SetAttribute(QStringLiteral("text"), QStringLiteral("<p>Welcome &amp; enjoy</p>"));
            Vl::VList* list = new Vl::VList(QStringLiteral("EffectsList"));
            for (int i = 0; i < 3; ++i) {
                // The list keeps ownership of the item; the pointer is only borrowed to fill it in
                // place.
                Vl::VList::Item* item = list->AddItem();
                item->insert(QStringLiteral("FileName"),
                             QStringLiteral("p%1_a%2_%3.png").arg(p).arg(a).arg(i));
                item->insert(QStringLiteral("DisplayEffects"), QString::number(i + 2));
                item->insert(QStringLiteral("ClearEffects"), QStringLiteral("41"));
                item->insert(QStringLiteral("Time"), QStringLiteral("5"));
            }
            // Must follow the AddItem calls: on a list that is still empty, set_index would store
            // -1 instead of 0.
            list->set_index(0);
            // The area owns the list from here on, so deleting the screen frees it too.
            area->SetList(QStringLiteral("EffectsList"), list);
        }
    }
    return screen;
}

// Writes the document once, on the first call, and keeps it until the program ends. Both read
// benchmarks call this before their timed loop, so building and writing the tree is not measured.
const QByteArray& ScreenBytes() {
    static const QByteArray bytes = [] {
        std::unique_ptr<Vl::VNode> screen(MakeScreen());
        QByteArray data;
        Vl::VXmlDataAccess().WriteNode(screen.get(), data);
        return data;
    }();
    return bytes;
}

// The baseline for BM_ReadScreen: the same bytes are tokenised but no node is built, so the gap
// between the two is the cost of everything beyond tokenising.
void BM_TokenLoop(benchmark::State& state) {
    const QByteArray& bytes = ScreenBytes();
    for (auto _ : state) {
        QXmlStreamReader reader(bytes);
        int tokens = 0;
        while (!reader.atEnd()) {
            reader.readNext();
            ++tokens;
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void BM_ReadScreen(benchmark::State& state) {
    // ReadNode takes a non-const reference, so it gets a copy and not the shared bytes.
    QByteArray bytes = ScreenBytes();
    for (auto _ : state) {
        Vl::VXmlDataAccess access;
        // With a null parent the tree belongs to the caller. It is deleted at the end of each
        // pass, so the timing includes tearing it down.
        std::unique_ptr<Vl::VNode> root(access.ReadNode(bytes, nullptr));
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void BM_WriteScreen(benchmark::State& state) {
    std::unique_ptr<Vl::VNode> screen(MakeScreen());
    // Keeps the length of the last document written; the tree does not change between passes, so
    // it stands for each of them.
    int64_t size = 0;
    for (auto _ : state) {
        QByteArray data;
        Vl::VXmlDataAccess().WriteNode(screen.get(), data);
        size = data.size();
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}

}  // namespace

BENCHMARK(BM_TokenLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteScreen)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

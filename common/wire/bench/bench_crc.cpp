// The relay's running CRC over one 8192-byte block: by table and bit by bit.
#include <benchmark/benchmark.h>

#include <vector>

#include "vl/wire/relay.h"

namespace {

// The same bytes on each call, so both benchmarks work on equal input. The cast keeps the low
// eight bits: i = 2 gives 262, stored as 6. The shifted term keeps the pattern from repeating
// every 256 bytes.
std::vector<uint8_t> Block() {
    std::vector<uint8_t> b(8192);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t(i * 131 + (i >> 7));
    return b;
}

void BM_CrcTable(benchmark::State& state) {
    const std::vector<uint8_t> b = Block();
    for (auto _ : state)
        benchmark::DoNotOptimize(Vl::Wire::Crc32Mpeg2(0xFFFFFFFFu, b.data(), b.size()));
    // Lets the report show throughput in bytes per second, comparable between the two benchmarks.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_CrcTable);

void BM_CrcBitwise(benchmark::State& state) {
    const std::vector<uint8_t> b = Block();
    for (auto _ : state)
        benchmark::DoNotOptimize(Vl::Wire::Crc32Mpeg2Bitwise(0xFFFFFFFFu, b.data(), b.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_CrcBitwise);

}  // namespace

BENCHMARK_MAIN();

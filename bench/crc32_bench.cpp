/*
 * Times the project's CCrc32::Compute against zlib's crc32_z over the same patterned buffer, once
 * at 4096 bytes and once at 1 MiB, each reporting throughput as iterations times the argument's
 * bytes.
 */
#include "kvo/crc32.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

namespace {
std::vector<uint8_t> makeBuffer(size_t n)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 31 + 7);
    return b;
}

void BM_SystemCrc32(benchmark::State& state)
{
    auto buf = makeBuffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CCrc32::Compute(buf.data(), static_cast<std::ptrdiff_t>(buf.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_ZlibCrc32(benchmark::State& state)
{
    auto buf = makeBuffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_z(0, buf.data() + 4, buf.size() - 4));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
}

BENCHMARK(BM_SystemCrc32)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_ZlibCrc32)->Arg(4096)->Arg(1 << 20);

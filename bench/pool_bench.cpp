// The activated memory pool against the system allocator, for vectors of the
// element sizes the contour code uses. Each iteration builds and drops the
// same set of vectors once with each allocator (alternating which goes
// first); the counter "sys/pool" is the system time divided by the pool time
// (above 1: the pool is faster), averaged over the threads.
#include "foundation/memory/ClassPageThreadPool.h"
#include "foundation/memory/PoolAllocator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <vector>

namespace {

template <size_t Bytes>
struct Element {
    double v[Bytes / 8];
};

constexpr size_t kVectorsPerRound = 64;

template <class Vector>
double buildAndDrop(size_t count) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<Vector> held;
    held.reserve(kVectorsPerRound);
    for (size_t k = 0; k < kVectorsPerRound; ++k) {
        Vector v;
        for (size_t i = 0; i < count; ++i) v.emplace_back();
        benchmark::DoNotOptimize(v.data());
        held.push_back(std::move(v));
    }
    held.clear();
    benchmark::ClobberMemory();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

void startPool(const benchmark::State&) { ClassPageThreadPool::init(); }
void stopPool(const benchmark::State&) { ClassPageThreadPool::release(); }

// range(0): elements per vector.
template <size_t Bytes>
void PoolVsSystem(benchmark::State& state) {
    using Elem = Element<Bytes>;
    const size_t count = static_cast<size_t>(state.range(0));
    double systemNs = 0;
    double poolNs = 0;
    bool poolFirst = false;
    for (auto _ : state) {
        if (poolFirst) poolNs += buildAndDrop<PoolVector<Elem>>(count);
        systemNs += buildAndDrop<std::vector<Elem>>(count);
        if (!poolFirst) poolNs += buildAndDrop<PoolVector<Elem>>(count);
        poolFirst = !poolFirst;
    }
    if (!ClassPageThreadPool::isActive()) state.SkipWithError("the pool could not be activated");
    const double rounds = static_cast<double>(state.iterations());
    state.counters["sys_ns"] = benchmark::Counter(systemNs / rounds, benchmark::Counter::kAvgThreads);
    state.counters["pool_ns"] = benchmark::Counter(poolNs / rounds, benchmark::Counter::kAvgThreads);
    state.counters["sys/pool"] = benchmark::Counter(poolNs > 0 ? systemNs / poolNs : 0, benchmark::Counter::kAvgThreads);
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(count * Bytes), benchmark::Counter::kAvgThreads);
}

void configure(benchmark::internal::Benchmark* b) {
    b->Setup(startPool)->Teardown(stopPool)->ThreadRange(1, 16)->UseRealTime();
}

}  // namespace

// Point-sized elements in contour-length vectors.
BENCHMARK_TEMPLATE(PoolVsSystem, 8)->Arg(64)->Apply(configure);
BENCHMARK_TEMPLATE(PoolVsSystem, 16)->Arg(64)->Apply(configure);
BENCHMARK_TEMPLATE(PoolVsSystem, 24)->Arg(64)->Apply(configure);
BENCHMARK_TEMPLATE(PoolVsSystem, 32)->Arg(64)->Apply(configure);
BENCHMARK_TEMPLATE(PoolVsSystem, 48)->Arg(64)->Apply(configure);
// Vectors that end at a few KiB (4 KiB and 8 KiB).
BENCHMARK_TEMPLATE(PoolVsSystem, 8)->Arg(512)->Apply(configure);
BENCHMARK_TEMPLATE(PoolVsSystem, 32)->Arg(256)->Apply(configure);

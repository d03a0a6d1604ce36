// The batch tool's look for nan and infinite values after a step, beside the
// press it follows: after "Simula" the fill's own findings spare reading Pij
// again; after a step that does not fill Pij every value is read, on the
// model's threads. The table at the end gives each as a share of a press.
#include "bench/BenchArguments.h"
#include "bench/FastestTimesReporter.h"
#include "model/ModelOperations.h"
#include "model/NonFiniteCells.h"
#include "session/NonFiniteCheck.h"
#include "tests/support/SyntheticArea.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ombrive {

namespace {

constexpr std::int32_t sectors = 31;
std::vector<std::int32_t> sizes = {1000, 2000};

using Clock = std::chrono::steady_clock;

// The area of the size being measured, pressed once, so that every timed
// press is a later one; one at a time, for the memory.
ModelState& area(std::int32_t locations) {
    static std::unique_ptr<ModelState> made;
    static std::int32_t madeFor = -1;
    if (madeFor != locations) {
        made.reset();
        made = syntheticState(regionalCounts(locations, sectors), 2024);
        madeFor = locations;
        simulate(*made);
    }
    return *made;
}

template <typename Body> void timed(benchmark::State& state, Body body) {
    for (auto _ : state) {
        const auto start = Clock::now();
        body();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void pressSimula(benchmark::State& state, std::int32_t n) {
    ModelState& s = area(n);
    timed(state, [&] { simulate(s); });
}

void checkAfterSimula(benchmark::State& state, std::int32_t n) {
    ModelState& s = area(n);
    const StepEffect step{StepEffect::simulate, {}};
    timed(state, [&] { benchmark::DoNotOptimize(nonFiniteWarnings(s, step).size()); });
}

void readEveryValue(benchmark::State& state, std::int32_t n, int threads) {
    ModelState& s = area(n);
    setModelThreadCount(threads);
    timed(state, [&] { benchmark::DoNotOptimize(findNonFinitePij(s, false).count); });
    setModelThreadCount(0);
}

double fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

class ShareReporter : public FastestTimesReporter {
  public:
    void printShares() const {
        std::printf("\n%9s %12s %16s %22s %22s\n", "locations", "Simula s", "check/Simula",
                    "read all, 1 thread", "read all, threads");
        for (std::int32_t n : sizes) {
            const std::string size = "/" + std::to_string(n);
            const double press = find("Simula" + size);
            if (press <= 0.0)
                continue;
            std::printf("%9d %12.4f %15.2f%% %21.1f%% %21.1f%%\n", n, press,
                        100.0 * find("CheckAfterSimula" + size) / press,
                        100.0 * find("ReadEveryValue" + size + "/1") / press,
                        100.0 * find("ReadEveryValue" + size + "/all") / press);
        }
    }
};

} // namespace

} // namespace ombrive

using namespace ombrive;

// --locations N,M,...: the sizes (1000,2000 by default); --quick: one short
// repetition each.
int main(int argc, char** argv) {
    BenchOptions options(argc, argv, {}, {"--locations"});
    const bool quick = options.quick;
    sizes = options.list("--locations", sizes);
    auto add = [quick](const std::string& name, auto body) {
        benchmark::RegisterBenchmark(name.c_str(), body)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->MinTime(quick ? 0.001 : 0.3)
            ->Repetitions(quick ? 1 : 5)
            ->ComputeStatistics("min", fastest)
            ->ReportAggregatesOnly();
    };
    // Side by side for each size: the press and the looks after it.
    for (std::int32_t n : sizes) {
        const std::string size = "/" + std::to_string(n);
        add("Simula" + size, [n](benchmark::State& s) { pressSimula(s, n); });
        add("CheckAfterSimula" + size, [n](benchmark::State& s) { checkAfterSimula(s, n); });
        add("ReadEveryValue" + size + "/1", [n](benchmark::State& s) { readEveryValue(s, n, 1); });
        add("ReadEveryValue" + size + "/all",
            [n](benchmark::State& s) { readEveryValue(s, n, 0); });
    }
    if (!options.initializeBenchmark())
        return 1;
    ShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printShares();
    benchmark::Shutdown();
    return 0;
}

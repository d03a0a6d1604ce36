// The figures of a calibration report beside the two presses they cost:
// each repetition times one "Simula", one "Calib. Beta" and the report's
// figures on the same state, one after the other, so that all three meet the
// same load of the machine. The counter `ratio` is the fastest report over
// the fastest "Simula" plus the fastest "Calib. Beta" of the run.
//
//   ombrive_report_bench [--locations 1000,2000,8436] [--threads 0,1] [--quick]
//
// --threads: the counts to set (0: every thread of the machine); the table
// at the end puts them side by side. 8,436 locations need about 12 GB.
#include "bench/BenchArguments.h"
#include "model/FitDiagnostics.h"
#include "model/ModelOperations.h"
#include "tests/support/SyntheticArea.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ombrive {

namespace {

constexpr std::int32_t sectors = 31;
std::vector<std::int32_t> sizes = {1000, 2000};
std::vector<int> threadCounts = {0};

using Clock = std::chrono::steady_clock;

// What the three operations read and change, as it was before each of them.
struct Inputs {
    explicit Inputs(const ModelState& s)
        : E(s.E.rows(), s.E.cols(), 1), P(s.P.rows(), s.P.cols(), 1), W(s.W.rows(), s.W.cols(), 1),
          beta(s.beta) {
        E = s.E, P = s.P, W = s.W;
    }
    matrix E, P, W;
    float beta;
};

// The area of the size being measured; one at a time, for the memory.
ModelState& area(std::int32_t locations) {
    static std::unique_ptr<ModelState> made;
    static std::int32_t madeFor = -1;
    if (madeFor != locations) {
        made.reset();
        made = syntheticState(regionalCounts(locations, sectors), 2024);
        madeFor = locations;
    }
    return *made;
}

double timedAfterRestore(ModelState& s, const Inputs& in, const std::function<void()>& op) {
    s.E = in.E, s.P = in.P, s.W = in.W, s.beta = in.beta;
    const auto start = Clock::now();
    op();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Fastest {
    double simula = 1e300, beta = 1e300, report = 1e300;
};
std::map<std::pair<std::int32_t, int>, Fastest> fastestOf;

void reportBeside(benchmark::State& state, std::int32_t n, int threads) {
    setModelThreadCount(threads);
    ModelState& s = area(n);
    const Inputs in(s);
    // Pressed once, so that every timed press is a later one.
    timedAfterRestore(s, in, [&] { simulate(s); });
    Fastest& f = fastestOf[{n, threads}];
    for (auto _ : state) {
        f.simula = std::min(f.simula, timedAfterRestore(s, in, [&] { simulate(s); }));
        f.beta = std::min(
            f.beta, timedAfterRestore(s, in, [&] { benchmark::DoNotOptimize(calibrateBeta(s)); }));
        const double report = timedAfterRestore(
            s, in, [&] { benchmark::DoNotOptimize(computeFitDiagnostics(s).flows.r2); });
        f.report = std::min(f.report, report);
        state.SetIterationTime(report);
    }
    s.E = in.E, s.P = in.P, s.W = in.W, s.beta = in.beta;
    setModelThreadCount(0);
    state.counters["simula_ms"] = 1e3 * f.simula;
    state.counters["beta_ms"] = 1e3 * f.beta;
    state.counters["report_ms"] = 1e3 * f.report;
    state.counters["ratio"] = f.report / (f.simula + f.beta);
}

void printTable() {
    std::printf("\n%9s %8s %12s %14s %12s %16s\n", "locations", "threads", "Simula ms",
                "Calib. Beta ms", "report ms", "report/(S+B)");
    for (const auto& [key, f] : fastestOf)
        std::printf("%9d %8s %12.2f %14.2f %12.2f %16.3f\n", key.first,
                    key.second == 0 ? "all" : std::to_string(key.second).c_str(), 1e3 * f.simula,
                    1e3 * f.beta, 1e3 * f.report, f.report / (f.simula + f.beta));
}

} // namespace

} // namespace ombrive

using namespace ombrive;

int main(int argc, char** argv) {
    BenchOptions options(argc, argv, {}, {"--locations", "--threads"});
    const bool quick = options.quick;
    sizes = options.list("--locations", sizes);
    threadCounts = options.list("--threads", threadCounts);
    for (std::int32_t n : sizes)
        for (int threads : threadCounts) {
            const std::string name = "ReportBesideSimulaAndCalibBeta/" + std::to_string(n) +
                                     "/threads:" + (threads == 0 ? "all" : std::to_string(threads));
            benchmark::RegisterBenchmark(
                name.c_str(), [n, threads](benchmark::State& st) { reportBeside(st, n, threads); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(quick ? 1 : (n > 4000 ? 3 : 7));
        }
    if (!options.initializeBenchmark())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    printTable();
    benchmark::Shutdown();
    return 0;
}

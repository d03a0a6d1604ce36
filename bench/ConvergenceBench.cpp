// Runs until the model settles, the fit of beta and the fit figures of a
// report, beside the presses they are made of, on synthetic study areas. A
// run "until" must cost its presses and nothing more; a report about one
// "Simula" plus one "Calib. Beta". The table at the end gives those ratios.
#include "bench/FastestTimesReporter.h"
#include "model/BetaBox.h"
#include "model/FitDiagnostics.h"
#include "model/ModelOperations.h"
#include "model/ModelRuns.h"
#include "tests/support/SyntheticArea.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace ombrive {

namespace {

constexpr std::int32_t sectors = 30;
constexpr std::int32_t sizes[] = {100, 500, 1000, 2000};
constexpr int presses = 5;

// Calls with the same size pass the same arguments, 2024 included, so a benchmark can make its
// working state and the inputs it restores from with two calls.
std::unique_ptr<ModelState> area(std::int32_t locations) {
    return syntheticState(regionalCounts(locations, sectors), 2024);
}

// Everything an operation reads, back as it was before each iteration.
void restore(ModelState& s, const ModelState& inputs) {
    // Fields not listed here keep what the last iteration left in them. An operation that reads
    // and changes another field needs it added, or its later iterations start from different
    // values.
    s.E = inputs.E;
    s.P = inputs.P;
    s.W = inputs.W;
    s.Oi = inputs.Oi;
    s.Dj = inputs.Dj;
    s.beta = inputs.beta;
}

struct Operation {
    const char* name;
    std::function<void(ModelState&)> run;
};

// With a tolerance this small the limit of 5 presses is what should end a run, so the Until5
// operations do the same work as the Times5 loops and their times can be divided.
const RunLimits neverSettles{1e-300, presses};

// printRatios looks these names up as text, so a renamed operation must be renamed there too;
// otherwise find gives 0 for it.
const Operation operations[] = {
    {"Simula", [](ModelState& s) { simulate(s); }},
    {"CalibBeta", [](ModelState& s) { benchmark::DoNotOptimize(calibrateBeta(s)); }},
    {"SimulaTimes5",
     [](ModelState& s) {
         for (int n = 0; n < presses; ++n)
             simulate(s);
     }},
    {"SimulaUntil5", [](ModelState& s) { runSimulate(s, neverSettles); }},
    {"CalibWTimes5",
     [](ModelState& s) {
         for (int n = 0; n < presses; ++n)
             calibrateW(s);
     }},
    {"CalibWUntil5", [](ModelState& s) { runCalibrateW(s, neverSettles); }},
    {"FitBeta", [](ModelState& s) { benchmark::DoNotOptimize(fitBeta(s).evaluations); }},
    {"Report", [](ModelState& s) { benchmark::DoNotOptimize(computeFitDiagnostics(s)); }},
};

// The key is the bare size, "1000", without the slash of the benchmark names. A size has no entry
// if its FitBeta did not run, and the table then shows 0.
std::map<std::string, double> evaluationsOf; // fit-beta's evaluations per size

void runOperation(benchmark::State& state, const Operation& op, std::int32_t locations) {
    auto s = area(locations);
    auto inputs = area(locations);
    for (auto _ : state) {
        // The clock starts after the copying, and only the time handed to SetIterationTime counts,
        // so restoring the inputs costs the result nothing.
        restore(*s, *inputs);
        const auto start = std::chrono::steady_clock::now();
        op.run(*s);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
    }
    // The timed lambda drops its count, so one more fit, outside the timing, fetches it. The
    // inputs are restored first because the last iteration left its own results in the state.
    if (std::string(op.name) == "FitBeta") {
        restore(*s, *inputs);
        evaluationsOf[std::to_string(locations)] = fitBeta(*s).evaluations;
    }
}

// Whole runs to convergence at 1,000 locations, as the batch tool's
// `simulate --until 1e-6`, `calibrate-beta --until 1e-3` and `fit-beta` make
// them: each from the same inputs, with the presses or evaluations it took.
struct WholeRun {
    const char* name;
    std::function<double(ModelState&)> run; // returns the presses or evaluations
};

const WholeRun wholeRuns[] = {
    {"SimulaUntilSettled",
     [](ModelState& s) {
         // 1e-6 is the tolerance and 100 caps the presses, so a run that does not settle still
         // ends.
         return static_cast<double>(runSimulate(s, RunLimits{1e-6, 100}).presses);
     }},
    {"CalibBetaUntilSettled",
     [](ModelState& s) {
         return static_cast<double>(runCalibrateBeta(s, RunLimits{1e-3, 100}).presses);
     }},
    {"FitBetaUntilFound",
     [](ModelState& s) { return static_cast<double>(fitBeta(s).evaluations); }},
};

constexpr std::int32_t wholeRunLocations = 1000;

void runWhole(benchmark::State& state, const WholeRun& op) {
    auto s = area(wholeRunLocations);
    auto inputs = area(wholeRunLocations);
    double steps = 0.0;
    for (auto _ : state) {
        restore(*s, *inputs);
        const auto start = std::chrono::steady_clock::now();
        steps = op.run(*s);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
    }
    // Holds the count of the last iteration; main registers these runs with one iteration, so it
    // belongs to the time shown beside it.
    state.counters["steps"] = steps;
}

double fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

// Reads the times its base class gathered while the benchmarks ran, so printRatios has figures
// only after RunSpecifiedBenchmarks.
class RatioReporter : public FastestTimesReporter {
  public:
    void printRatios() const {
        std::printf("\n%9s %14s %14s %12s %14s %16s\n", "locations", "until/presses W",
                    "until/presses S", "report s", "report/(S+B)", "fit-beta evals");
        for (std::int32_t n : sizes) {
            const std::string size = "/" + std::to_string(n);
            const double simula = find("Simula" + size), beta = find("CalibBeta" + size);
            // find gives 0 for a benchmark that did not run, for example one left out by a filter;
            // a size without a Simula time gets no row.
            if (simula <= 0.0)
                continue;
            // With Simula at 0.1 s, CalibBeta at 0.2 s and Report at 0.33 s, report/(S+B) is 0.33
            // / 0.3 = 1.10. The last figure is a whole fit in units of one CalibBeta: 2.4 s / 0.2
            // s prints 12.0 x B.
            std::printf("%9d %14.3f %15.3f %12.4f %14.2f %10.0f (%4.1f x B)\n", n,
                        find("CalibWUntil5" + size) / find("CalibWTimes5" + size),
                        find("SimulaUntil5" + size) / find("SimulaTimes5" + size),
                        find("Report" + size), find("Report" + size) / (simula + beta),
                        evaluationsOf.count(std::to_string(n)) ? evaluationsOf.at(std::to_string(n))
                                                               : 0.0,
                        find("FitBeta" + size) / beta);
        }
    }
};

} // namespace

} // namespace ombrive

using namespace ombrive;

int main(int argc, char** argv) {
    bool quick = false;
    for (int a = 1; a < argc; ++a)
        if (std::string(argv[a]) == "--quick") {
            quick = true;
            // Google Benchmark does not know --quick and would report it, so it is taken out
            // before Initialize. The + 1 moves the closing null pointer too: with argc 3 and
            // --quick at 1, entries 2 and 3 move to 1 and 2, and argc becomes 2.
            std::copy(argv + a + 1, argv + argc + 1, argv + a);
            --argc;
            break;
        }
    for (const Operation& op : operations)
        for (std::int32_t n : sizes) {
            const std::string name = std::string(op.name) + "/" + std::to_string(n);
            // The lambda runs only later, in RunSpecifiedBenchmarks. It may hold op by reference
            // because operations outlives the loop, but n must be copied.
            benchmark::RegisterBenchmark(
                name.c_str(), [&op, n](benchmark::State& st) { runOperation(st, op, n); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->MinTime(quick ? 0.001 : 0.2)
                ->Repetitions(quick ? 1 : 5)
                ->ComputeStatistics("min", fastest)
                ->ReportAggregatesOnly();
        }
    for (const WholeRun& op : wholeRuns) {
        const std::string name = std::string(op.name) + "/" + std::to_string(wholeRunLocations);
        // One iteration makes each repetition a single whole run from the same inputs. With
        // --quick there is one repetition and so no minimum to take; the run itself is reported.
        benchmark::RegisterBenchmark(name.c_str(),
                                     [&op](benchmark::State& st) { runWhole(st, op); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(quick ? 1 : 3)
            ->ComputeStatistics("min", fastest)
            ->ReportAggregatesOnly(!quick);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    // Passing the reporter replaces the default console one; its base class still prints the usual
    // lines while it keeps the times for the table.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}

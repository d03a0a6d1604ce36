// One "Simula", "Calib. W" and "Calib. Beta" on synthetic study areas, with
// the program's operations beside the model written plainly. After the runs
// a table gives how many times faster the program is.
#include "bench/FastestTimesReporter.h"
#include "model/ModelOperations.h"
#include "tests/support/LiteralModel.h"
#include "tests/support/SyntheticArea.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ombrive {

namespace {

using Group = SectorLayout::Group;
constexpr std::int32_t sectors = 30;

// The terms one simulation run adds up: the employment steps, both resident
// passes and the probabilities (a denominator term and a quotient each).
double simulationTerms(const SectorLayout& L) {
    const double z = L.nZones, units = L.nEnel + L.nPorto, occExt = L.nOccExt;
    const double indMot = L.sectStart[Group::enel];
    const double other = L.sectLast - L.sectStart[Group::simp] + 1;
    const double simpSources = L.sectStart[Group::spop] - L.sectStart[Group::simp];
    const double all = z * (indMot + other) + units + z * occExt;
    const double simp = z * (indMot + simpSources) + units;
    const double spop = z * occExt;
    const double fullTargets = indMot + L.nSimppop + L.nPA;
    const double employment =
        z * (fullTargets * all + L.nSimp * simp + L.nSpop * spop) + units * all;
    const double workplaces = z * (indMot + other) + units;
    const double residents = 2.0 * z * L.nOccup * workplaces;
    const double probabilities = 2.0 * double(L.nLoc) * L.nLoc * L.nSectExt;
    return employment + residents + probabilities;
}

double betaTerms(const SectorLayout& L) {
    return 6.0 * double(L.nLoc) * L.nLoc;
}

struct Operation {
    const char* name;
    void (*fast)(ModelState&);
    void (*literal)(ModelState&);
    double (*terms)(const SectorLayout&);
};

void fastBeta(ModelState& s) {
    benchmark::DoNotOptimize(calibrateBeta(s));
}
void literalBeta(ModelState& s) {
    benchmark::DoNotOptimize(literal::calibrateBeta(s));
}

constexpr std::int32_t sizes[] = {100, 250, 500, 1000, 2000};

const Operation operations[] = {
    {"Simulate", simulate, literal::simulate, simulationTerms},
    {"CalibrateW", calibrateW, literal::calibrateW, simulationTerms},
    {"CalibrateBeta", fastBeta, literalBeta, betaTerms},
};

std::unique_ptr<ModelState> area(std::int32_t locations) {
    return syntheticState(regionalCounts(locations, sectors), 2024);
}

void runOperation(benchmark::State& state, const Operation& op, bool literalForm,
                  std::int32_t locations, int threads) {
    setModelThreadCount(threads);
    auto s = area(locations);
    // Every iteration starts from the same inputs: repeated calibrations would
    // otherwise drift to weights no study area has.
    auto inputs = area(locations);
    auto reset = [&] {
        s->E = inputs->E;
        s->P = inputs->P;
        s->W = inputs->W;
        s->beta = inputs->beta;
    };
    // A press first touches the pages of Pij and PijR, which the kernel
    // fills with zeros then: the large-area benchmark measures that first
    // press; here every press is a later one.
    if (!literalForm) {
        reset();
        op.fast(*s);
    }
    double seconds = 0.0;
    for (auto _ : state) {
        reset();
        const auto start = std::chrono::steady_clock::now();
        (literalForm ? op.literal : op.fast)(*s);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        seconds += took.count();
    }
    state.counters["ns_per_term"] =
        seconds * 1e9 / static_cast<double>(state.iterations()) / op.terms(s->layout);
    setModelThreadCount(0);
}

double fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

// Remembers each run's time so that the ratios can be printed at the end:
// the fastest repetition of the program's operations, the single run of the
// literal ones.
class RatioReporter : public FastestTimesReporter {
  public:
    void printRatios(int allThreads) const {
        std::printf("\nLiteral time over fast time (machine: %d cores)\n", allThreads);
        std::printf("%-14s %9s %12s %12s %12s %10s %10s\n", "operation", "locations", "literal s",
                    "1 thread s", "all cores s", "x 1 thread", "x all");
        for (const Operation& op : operations)
            for (std::int32_t n : sizes) {
                const std::string size = std::to_string(n);
                const double literalTime = find(std::string(op.name) + "Literal/" + size);
                const double one = find(std::string(op.name) + "/" + size + "/1");
                const double all =
                    find(std::string(op.name) + "/" + size + "/" + std::to_string(allThreads));
                if (literalTime <= 0.0 || one <= 0.0)
                    continue;
                std::printf("%-14s %9d %12.4f %12.4f %12.4f %10.1f %10.1f\n", op.name, n,
                            literalTime, one, all, literalTime / one,
                            all > 0.0 ? literalTime / all : 0.0);
            }
    }
};

} // namespace

} // namespace ombrive

using namespace ombrive;

int main(int argc, char** argv) {
    const int allThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // --quick: one short repetition each, to see that everything still runs.
    bool quick = false;
    for (int a = 1; a < argc; ++a)
        if (std::string(argv[a]) == "--quick") {
            quick = true;
            std::copy(argv + a + 1, argv + argc + 1, argv + a);
            --argc;
            break;
        }
    for (const Operation& op : operations)
        for (std::int32_t n : sizes) {
            for (int threads : {1, allThreads}) {
                if (threads == allThreads && allThreads == 1)
                    continue;
                const std::string name =
                    std::string(op.name) + "/" + std::to_string(n) + "/" + std::to_string(threads);
                benchmark::RegisterBenchmark(name.c_str(),
                                             [&op, n, threads](benchmark::State& st) {
                                                 runOperation(st, op, false, n, threads);
                                             })
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->MinTime(quick ? 0.001 : 0.2)
                    ->Repetitions(quick ? 1 : 5)
                    ->ComputeStatistics("min", fastest)
                    ->ReportAggregatesOnly();
            }
            // The literal form takes from milliseconds to most of a minute: once.
            const std::string name = std::string(op.name) + "Literal/" + std::to_string(n);
            benchmark::RegisterBenchmark(
                name.c_str(), [&op, n](benchmark::State& st) { runOperation(st, op, true, n, 1); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(1);
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios(allThreads);
    benchmark::Shutdown();
    return 0;
}

// One "Simula", "Calib. W" and "Calib. Beta" on synthetic study areas, with
// the program's operations beside the model written plainly. After the runs
// a table gives how many times faster the program is.
#include "LiteralModel.h"
#include "ModelOperations.h"
#include "SyntheticArea.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

double betaTerms(const SectorLayout& L) { return 6.0 * double(L.nLoc) * L.nLoc; }

struct Operation {
    const char* name;
    void (*fast)(ModelState&);
    void (*literal)(ModelState&);
    double (*terms)(const SectorLayout&);
};

void fastBeta(ModelState& s) { benchmark::DoNotOptimize(calibrateBeta(s)); }
void literalBeta(ModelState& s) { benchmark::DoNotOptimize(literal::calibrateBeta(s)); }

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
    for (auto _ : state) {
        state.PauseTiming();
        s->E = inputs->E;
        s->P = inputs->P;
        s->W = inputs->W;
        s->beta = inputs->beta;
        state.ResumeTiming();
        (literalForm ? op.literal : op.fast)(*s);
    }
    const double terms = op.terms(s->layout);
    state.counters["ns/term"] = benchmark::Counter(
        terms * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["locations"] = locations;
    setModelThreadCount(0);
}

// Remembers each run's time so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration)
                seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / 1e3;
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios(int allThreads) const {
        std::printf("\nLiteral time over fast time (machine: %d cores)\n", allThreads);
        std::printf("%-14s %9s %12s %12s %12s %10s %10s\n", "operation", "locations",
                    "literal s", "1 thread s", "all cores s", "x 1 thread", "x all");
        for (const Operation& op : operations)
            for (const auto& [key, literalSeconds] : seconds) {
                const std::string prefix = std::string(op.name) + "Literal/";
                if (key.rfind(prefix, 0) != 0)
                    continue;
                const std::string n = key.substr(prefix.size(), key.find('/', prefix.size()) - prefix.size());
                const double one = find(std::string(op.name) + "/" + n + "/1");
                const double all = find(std::string(op.name) + "/" + n + "/" + std::to_string(allThreads));
                std::printf("%-14s %9s %12.4f %12.4f %12.4f %10.1f %10.1f\n", op.name, n.c_str(),
                            literalSeconds, one, all, literalSeconds / one, literalSeconds / all);
            }
    }

private:
    double find(const std::string& prefix) const {
        for (const auto& [key, s] : seconds)
            if (key.rfind(prefix, 0) == 0)
                return s;
        return 0.0;
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv) {
    const int allThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (const Operation& op : operations)
        for (std::int32_t n : {100, 500, 1000, 2000}) {
            for (int threads : {1, allThreads}) {
                if (threads == allThreads && allThreads == 1)
                    continue;
                benchmark::RegisterBenchmark(
                    (std::string(op.name) + "/" + std::to_string(n) + "/" + std::to_string(threads)).c_str(),
                    [&op, n, threads](benchmark::State& st) { runOperation(st, op, false, n, threads); })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MinTime(0.3);
            }
            // The literal form takes from milliseconds to most of a minute: once.
            benchmark::RegisterBenchmark(
                (std::string(op.name) + "Literal/" + std::to_string(n)).c_str(),
                [&op, n](benchmark::State& st) { runOperation(st, op, true, n, 1); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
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

// The later "Simula" beside a plain float64 OpenMP program of the same
// model (bench/PlainPeer.cpp) and beside the machine's memory floor for what
// a press stored while Pij and Pij (r) were held whole: writing them once
// and reading Pij back once, as fast as this machine's threads can stream
// them. A press now stores neither; what it still streams is its copy of
// Cij, read once for the employment steps and once for the residents: the
// floor now. Run interleaved, so that
// a busy machine weighs on all three alike; the table at the end gives the
// ratios. Before timing, the peer's results are compared with the
// program's: the run fails if E, P, Pij or Pij (r) differs anywhere by more
// than 1e-5 of the matrix's largest value (beyond 4,000 locations E and P
// only, so that one copy of the probabilities is held: about 12 GB at
// 8,436 locations).
//
//   ombrive_peer_bench [--locations 1000,2000] [--quick] [--any-gap] [benchmark flags]
//
// --any-gap times the three even where the peer parts from the program by
// more than 1e-5 (the table shows by how much): at 8,436 locations its
// double sums part from the model's float running sums by about 7e-5.
#include "bench/BenchArguments.h"
#include "bench/FastestTimesReporter.h"
#include "bench/PlainPeer.h"
#include "model/ModelOperations.h"
#include "tests/support/SyntheticArea.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ombrive {

namespace {

constexpr std::int32_t sectors = 31;
std::vector<std::int32_t> sizes = {1000, 2000};

using Clock = std::chrono::steady_clock;

std::unique_ptr<ModelState> area(std::int32_t locations) {
    return syntheticState(regionalCounts(locations, sectors), 2024);
}

// The largest |a - b| over the matrix relative to its largest value. (Value
// by value the two part by more where a float running sum of the model
// adds tens of thousands of terms: about 2e-5 of P at 2,000 locations, the
// model's own rounding, which the peer's doubles do not have.)
double largestGap(const matrix& a, const matrix& b) {
    double largest = 0.0, worst = 0.0;
    for (std::size_t n = 0; n < a.size(); ++n) {
        const double x = a.data()[n], y = b.data()[n];
        largest = std::max(largest, std::fabs(x));
        worst = std::max(worst, std::fabs(x - y));
    }
    return largest > 0.0 ? worst / largest : worst;
}

// One press each from the same inputs; the largest relative difference.
// Up to this size the probabilities are compared too; beyond it a second
// copy of them would not fit a machine that holds one.
constexpr std::int32_t comparedWhole = 4000;

double peerGap(std::int32_t locations) {
    auto ours = area(locations);
    auto theirs = locations <= comparedWhole ? area(locations) : nullptr;
    matrix E(ours->E.rows(), ours->E.cols(), 1), P(ours->P.rows(), ours->P.cols(), 1);
    E = ours->E;
    P = ours->P;
    simulate(*ours);
    if (!theirs) { // the same state again, from the same inputs
        matrix oursE(E.rows(), E.cols(), 1), oursP(P.rows(), P.cols(), 1);
        oursE = ours->E;
        oursP = ours->P;
        ours->E = E;
        ours->P = P;
        peer::simulate(*ours);
        return std::max(largestGap(oursE, ours->E), largestGap(oursP, ours->P));
    }
    peer::simulate(*theirs);
    double gap = 0.0;
    for (auto m : {&ModelState::E, &ModelState::P, &ModelState::Pij, &ModelState::PijR})
        gap = std::max(gap, largestGap(ours.get()->*m, theirs.get()->*m));
    return gap;
}

// The area of the size being measured, one at a time for the memory: both
// presses take turns on it, each from the same E and P, after one untimed
// press, so that every timed press is a later one.
struct Area {
    std::int32_t size = -1;
    std::unique_ptr<ModelState> state;
    std::unique_ptr<matrix> E, P;
};

Area& areaFor(std::int32_t locations) {
    static Area a;
    if (a.size != locations) {
        a = Area{};
        a.state = area(locations);
        a.E = std::make_unique<matrix>(a.state->E.rows(), a.state->E.cols(), 1);
        a.P = std::make_unique<matrix>(a.state->P.rows(), a.state->P.cols(), 1);
        *a.E = a.state->E;
        *a.P = a.state->P;
        simulate(*a.state);
        a.size = locations;
    }
    return a;
}

void press(benchmark::State& state, std::int32_t n, bool ours) {
    Area& a = areaFor(n);
    ModelState& s = *a.state;
    for (auto _ : state) {
        s.E = *a.E;
        s.P = *a.P;
        const auto start = Clock::now();
        ours ? simulate(s) : peer::simulate(s);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

// Writes Pij and Pij (r) and reads Pij, each in parallel pieces.
void memoryFloor(benchmark::State& state, std::int32_t n) {
    Area& a = areaFor(n);
    matrix& Pij = a.state->Pij;
    matrix& PijR = a.state->PijR;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (matrix* m : {&Pij, &PijR}) {
            // Overwritten whole: a lazy layer need not be filled first.
            for (std::int32_t k = 0; k < m->layers(); ++k)
                m->layerForOverwrite(k);
            float* v = m->data();
            const auto size = static_cast<std::int64_t>(m->size());
#pragma omp parallel for schedule(dynamic, 65536)
            for (std::int64_t i = 0; i < size; ++i)
                v[i] = 0.5f;
        }
        double sum = 0.0;
        const float* v = Pij.data();
        const auto size = static_cast<std::int64_t>(Pij.size());
#pragma omp parallel for schedule(dynamic, 65536) reduction(+ : sum)
        for (std::int64_t i = 0; i < size; ++i)
            sum += v[i];
        benchmark::DoNotOptimize(sum);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["GB"] = double(Pij.size() * 2 + PijR.size()) * 4.0 / 1e9;
    }
}

// Reads Cij twice, in parallel pieces: what a press now streams.
void memoryFloorNow(benchmark::State& state, std::int32_t n) {
    Area& a = areaFor(n);
    const float* v = a.state->Cij.data();
    const auto size = static_cast<std::int64_t>(a.state->Cij.size());
    for (auto _ : state) {
        const auto start = Clock::now();
        double sum = 0.0;
        for (int pass = 0; pass < 2; ++pass) {
#pragma omp parallel for schedule(dynamic, 65536) reduction(+ : sum)
            for (std::int64_t i = 0; i < size; ++i)
                sum += v[i];
        }
        benchmark::DoNotOptimize(sum);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["GB"] = double(size) * 2.0 * 4.0 / 1e9;
    }
}

double fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

class RatioReporter : public FastestTimesReporter {
  public:
    void print(const std::map<std::int32_t, double>& gaps) const {
        std::printf("\n%9s %10s %10s %10s %12s %12s %12s %12s %12s\n", "locations", "ours s",
                    "peer s", "floor s", "ours/peer", "ours/floor", "floor now s", "ours/now",
                    "peer gap");
        for (std::int32_t n : sizes) {
            const std::string size = "/" + std::to_string(n);
            const double ours = find("Simula" + size), theirs = find("PlainPeer" + size),
                         floor = find("MemoryFloor" + size), now = find("MemoryFloorNow" + size);
            if (ours <= 0.0)
                continue;
            std::printf("%9d %10.4f %10.4f %10.4f %12.2f %12.2f %12.4f %12.1f %12.1e\n", n, ours,
                        theirs, floor, ours / theirs, ours / floor, now, ours / now, gaps.at(n));
        }
    }
};

} // namespace

} // namespace ombrive

using namespace ombrive;

int main(int argc, char** argv) {
    // Idle OpenMP threads sleep rather than spin, so that they take no
    // processor from the program's press that runs next.
    setenv("OMP_WAIT_POLICY", "passive", 0);
    BenchOptions options(argc, argv, {"--any-gap"}, {"--locations"});
    const bool quick = options.quick, anyGap = options.has("--any-gap");
    sizes = options.list("--locations", sizes);
    // Before the command line's own, which may turn it off.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    options.rest.insert(options.rest.begin() + 1, interleave);
    std::map<std::int32_t, double> gaps;
    for (std::int32_t n : sizes) {
        gaps[n] = peerGap(n);
        if (!(gaps[n] <= 1e-5)) {
            std::fprintf(stderr, "the peer differs from the program by %g at %d locations\n",
                         gaps[n], n);
            if (!anyGap)
                return 1;
        }
    }
    auto add = [quick](const std::string& name, auto body) {
        benchmark::RegisterBenchmark(name.c_str(), body)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->MinTime(quick ? 0.001 : 0.3)
            ->Repetitions(quick ? 1 : 7)
            ->ComputeStatistics("min", fastest)
            ->ReportAggregatesOnly();
    };
    for (std::int32_t n : sizes) {
        const std::string size = "/" + std::to_string(n);
        add("Simula" + size, [n](benchmark::State& s) { press(s, n, true); });
        add("PlainPeer" + size, [n](benchmark::State& s) { press(s, n, false); });
        add("MemoryFloor" + size, [n](benchmark::State& s) { memoryFloor(s, n); });
        add("MemoryFloorNow" + size, [n](benchmark::State& s) { memoryFloorNow(s, n); });
    }
    if (!options.initializeBenchmark())
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print(gaps);
    benchmark::Shutdown();
    return 0;
}

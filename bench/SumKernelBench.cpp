// The exact running sums that a press is made of, one thread, on every
// vector unit the machine has: the time of one term of one sum, the figure
// that bounds a press on a large study area. Long sums read rows packed side
// by side, as the model packs a block of destinations; every case sums terms
// of the sizes a model run adds. The brackets of one origin's decays, which
// a press sets before each origin's denominators, are timed beside them.
//
//   ombrive_sum_kernel_bench [benchmark flags]
#include "model/ExactKernels.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace ombrive {

namespace {

constexpr std::size_t rowLength = 8436; // a Pij row of a large area
constexpr std::size_t lanes = 64;       // the destinations of a packed block

struct SumCase {
    std::vector<float> values; // rows, `stride` apart
    std::vector<const float*> rows;
    std::vector<double> fast;
    std::vector<exact::Extended> exact;
};

// `rowCount` rows, each read by `perRow` consecutive terms, values like
// probabilities, coefficients like activities times their factors.
SumCase sumCase(std::size_t rowCount, std::size_t perRow, std::size_t stride) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    SumCase c;
    c.values.resize(rowCount * stride);
    for (float& v : c.values)
        v = u(rng) * 1e-3f + 1e-6f;
    for (std::size_t r = 0; r < rowCount; ++r)
        for (std::size_t k = 0; k < perRow; ++k) {
            const exact::Coefficient b =
                exact::coefficient(100.0f * u(rng) + 1.0f, 0.5f * u(rng) + 0.01f, 1.0f + u(rng));
            c.rows.push_back(c.values.data() + r * stride);
            c.fast.push_back(b.fast);
            c.exact.push_back(b.exact);
        }
    return c;
}

void setTermsPerLane(benchmark::State& state, std::size_t terms, std::size_t sums) {
    state.counters["ns_per_term"] = benchmark::Counter(
        static_cast<double>(terms * sums) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Long sums, as the employment steps and the residents add them: a packed
// block's sums side by side over 8,192 rows that each take `perRow` terms.
void longSums(benchmark::State& state, exact::Isa isa, std::size_t perRow) {
    exact::useIsa(isa);
    const SumCase c = sumCase(8192, perRow, lanes);
    const exact::Terms terms{c.rows.data(), c.fast.data(), c.exact.data(), c.rows.size()};
    std::vector<float> sums(lanes);
    for (auto _ : state) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        exact::accumulateTerms(sums.data(), 0, sums.size(), terms, false);
        benchmark::DoNotOptimize(sums.data());
    }
    setTermsPerLane(state, terms.count, sums.size());
    exact::useIsa(exact::bestIsa());
}

// Short sums of one row, as PijR adds them: 32 sums of 19 terms.
void oneRowSums(benchmark::State& state, exact::Isa isa) {
    exact::useIsa(isa);
    const SumCase c = sumCase(1, 19, rowLength);
    const exact::Terms terms{nullptr, c.fast.data(), c.exact.data(), c.fast.size()};
    std::vector<float> sums(32);
    std::size_t at = 0;
    for (auto _ : state) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        exact::accumulateOneRow(sums.data(), c.values.data() + at, sums.size(), terms);
        benchmark::DoNotOptimize(sums.data());
        at = (at + 32) % (rowLength - 32);
    }
    setTermsPerLane(state, terms.count, sums.size());
    exact::useIsa(exact::bestIsa());
}

// The brackets of one origin's decays over the locations of a large area,
// as its denominators' float lanes need them: the time of one coefficient.
void brackets(benchmark::State& state, exact::Isa isa) {
    exact::useIsa(isa);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> cost(0.5, 60.0);
    std::vector<double> decay(rowLength);
    for (double& d : decay)
        d = exact::decay(0.08f, static_cast<float>(cost(rng)));
    std::vector<float> below(rowLength), above(rowLength);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            exact::bracketCoefficients(decay.data(), decay.size(), below.data(), above.data()));
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_coefficient"] =
        benchmark::Counter(static_cast<double>(rowLength) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    exact::useIsa(exact::bestIsa());
}

} // namespace

} // namespace ombrive

using namespace ombrive;

int main(int argc, char** argv) {
    for (exact::Isa isa : {exact::Isa::portable, exact::Isa::avx2, exact::Isa::avx512}) {
        if (!exact::isaSupported(isa))
            continue;
        const std::string unit = exact::isaName(isa);
        for (std::size_t perRow : {1u, 19u})
            benchmark::RegisterBenchmark(
                ("LongSums/" + unit + "/terms_a_row:" + std::to_string(perRow)).c_str(),
                [isa, perRow](benchmark::State& st) { longSums(st, isa, perRow); });
        benchmark::RegisterBenchmark(("OneRowSums/" + unit).c_str(),
                                     [isa](benchmark::State& st) { oneRowSums(st, isa); });
        benchmark::RegisterBenchmark(("Brackets/" + unit).c_str(),
                                     [isa](benchmark::State& st) { brackets(st, isa); });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

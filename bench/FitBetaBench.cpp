// fit-beta on large areas, and how far its beta lies from the root of the
// same model computed wholly in double. The button's totals are float
// running sums, which stop growing on thousands of locations; fit-beta sums
// the button's terms in double. Only Fij and Cij are filled (costs on a
// plane, flows falling with them, as the synthetic areas draw them), so
// 8,436 locations take about 2 GB.
//
//   ombrive_fit_beta_bench [--benchmark_filter=/8436]
//
// Counters (all per run, not per iteration):
//   beta_fit      the beta fit-beta takes (six decimals)
//   beta_float64  the root of the model in double (bisection to 1e-9)
//   beta_gap      |beta_fit / beta_float64 - 1|
//   cTot_lost     |cTot of the button's float sum / its double sum - 1|
//   cTotCal_lost  the same for cTot (cal) at beta_fit
//   evaluations   the cost evaluations fit-beta made
//   press_at_root the beta one press of "Calib. Beta" gives from beta_float64
//                 (beta_float64 itself if its float totals were exact)
#include "model/BetaBox.h"
#include "model/ModelOperations.h"
#include "model/ModelRuns.h"
#include "tests/support/FlowFixtures.h"
#include "tests/support/SyntheticArea.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace ombrive {

namespace {

void FitBeta(benchmark::State& bench) {
    const auto locations = static_cast<std::int32_t>(bench.range(0));
    auto s = std::make_unique<ModelState>(
        syntheticStudyArea(AreaCounts{locations, 1, 0, 0, 0, 0, 0, 0, 0}));
    fillPlaneFlows(*s, 8436);
    const Float64Costs reference(s->Fij, s->Cij);
    const double root = reference.root(0.0, 1.0, 1e-9);
    BetaFit fit;
    for (auto _ : bench) {
        s->beta = 0.08f;
        fit = fitBeta(*s);
        benchmark::DoNotOptimize(fit);
    }
    bench.counters["beta_fit"] = fit.beta;
    bench.counters["beta_float64"] = root;
    bench.counters["beta_gap"] = std::fabs(fit.beta / root - 1.0);
    bench.counters["cTot_lost"] = std::fabs(fit.cTot / fit.cTotAccurate - 1.0);
    bench.counters["cTotCal_lost"] = std::fabs(fit.cTotCal / fit.cTotCalAccurate - 1.0);
    bench.counters["evaluations"] = fit.evaluations;
    s->beta = static_cast<float>(root);
    bench.counters["press_at_root"] = calibrateBeta(*s).beta;
}

BENCHMARK(FitBeta)->Arg(300)->Arg(2000)->Arg(8436)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

} // namespace ombrive

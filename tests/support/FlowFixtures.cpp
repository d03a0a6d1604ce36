/*
 * Builds repeatable flow and cost matrices and recomputes their total cost in double. Both fill
 * functions scatter locations on the unit square, derive each cost from distance, then each flow
 * from that cost. The Float64Costs constructor sums the flows into row and column totals once;
 * modelled spreads those totals by exp(-beta x cost), and root calls it at each halving of the
 * beta interval.
 */
#include "tests/support/FlowFixtures.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace ombrive {

void fillPlaneFlows(ModelState& s, std::uint64_t seed) {
    std::mt19937_64 engine(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const std::int32_t n = s.Cij.rows();
    std::vector<float> x(static_cast<std::size_t>(n)), y(x.size());
    for (std::size_t l = 0; l < x.size(); ++l)
        x[l] = unit(engine), y[l] = unit(engine);
    constexpr float maxCost = 60.0f;
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j) {
            const auto a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(j);
            const float d = std::hypot(x[a] - x[b], y[a] - y[b]);
            // The noise is drawn per ordered pair, so i to j and j to i can differ. On the
            // diagonal d = 0 gives 1.08 to 1.32, never 0; opposite corners, d near 1.41, could
            // reach about 66 and are cut to 60.
            const float cost =
                std::min(maxCost, maxCost * (0.02f + 0.7f * d) * (0.9f + 0.2f * unit(engine)));
            s.Cij.element(i, j, 0) = cost;
            // The second draw happens only when the first is 0.15 or more, so reordering the draws
            // changes the values that follow.
            s.Fij.element(i, j, 0) =
                unit(engine) < 0.15f ? 0.0f
                                     : std::round(400.0f * unit(engine) * std::exp(-0.05f * cost));
        }
}

void fillLopsidedFlows(ModelState& s) {
    std::mt19937_64 engine(23);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const std::int32_t n = s.Cij.rows();
    std::vector<float> x(static_cast<std::size_t>(n)), y(x.size());
    for (std::size_t l = 0; l < x.size(); ++l)
        x[l] = unit(engine), y[l] = unit(engine);
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j) {
            const auto a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(j);
            const float cost = 5.0f + 100.0f * std::hypot(x[a] - x[b], y[a] - y[b]);
            s.Cij.element(i, j, 0) = cost;
            // The small flows appear only with more than 20 rows; a cost above 60 there means a
            // distance above 0.55.
            const bool large = i < 20;
            s.Fij.element(i, j, 0) = large
                                         ? std::round(1e6f * unit(engine) * std::exp(-0.08f * cost))
                                     : cost > 60.0f ? 3.0f
                                                    : 0.0f;
        }
}

// C stays a reference to Cij, which must outlive this object.
Float64Costs::Float64Costs(const matrix& Fij, const matrix& Cij)
    : C(Cij), Oi(static_cast<std::size_t>(Fij.rows())), Dj(static_cast<std::size_t>(Fij.cols())) {
    for (std::int32_t i = 0; i < Fij.rows(); ++i)
        for (std::int32_t j = 0; j < Fij.cols(); ++j) {
            const double f = Fij.element(i, j, 0);
            Oi[static_cast<std::size_t>(i)] += f;
            Dj[static_cast<std::size_t>(j)] += f;
            observedCost += f * static_cast<double>(Cij.element(i, j, 0));
        }
}

double Float64Costs::modelled(double beta) const {
    const auto n = static_cast<std::int32_t>(Oi.size()), m = static_cast<std::int32_t>(Dj.size());
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<double> parts(threads, 0.0);
    std::vector<std::thread> workers;
    // Thread t takes rows t, t + threads and so on and writes only parts[t], so no lock is needed.
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            std::vector<double> decay(static_cast<std::size_t>(m));
            for (std::int32_t i = static_cast<std::int32_t>(t); i < n;
                 i += static_cast<std::int32_t>(threads)) {
                double den = 0.0, cost = 0.0;
                for (std::int32_t k = 0; k < m; ++k) {
                    const double c = C.element(i, k, 0);
                    decay[static_cast<std::size_t>(k)] =
                        Dj[static_cast<std::size_t>(k)] * std::exp(-beta * c);
                    den += decay[static_cast<std::size_t>(k)];
                    cost += decay[static_cast<std::size_t>(k)] * c;
                }
                // An origin whose weights are all zero, or underflow to it, adds nothing; dividing
                // would give NaN.
                if (den > 0.0)
                    parts[t] += Oi[static_cast<std::size_t>(i)] * cost / den;
            }
        });
    for (std::thread& w : workers)
        w.join();
    double total = 0.0;
    for (double p : parts)
        total += p;
    return total;
}

double Float64Costs::root(double low, double high, double relative) const {
    // The root must lie between low and high, which is not checked. From 0 and 0.2, a modelled
    // cost above the observed one at 0.1 moves low to 0.1.
    while (high - low > relative * std::fabs(0.5 * (low + high))) {
        const double mid = 0.5 * (low + high);
        (modelled(mid) > observedCost ? low : high) = mid;
    }
    return 0.5 * (low + high);
}

} // namespace ombrive

#include "BetaCosts.h"
#include "ExactKernels.h"
#include "ModelOperations.h"
#include "ModelThreads.h"

#include <algorithm>
#include <vector>

namespace {

using exact::addRounded;
using exact::ext;

// Rows handled by one task when each row is its own running sum.
constexpr std::size_t rowsPerTask = 16;

std::size_t tasksFor(std::size_t rows) {
    return (rows + rowsPerTask - 1) / rowsPerTask;
}

double squareWork(std::size_t n) {
    return static_cast<double>(n) * static_cast<double>(n);
}

// Oi(i) = sum over j of Fij(i, j) for the rows of one task, four rows side
// by side so that the processor overlaps their sums.
void originTotals(const float* F, std::size_t n, std::size_t m, float* Oi, std::size_t task) {
    const std::size_t first = task * rowsPerTask, last = std::min(n, first + rowsPerTask);
    std::size_t i = first;
    for (; i + 4 <= last; i += 4) {
        float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
        const float* r = F + i * m;
        for (std::size_t j = 0; j < m; ++j) {
            s0 = addRounded(s0, ext(r[j]));
            s1 = addRounded(s1, ext(r[m + j]));
            s2 = addRounded(s2, ext(r[2 * m + j]));
            s3 = addRounded(s3, ext(r[3 * m + j]));
        }
        Oi[i] = s0, Oi[i + 1] = s1, Oi[i + 2] = s2, Oi[i + 3] = s3;
    }
    for (; i < last; ++i) {
        float s = 0.0f;
        for (std::size_t j = 0; j < m; ++j)
            s = addRounded(s, ext(F[i * m + j]));
        Oi[i] = s;
    }
}

// Dj(j) = sum over i of Fij(i, j): the columns side by side, one block of
// them per task. Each term is an element itself, exact in double, so one
// rounding separates the double sum from the extended one whatever the
// signs.
class DestinationTotals {
  public:
    static constexpr std::size_t block = 256;

    DestinationTotals(const float* F, std::size_t n, std::size_t m, float* totals)
        : rows(n), ones(n, 1.0), columns(m), Dj(totals) {
        for (std::size_t i = 0; i < n; ++i)
            rows[i] = F + i * m;
        std::fill(Dj, Dj + m, 0.0f);
    }
    std::size_t tasks() const { return (columns + block - 1) / block; }
    void run(std::size_t task) const {
        const std::size_t first = task * block;
        exact::accumulateTerms(Dj + first, first, std::min(block, columns - first),
                               exact::Terms{rows.data(), ones.data(), nullptr, rows.size()}, true);
    }

  private:
    std::vector<const float*> rows;
    std::vector<double> ones;
    std::size_t columns;
    float* Dj;
};

// sum over i (outer) and j (inner) of A(i, j) * Cij(i, j): a single sum.
float totalCost(const float* A, const float* cost, std::size_t count) {
    float sum = 0.0f;
    for (std::size_t n = 0; n < count; ++n)
        sum = addRounded(sum, ext(A[n]) * ext(cost[n]));
    return sum == 0.0f ? 1e-9f : sum;
}

// The modelled flows of every origin: den(i) over the destinations, then
// FijCal(i, j) = ((Oi(i) * Dj(j)) * exp) / den(i).
void modelledFlows(const float* cost, float beta, const float* Oi, const float* Dj, std::size_t n,
                   std::size_t m, float* flows) {
    modelthreads::parallelFor(n, modelthreads::forWork(2.0 * squareWork(n)), [&](std::size_t i) {
        auto& decay = modelthreads::scratch<std::vector<double>, struct FlowDecay>();
        decay.resize(m);
        const float* row = cost + i * m;
        for (std::size_t k = 0; k < m; ++k)
            decay[k] = exact::decay(beta, row[k]);
        float den = 0.0f;
        for (std::size_t k = 0; k < m; ++k)
            den = addRounded(den, ext(Dj[k]) * static_cast<exact::Extended>(decay[k]));
        if (den == 0.0f)
            den = 1e-9f;
        exact::quotientRow(flows + i * m, Dj, Oi[i], decay.data(), den, m);
    });
}

} // namespace

float observedFlowTotals(const matrix& Fij, const matrix& Cij, float* Oi, float* Dj) {
    const auto n = static_cast<std::size_t>(Fij.rows());
    const auto m = static_cast<std::size_t>(Fij.cols());
    const float* F = Fij.layerData(0);
    const float* cost = Cij.layerData(0);
    // The observed cost is one long sum; it runs beside the totals.
    float cTot = 0.0f;
    const DestinationTotals columns(F, n, m, Dj);
    const std::size_t rowTasks = tasksFor(n);
    modelthreads::parallelFor(1 + rowTasks + columns.tasks(),
                              modelthreads::forWork(2.0 * squareWork(n)), [&](std::size_t task) {
                                  if (task == 0)
                                      cTot = totalCost(F, cost, n * m);
                                  else if (task <= rowTasks)
                                      originTotals(F, n, m, Oi, task - 1);
                                  else
                                      columns.run(task - 1 - rowTasks);
                              });
    return cTot;
}

float modelledFlowCost(const matrix& Cij, float beta, const float* Oi, const float* Dj,
                       float* flows) {
    const auto n = static_cast<std::size_t>(Cij.rows());
    const auto m = static_cast<std::size_t>(Cij.cols());
    const float* cost = Cij.layerData(0);
    modelledFlows(cost, beta, Oi, Dj, n, m, flows);
    return totalCost(flows, cost, n * m);
}

BetaCalibration calibrateBeta(ModelState& s) {
    if (s.beta > 10.0f)
        s.beta = 10.0f;
    if (s.beta < -10.0f)
        s.beta = -10.0f;
    matrix FijCal(s.Fij.rows(), s.Fij.cols(), 1);
    const float cTot = observedFlowTotals(s.Fij, s.Cij, s.Oi.layerData(0), s.Dj.layerData(0));
    const float cTotCal =
        modelledFlowCost(s.Cij, s.beta, s.Oi.layerData(0), s.Dj.layerData(0), FijCal.layerData(0));
    s.beta = static_cast<float>(ext(s.beta) * (ext(cTotCal) / ext(cTot)));
    return BetaCalibration{s.beta, cTot, cTotCal};
}

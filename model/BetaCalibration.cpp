#include "model/AccurateSum.h"
#include "model/BetaCosts.h"
#include "model/BetaKernels.h"
#include "model/ExactKernels.h"
#include "model/ModelOperations.h"
#include "model/ModelThreads.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrive {

namespace {

using betakernels::CostSums;

double squareWork(std::size_t n) {
    return static_cast<double>(n) * static_cast<double>(n);
}

// The totals are running sums of floats. A float addition is already the
// model's rule: where the exact sum of two floats fits the 64 bits of the
// extended format it is rounded once, as the float addition rounds it, and
// where it does not, one operand lies below 2^-40 of the other, so that both
// roundings give the larger.
constexpr std::size_t totalRowsPerTask = 64, totalColumnsPerTask = 128;

void originTotals(const float* F, std::size_t m, float* Oi, std::size_t first, std::size_t last) {
    std::size_t i = first;
    // Four rows side by side, each sum in a register of its own.
    for (; i + 4 <= last; i += 4) {
        const float* r0 = F + i * m;
        const float *r1 = r0 + m, *r2 = r1 + m, *r3 = r2 + m;
        float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
        for (std::size_t j = 0; j < m; ++j) {
            s0 += r0[j];
            s1 += r1[j];
            s2 += r2[j];
            s3 += r3[j];
        }
        Oi[i] = s0, Oi[i + 1] = s1, Oi[i + 2] = s2, Oi[i + 3] = s3;
    }
    for (; i < last; ++i) {
        float s = 0.0f;
        for (std::size_t j = 0; j < m; ++j)
            s += F[i * m + j];
        Oi[i] = s;
    }
}

void destinationTotals(const float* F, std::size_t n, std::size_t m, float* Dj, std::size_t first,
                       std::size_t last) {
    float s[totalColumnsPerTask] = {};
    const std::size_t width = last - first;
    for (std::size_t i = 0; i < n; ++i) {
        const float* row = F + i * m + first;
        if (width == totalColumnsPerTask) // a fixed count the compiler vectorises
            for (std::size_t j = 0; j < totalColumnsPerTask; ++j)
                s[j] += row[j];
        else
            for (std::size_t j = 0; j < width; ++j)
                s[j] += row[j];
    }
    std::copy(s, s + width, Dj + first);
}

// Both totals in one pass over F, for one thread: four rows at a time, in
// pieces of columns that stay in the cache between the rows' sums and the
// columns' sums.
void allTotals(const float* F, std::size_t n, std::size_t m, float* Oi, float* Dj) {
    constexpr std::size_t piece = 256;
    std::fill(Dj, Dj + m, 0.0f);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const float* r0 = F + i * m;
        const float *r1 = r0 + m, *r2 = r1 + m, *r3 = r2 + m;
        float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
        for (std::size_t first = 0; first < m; first += piece) {
            const std::size_t last = std::min(m, first + piece);
            for (std::size_t j = first; j < last; ++j) {
                s0 += r0[j];
                s1 += r1[j];
                s2 += r2[j];
                s3 += r3[j];
            }
            for (std::size_t j = first; j < last; ++j)
                Dj[j] = Dj[j] + r0[j] + r1[j] + r2[j] + r3[j];
        }
        Oi[i] = s0, Oi[i + 1] = s1, Oi[i + 2] = s2, Oi[i + 3] = s3;
    }
    for (; i < n; ++i) {
        const float* row = F + i * m;
        float s = 0.0f;
        for (std::size_t j = 0; j < m; ++j) {
            s += row[j];
            Dj[j] += row[j];
        }
        Oi[i] = s;
    }
}

// The modelled flows of one block of origins: the decays of their rows of
// costs, their denominators side by side, then each row of flows.
constexpr std::size_t blockRows = betakernels::maxOrigins;

std::size_t blocksOf(std::size_t n) {
    return (n + blockRows - 1) / blockRows;
}

struct CostInputs {
    const float* F;
    const float* C;
    const float* Oi;
    const float* Dj;
    std::size_t n, m;
    float beta;
    bool observedToo;
    bool destinationsUsable; // every Dj finite and >= 0, as the vector denominators need
};

float plainDenominator(const float* Dj, const float* costs, std::size_t m, float beta) {
    float den = 0.0f;
    for (std::size_t k = 0; k < m; ++k)
        den = betakernels::denominatorStep(den, Dj[k], beta, costs[k]);
    return den;
}

// Each origin's denominator is a sum of its own, whichever origins share the
// vector unit with it, so any origins may be grouped.
void modelledFlowsOf(const CostInputs& in, std::size_t first, std::size_t count, float* flows) {
    const std::size_t m = in.m;
    auto& estimates = modelthreads::scratch<std::vector<double>, struct DecayEstimates>();
    estimates.resize(blockRows * m);
    betakernels::Origins origins;
    origins.count = count;
    for (std::size_t o = 0; o < origins.count; ++o) {
        origins.costs[o] = in.C + (first + o) * m;
        origins.estimates[o] = estimates.data() + o * m;
        betakernels::estimateDecays(estimates.data() + o * m, origins.costs[o], in.beta, m);
    }
    float den[blockRows];
    if (in.destinationsUsable)
        betakernels::denominators(den, origins, in.Dj, m, in.beta);
    else
        for (std::size_t o = 0; o < origins.count; ++o)
            den[o] = plainDenominator(in.Dj, origins.costs[o], m, in.beta);
    for (std::size_t o = 0; o < origins.count; ++o)
        betakernels::flowRow(flows + o * m, in.Dj, in.Oi[first + o], origins.estimates[o],
                             origins.costs[o], in.beta, den[o] == 0.0f ? 1e-9f : den[o], m);
}

void modelledFlows(const CostInputs& in, std::size_t block, float* flows) {
    const std::size_t first = block * blockRows;
    modelledFlowsOf(in, first, std::min(blockRows, in.n - first), flows);
}

// A block's count flows summed in double, in a fixed order whatever the
// thread: eight running sums over every eighth value, added in turn.
double blockFlowTotal(const float* flows, std::size_t count) {
    constexpr std::size_t ways = 8;
    double part[ways] = {};
    std::size_t e = 0;
    for (; e + ways <= count; e += ways)
        for (std::size_t w = 0; w < ways; ++w)
            part[w] += static_cast<double>(flows[e + w]);
    for (; e < count; ++e)
        part[e % ways] += static_cast<double>(flows[e]);
    double total = 0.0;
    for (double p : part)
        total += p;
    return total;
}

// The modelled cost of a block's rows, and the observed one beside it when
// `observed` is given.
// Beside each float chain, the same terms summed in double.
struct AccurateCosts {
    AccurateSum observed, modelled;
};

void addBlockCosts(const CostInputs& in, std::size_t block, const float* flows, CostSums& sums,
                   const float* observed, AccurateCosts& accurate) {
    const std::size_t m = in.m, first = block * blockRows;
    const std::size_t count = std::min(blockRows, in.n - first);
    for (std::size_t o = 0; o < count; ++o) {
        const std::size_t at = (first + o) * m;
        betakernels::addRowCosts(sums, observed ? observed + at : nullptr, flows + o * m, in.C + at,
                                 m);
        accurate.modelled.addProducts(flows + o * m, in.C + at, m);
        if (observed)
            accurate.observed.addProducts(observed + at, in.C + at, m);
    }
}

// The observed cost alone: the same chain, with the observed flows as terms.
float observedCost(const CostInputs& in, AccurateSum& accurate) {
    CostSums sums;
    for (std::size_t i = 0; i < in.n; ++i) {
        betakernels::addRowCosts(sums, nullptr, in.F + i * in.m, in.C + i * in.m, in.m);
        accurate.addProducts(in.F + i * in.m, in.C + i * in.m, in.m);
    }
    return sums.modelled;
}

// Waiting for another thread: a short spin, then the processor is offered to
// others (the machine may be shared).
class Backoff {
  public:
    void pause() {
        if (++spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            std::this_thread::yield();
        }
    }

  private:
    unsigned spins = 0;
};

// The chains' threads and four computing ahead: the flows of a block take
// about as long as its two chains, so more threads only wait, and on a busy
// machine every waiting thread is one more that may lose its processor while
// holding a block the chain needs.
constexpr std::size_t pipelineThreads = 6;

// The ring holds every block where that takes little memory, so that the
// threads computing ahead never wait for the chain; otherwise as many as
// fit in this budget, and at least two per thread.
constexpr std::size_t defaultRingBudget = std::size_t{32} << 20;
std::atomic<std::size_t> ringBudget{defaultRingBudget};

std::size_t ringBlocks(std::size_t blocks, std::size_t threads, std::size_t m) {
    const std::size_t blockBytes = blockRows * m * sizeof(float);
    const std::size_t fit = blockBytes == 0 ? blocks : ringBudget.load() / blockBytes;
    return std::min(blocks, std::max({std::size_t{2}, 2 * threads, fit}));
}

// The ring's storage, kept between presses: pages already in place, not
// allocated and faulted in again at every press. Never cleared: every block
// is written before it is read.
class RingStorage {
  public:
    explicit RingStorage(std::size_t count) {
        if (count == 0 || takeSpare(count))
            return;
        buffer.reset(new float[count]);
        size = count;
    }
    ~RingStorage() {
        if (!buffer)
            return;
        std::lock_guard<std::mutex> lock(spareMutex());
        auto& spare = spares();
        if (spare.size() < 2)
            spare.emplace_back(std::move(buffer), size);
    }
    RingStorage(const RingStorage&) = delete;
    RingStorage& operator=(const RingStorage&) = delete;

    float* data() { return buffer.get(); }

  private:
    using Spare = std::pair<std::unique_ptr<float[]>, std::size_t>;
    bool takeSpare(std::size_t count) {
        std::lock_guard<std::mutex> lock(spareMutex());
        auto& spare = spares();
        for (auto it = spare.begin(); it != spare.end(); ++it)
            if (it->second >= count) {
                buffer = std::move(it->first);
                size = it->second;
                spare.erase(it);
                return true;
            }
        return false;
    }
    static std::mutex& spareMutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<Spare>& spares() {
        static std::vector<Spare> kept;
        return kept;
    }
    std::unique_ptr<float[]> buffer;
    std::size_t size = 0;
};

// The places a sink gives the blocks' flows, one per block (none without a
// sink).
std::vector<float*> placesOf(ModelledFlowSink* sink, std::size_t n, std::size_t m) {
    std::vector<float*> places;
    if (!sink || m == 0)
        return places;
    for (std::size_t first = 0; first < n; first += blockRows)
        places.push_back(sink->placeOf(first, std::min(blockRows, n - first)));
    return places;
}

bool everyBlockPlaced(const std::vector<float*>& places) {
    return !places.empty() &&
           std::all_of(places.begin(), places.end(), [](const float* p) { return p != nullptr; });
}

// The two total costs are single running sums over every origin and
// destination, in order; nothing may split them, but they are independent
// of each other. One thread runs the modelled chain over the origins'
// blocks in order while others compute the blocks' modelled flows ahead of
// it, into a ring of slots or straight into the places a sink gives them,
// and hand each block to the sink; the chain thread computes a block itself
// when none is ready.
// With three threads or more the observed chain has a thread of its own;
// otherwise it runs beside the modelled one, where it costs less than on
// its own. On one thread that is simply block after block.
class CostPipeline {
  public:
    CostPipeline(const CostInputs& inputs, std::size_t threadCount, ModelledFlowSink* flowSink)
        : in(inputs), blocks(blocksOf(inputs.n)), threads(threadCount), sink(flowSink),
          places(placesOf(flowSink, inputs.n, inputs.m)), allPlaced(everyBlockPlaced(places)),
          ring(allPlaced ? blocks : ringBlocks(blocks, threadCount, inputs.m)),
          observedApart(inputs.observedToo && threadCount >= 3),
          ownSlots(allPlaced ? 0 : ring * blockRows * inputs.m),
          ready(new std::atomic<std::size_t>[ring]) {
        for (std::size_t r = 0; r < ring; ++r)
            ready[r].store(0);
    }

    CostSums run() {
        modelthreads::parallelFor(threads, threads, [this](std::size_t task) {
            if (task == 0)
                sumInOrder();
            else if (task == 1 && observedApart)
                observed = observedCost(in, observedApartAccurate);
            else
                computeAhead();
        });
        if (observedApart) {
            sums.observed = observed;
            accurate.observed = observedApartAccurate;
        }
        return sums;
    }

    const AccurateCosts& accurateCosts() const { return accurate; }

  private:
    float* slot(std::size_t block) {
        if (!places.empty() && places[block])
            return places[block];
        return ownSlots.data() + (block % ring) * blockRows * in.m;
    }

    void compute(std::size_t block, bool awaited) {
        try {
            float* flows = slot(block);
            modelledFlows(in, block, flows);
            if (sink) {
                const std::size_t first = block * blockRows;
                sink->made(first, std::min(blockRows, in.n - first), flows, awaited);
            }
        } catch (...) {
            // Whatever ends the sums also ends the sink's idle work.
            failed.store(true);
            summed.store(true);
            throw;
        }
        ready[block % ring].store(block + 1, std::memory_order_release);
    }

    void sumInOrder() {
        const float* observedFlows = in.observedToo && !observedApart ? in.F : nullptr;
        for (std::size_t b = 0; b < blocks; ++b) {
            Backoff backoff;
            while (ready[b % ring].load(std::memory_order_acquire) != b + 1) {
                if (failed.load()) {
                    summed.store(true);
                    return;
                }
                // Block b's slot is free up to b + ring - 1.
                std::size_t next = claimed.load();
                if (next < blocks && next < b + ring &&
                    claimed.compare_exchange_weak(next, next + 1))
                    compute(next, true);
                else
                    backoff.pause();
            }
            addBlockCosts(in, b, slot(b), sums, observedFlows, accurate);
            consumed.store(b + 1, std::memory_order_release);
        }
        summed.store(true, std::memory_order_release);
    }

    void computeAhead() {
        makeBlocksAhead();
        giveIdleTimeToSink();
    }

    void makeBlocksAhead() {
        for (;;) {
            const std::size_t b = claimed.fetch_add(1);
            if (b >= blocks)
                return;
            Backoff backoff;
            while (b >= consumed.load(std::memory_order_acquire) + ring) {
                if (failed.load())
                    return;
                backoff.pause();
            }
            compute(b, false);
        }
    }

    // Out of the line of the pipeline's own work, which has no sink.
    [[gnu::noinline]] void giveIdleTimeToSink() {
        if (!sink || failed.load())
            return;
        try {
            sink->idle(summed);
        } catch (...) {
            failed.store(true);
            throw;
        }
    }

    const CostInputs& in;
    const std::size_t blocks, threads;
    ModelledFlowSink* const sink;
    const std::vector<float*> places; // per block, where the sink keeps it, if it does
    const bool allPlaced;
    const std::size_t ring;
    const bool observedApart;
    RingStorage ownSlots;
    std::unique_ptr<std::atomic<std::size_t>[]> ready; // per slot, 1 + the block it holds
    std::atomic<std::size_t> claimed{0}, consumed{0};
    std::atomic<bool> failed{false};
    CostSums sums;
    AccurateCosts accurate;
    AccurateSum observedApartAccurate;
    float observed = 0.0f;
    std::atomic<bool> summed{false}; // the sums have ended, or failed
};

float guarded(float total) {
    return total == 0.0f ? 1e-9f : total;
}

// Oi and Dj from F, the rows and the columns in tasks side by side; with
// `observedToo` the observed cost runs beside them and is returned.
float flowTotals(const matrix& Fij, const matrix& Cij, float* Oi, float* Dj, bool observedToo,
                 AccurateSum& accurate) {
    const auto n = static_cast<std::size_t>(Fij.rows());
    const auto m = static_cast<std::size_t>(Fij.cols());
    const float* F = Fij.layerData(0);
    const std::size_t rowTasks = (n + totalRowsPerTask - 1) / totalRowsPerTask;
    const std::size_t columnTasks = (m + totalColumnsPerTask - 1) / totalColumnsPerTask;
    const std::size_t first = observedToo ? 1 : 0;
    float cTot = 0.0f;
    const std::size_t threads = modelthreads::forWork(2.0 * squareWork(n));
    if (threads == 1) {
        allTotals(F, n, m, Oi, Dj);
        if (observedToo)
            cTot = observedCost(
                CostInputs{F, Cij.layerData(0), nullptr, nullptr, n, m, 0.0f, true, false},
                accurate);
        return cTot;
    }
    modelthreads::parallelFor(first + rowTasks + columnTasks, threads, [&](std::size_t task) {
        if (task < first) {
            const CostInputs in{F, Cij.layerData(0), nullptr, nullptr, n, m, 0.0f, true, false};
            cTot = observedCost(in, accurate);
        } else if (task < first + rowTasks) {
            const std::size_t row = (task - first) * totalRowsPerTask;
            originTotals(F, m, Oi, row, std::min(n, row + totalRowsPerTask));
        } else {
            const std::size_t column = (task - first - rowTasks) * totalColumnsPerTask;
            destinationTotals(F, n, m, Dj, column, std::min(m, column + totalColumnsPerTask));
        }
    });
    return cTot;
}

// The flows kept whole, where the caller wants them (flows not null), and
// their own total, where the caller wants that: each block's, written by the
// thread that made it, then the blocks' added in their order.
class WholeFlows final : public ModelledFlowSink {
  public:
    WholeFlows(float* flows_, std::size_t n, std::size_t m_, bool total)
        : flows(flows_), m(m_), blockTotals(total ? blocksOf(n) : 0) {}
    float* placeOf(std::size_t first, std::size_t) override {
        return flows ? flows + first * m : nullptr;
    }
    void made(std::size_t first, std::size_t count, const float* rows, bool) override {
        if (!blockTotals.empty())
            blockTotals[first / blockRows] = blockFlowTotal(rows, count * m);
    }
    double workPerPair() const override { return 0.0; }
    double total() const {
        double sum = 0.0;
        for (double t : blockTotals)
            sum += t;
        return sum;
    }

  private:
    float* flows;
    std::size_t m;
    std::vector<double> blockTotals;
};

// A pair's decay, flow and two cost terms weigh about as much as sixteen
// terms of a plain sum. A sink's work has threads of its own beside the
// pipeline's, as many for its work as the pipeline has for that.
std::size_t pipelineThreadsFor(const CostInputs& in, const ModelledFlowSink* sink) {
    const double pairWork = 16.0, sinkWork = sink ? sink->workPerPair() : 0.0;
    const auto wanted =
        static_cast<std::size_t>(double(pipelineThreads) * (pairWork + sinkWork) / pairWork);
    return std::min(wanted, modelthreads::forWork((pairWork + sinkWork) * squareWork(in.n)));
}

CostSums costSums(const CostInputs& in, ModelledFlowSink* sink, AccurateCosts& accurate) {
    if (in.n == 0 || in.m == 0)
        return CostSums{};
    CostPipeline pipeline(in, pipelineThreadsFor(in, sink), sink);
    const CostSums sums = pipeline.run();
    accurate = pipeline.accurateCosts();
    return sums;
}

bool usableDestinations(const float* Dj, std::size_t m) {
    return exact::scanRows(Dj, 1, m, m).clean;
}

} // namespace

ModelledFlowRows::ModelledFlowRows(const matrix& Cij, float beta_, const float* Oi_,
                                   const float* Dj_)
    : C(Cij.layerData(0)), Oi(Oi_), Dj(Dj_), n(static_cast<std::size_t>(Cij.rows())),
      m(static_cast<std::size_t>(Cij.cols())), beta(beta_),
      destinationsUsable(usableDestinations(Dj_, m)) {}

void ModelledFlowRows::compute(std::size_t first, std::size_t count, float* flows) const {
    const CostInputs in{nullptr, C, Oi, Dj, n, m, beta, false, destinationsUsable};
    for (std::size_t done = 0; done < count; done += blockRows)
        modelledFlowsOf(in, first + done, std::min(blockRows, count - done), flows + done * m);
}

void setFlowRingBudget(std::size_t bytes) {
    ringBudget.store(bytes == 0 ? defaultRingBudget : bytes);
}

float observedFlowTotals(const matrix& Fij, const matrix& Cij, float* Oi, float* Dj,
                         double* accurate) {
    AccurateSum sum;
    const float cTot = guarded(flowTotals(Fij, Cij, Oi, Dj, true, sum));
    if (accurate)
        *accurate = sum.value();
    return cTot;
}

float modelledFlowCost(const matrix& Cij, float beta, const float* Oi, const float* Dj,
                       float* flows, double* accurate, double* flowTotal) {
    const auto n = static_cast<std::size_t>(Cij.rows());
    const auto m = static_cast<std::size_t>(Cij.cols());
    const CostInputs in{nullptr, Cij.layerData(0),         Oi, Dj, n, m, beta,
                        false,   usableDestinations(Dj, m)};
    AccurateCosts sums;
    WholeFlows whole(flows, n, m, flowTotal != nullptr);
    const bool sunk = flows || flowTotal;
    const float cTotCal = guarded(costSums(in, sunk ? &whole : nullptr, sums).modelled);
    if (accurate)
        *accurate = sums.modelled.value();
    if (flowTotal)
        *flowTotal = whole.total();
    return cTotCal;
}

namespace {

FlowCosts bothFlowCosts(const matrix& Fij, const matrix& Cij, float beta, float* Oi, float* Dj,
                        ModelledFlowSink* sink) {
    const auto n = static_cast<std::size_t>(Fij.rows());
    const auto m = static_cast<std::size_t>(Fij.cols());
    AccurateSum unused;
    flowTotals(Fij, Cij, Oi, Dj, false, unused);
    const CostInputs in{Fij.layerData(0),         Cij.layerData(0), Oi, Dj, n, m, beta, true,
                        usableDestinations(Dj, m)};
    AccurateCosts accurate;
    const CostSums sums = costSums(in, sink, accurate);
    return FlowCosts{guarded(sums.observed), guarded(sums.modelled), accurate.observed.value(),
                     accurate.modelled.value()};
}

} // namespace

FlowCosts observedAndModelledFlowCosts(const matrix& Fij, const matrix& Cij, float beta, float* Oi,
                                       float* Dj, float* flows) {
    WholeFlows whole(flows, static_cast<std::size_t>(Fij.rows()),
                     static_cast<std::size_t>(Fij.cols()), false);
    return bothFlowCosts(Fij, Cij, beta, Oi, Dj, flows ? &whole : nullptr);
}

FlowCosts observedAndModelledFlowCosts(const matrix& Fij, const matrix& Cij, float beta, float* Oi,
                                       float* Dj, ModelledFlowSink& sink) {
    return bothFlowCosts(Fij, Cij, beta, Oi, Dj, &sink);
}

BetaCalibration calibrateBeta(ModelState& s) {
    if (s.beta > 10.0f)
        s.beta = 10.0f;
    if (s.beta < -10.0f)
        s.beta = -10.0f;
    float* Oi = s.Oi.layerData(0);
    float* Dj = s.Dj.layerData(0);
    AccurateSum unused;
    flowTotals(s.Fij, s.Cij, Oi, Dj, false, unused);
    // Both costs in one pass: the modelled flows are summed as they are
    // made, in a ring of slots, and never kept whole.
    const auto n = static_cast<std::size_t>(s.Fij.rows());
    const auto m = static_cast<std::size_t>(s.Fij.cols());
    const CostInputs in{s.Fij.layerData(0),       s.Cij.layerData(0), Oi, Dj, n, m, s.beta, true,
                        usableDestinations(Dj, m)};
    AccurateCosts accurate;
    const CostSums sums = costSums(in, nullptr, accurate);
    const float cTot = guarded(sums.observed), cTotCal = guarded(sums.modelled);
    s.beta = static_cast<float>(exact::ext(s.beta) * (exact::ext(cTotCal) / exact::ext(cTot)));
    return BetaCalibration{s.beta, cTot, cTotCal, accurate.observed.value(),
                           accurate.modelled.value()};
}

} // namespace ombrive

#include "model/ExactKernels.h"
#include "model/ModelOperations.h"
#include "model/ModelSteps.h"
#include "model/ModelThreads.h"
#include "model/PlainElements.h"
#include "model/ProbabilitySnapshot.h"
#include "model/ZoneColumns.h"

#include <algorithm>
#include <vector>

namespace ombrive {

namespace {

using Group = SectorLayout::Group;

struct Workplace {
    std::int32_t location, sector;
    float amount;
};

// Workplaces 1 to 4 in their order: the zones' ind and mot activities, the
// zones' simp to PA activities, the enel units, the porto units.
std::vector<Workplace> workplaces(const ModelState& s) {
    const SectorLayout& L = s.layout;
    std::vector<Workplace> items;
    for (std::int32_t w = 0; w < L.nZones; ++w)
        for (std::int32_t k = 0; k < L.sectStart[Group::enel]; ++k)
            items.push_back({w, k, s.E.element(w, k, 0)});
    for (std::int32_t w = 0; w < L.nZones; ++w)
        for (std::int32_t k = L.sectStart[Group::simp]; k <= L.sectLast; ++k)
            items.push_back({w, k, s.E.element(w, k, 0)});
    for (std::int32_t u = 0; u < L.nEnel; ++u)
        items.push_back({L.locStart[1] + u, L.sectStart[Group::enel] + u,
                         s.E.element(L.locStart[1] + u, L.sectStart[Group::enel] + u, 0)});
    for (std::int32_t p = 0; p < L.nPorto; ++p)
        items.push_back({L.locStart[2] + p, L.sectStart[Group::porto] + p,
                         s.E.element(L.locStart[2] + p, L.sectStart[Group::porto] + p, 0)});
    return items;
}

exact::Coefficient workerFactor(const ModelState& s, float X, std::int32_t sector, std::int32_t o) {
    return exact::coefficient(X, s.Delta.element(sector, o, 0), s.Tfr.element(sector, o, 0));
}

// Pass 1: the residents of each zone and category, over all workplaces.
// Returns the range of each category's Pij layer over the zone destinations.
std::vector<exact::ValueRange> locateEmployedResidents(ModelState& s, const PijRanges* known) {
    const std::vector<Workplace> items = workplaces(s);
    const std::int32_t occ = s.layout.sectStart[Group::occup];
    std::vector<exact::ValueRange> ranges;
    computeZoneColumns(
        s, static_cast<std::size_t>(s.layout.nOccup),
        [&](std::size_t n) {
            const auto o = static_cast<std::int32_t>(n);
            ZoneColumn c;
            c.layer = occ + o;
            c.out = &s.Psim;
            c.outCol = o;
            c.plain = [&s, o](std::int32_t j) { return plain::employedResidents(s, j, o); };
            for (const Workplace& w : items)
                c.addTerm(w.location, workerFactor(s, w.amount, w.sector, o));
            return c;
        },
        {}, &ranges, known);
    return ranges;
}

// The sectors of a zone that are workplaces, in their order.
std::vector<std::int32_t> zoneSectors(const SectorLayout& L) {
    std::vector<std::int32_t> sectors;
    for (std::int32_t k = 0; k < L.sectStart[Group::enel]; ++k)
        sectors.push_back(k);
    for (std::int32_t k = L.sectStart[Group::simp]; k <= L.sectLast; ++k)
        sectors.push_back(k);
    return sectors;
}

// The terms of every zone workplace w of one category: its sectors'
// coefficients, without the zero ones, in sector order.
struct WorkplaceTerms {
    std::vector<double> fast;
    std::vector<exact::Extended> exact;
    std::vector<std::size_t> start; // zone w's terms are [start[w], start[w + 1])
    std::vector<char> nonNegative;  // per zone
    std::vector<TermBounds> bounds; // per zone
};

WorkplaceTerms workplaceTerms(const ModelState& s, const std::vector<std::int32_t>& sectors,
                              std::int32_t o) {
    const auto nZones = static_cast<std::size_t>(s.layout.nZones);
    WorkplaceTerms terms;
    terms.start.push_back(0);
    for (std::size_t w = 0; w < nZones; ++w) {
        bool nonNegative = true;
        for (std::int32_t k : sectors) {
            const exact::Coefficient b =
                workerFactor(s, s.E.element(static_cast<std::int32_t>(w), k, 0), k, o);
            nonNegative = nonNegative && b.fast >= 0.0;
            if (b.fast != 0.0) {
                terms.fast.push_back(b.fast);
                terms.exact.push_back(b.exact);
            }
        }
        terms.start.push_back(terms.fast.size());
        terms.nonNegative.push_back(nonNegative);
        TermBounds bounds;
        for (std::size_t t = terms.start[w]; t < terms.start[w + 1]; ++t) {
            bounds.smallestFactor = std::min(bounds.smallestFactor, terms.fast[t]);
            bounds.factorSum += terms.fast[t];
        }
        terms.bounds.push_back(bounds);
    }
    return terms;
}

// PijR(j, w, o) for the zones j of residence from `first` on, `count` of
// them, into out[0 .. count - 1]; `row` is zone w's row of Pij from
// destination `first` on, and `range` covers it.
void zoneWorkplace(const ModelState& s, const WorkplaceTerms& terms, std::int32_t w, std::int32_t o,
                   const exact::ValueRange& range, std::size_t first, std::size_t count,
                   const float* row, float* out) {
    const auto z = static_cast<std::size_t>(w);
    if (!terms.nonNegative[z] || !range.clean) {
        for (std::size_t j = 0; j < count; ++j)
            out[j] = plain::zoneWorkplace(s, static_cast<std::int32_t>(first + j), w, o);
        return;
    }
    const std::size_t begin = terms.start[z], n = terms.start[z + 1] - begin;
    std::fill(out, out + count, 0.0f);
    const exact::Terms one{nullptr, terms.fast.data() + begin, terms.exact.data() + begin, n};
    if (!termsNeedRangeCheck(terms.bounds[z], range.smallest, range.largest))
        return exact::accumulateOneRow(out, row, count, one);
    auto& rows = modelthreads::scratch<std::vector<const float*>, struct WorkplaceRows>();
    rows.assign(n, row);
    exact::accumulateTerms(out, 0, count, exact::Terms{rows.data(), one.fast, one.exact, n}, true);
}

constexpr std::size_t lookahead = 8;

void prefetchLanes(const float* row, std::size_t count) {
    for (std::size_t at = 0; at < count; at += 16)
        __builtin_prefetch(row + at);
    __builtin_prefetch(row + count - 1);
}

// The rows of the zone workplaces of one category's Pij layer, from
// destination `first` on: stored, or for a lazy layer computed from the
// block's decays.
struct WorkplaceRowsOf {
    const float* first = nullptr;
    std::size_t stride = 0;
    bool stored = true;
};

WorkplaceRowsOf workplaceRows(const ModelState& s, std::int32_t layer, std::size_t first,
                              std::size_t count, const double* decays) {
    const auto nZones = static_cast<std::size_t>(s.layout.nZones);
    if (const auto* snap = dynamic_cast<const ProbabilitySnapshot*>(s.Pij.lazySource(layer))) {
        auto& tile = modelthreads::scratch<std::vector<float>, struct WorkplaceProbabilities>();
        tile.resize(nZones * count);
        snap->probabilityBlock(layer, nZones, first, count, decays, tile.data());
        return {tile.data(), count, false};
    }
    return {s.Pij.layerData(layer) + first, static_cast<std::size_t>(s.Pij.cols()), true};
}

// One category's rows of PijR for the zones of residence [first, first +
// count): filled in a tile, workplace by workplace, and copied out.
void fillResidenceRows(ModelState& s, const WorkplaceTerms& terms, std::size_t o,
                       const exact::ValueRange& range, std::size_t first, std::size_t count,
                       const double* decays) {
    const SectorLayout& L = s.layout;
    const auto nZones = static_cast<std::size_t>(L.nZones);
    const auto nLoc = static_cast<std::size_t>(L.nLoc);
    const WorkplaceRowsOf layer = workplaceRows(
        s, L.sectStart[Group::occup] + static_cast<std::int32_t>(o), first, count, decays);
    // The task's whole rows of PijR, filled here and copied out past the
    // caches: stores column by column straight into PijR would first read
    // every line of it from memory.
    auto& tile = modelthreads::scratch<std::vector<float>, struct WorkplaceTile>();
    tile.resize(count * nLoc);
    float* out = tile.data();
    // A few workplaces' columns at a time, stored row by row: one column's
    // values lie a whole row of the tile apart.
    constexpr std::size_t columnsAtOnce = 8, height = 32;
    float columns[columnsAtOnce][height];
    for (std::size_t w0 = 0; w0 < nZones; w0 += columnsAtOnce) {
        const std::size_t n = std::min(columnsAtOnce, nZones - w0);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t w = w0 + k;
            // Stored rows lie far apart: ask for a coming one in time.
            if (layer.stored && w + lookahead < nZones)
                prefetchLanes(layer.first + (w + lookahead) * layer.stride, count);
            zoneWorkplace(s, terms, static_cast<std::int32_t>(w), static_cast<std::int32_t>(o),
                          range, first, count, layer.first + w * layer.stride, columns[k]);
        }
        for (std::size_t j = 0; j < count; ++j)
            for (std::size_t k = 0; k < n; ++k)
                out[j * nLoc + w0 + k] = columns[k][j];
    }
    for (std::int32_t u = 0; u < L.nEnel + L.nPorto; ++u) {
        const std::int32_t loc = L.locStart[1] + u;
        const std::int32_t sec =
            u < L.nEnel ? L.sectStart[Group::enel] + u : L.sectStart[Group::porto] + u - L.nEnel;
        for (std::size_t j = 0; j < count; ++j)
            out[j * nLoc + static_cast<std::size_t>(loc)] = plain::unitWorkplace(
                s, static_cast<std::int32_t>(first + j), loc, sec, static_cast<std::int32_t>(o));
    }
    exact::copyPastCaches(s.PijR.layerData(static_cast<std::int32_t>(o)) + first * nLoc, out,
                          count * nLoc);
}

// Pass 2: PijR by zone of residence, workplace and category. A task fills a
// few whole rows of the categories' layers (zones of residence j); the
// ranges of the categories' Pij layers come from pass 1. Where Pij is lazy a
// task takes its rows through every category, so that their decays serve
// all of them.
void locateWorkplaces(ModelState& s, const std::vector<exact::ValueRange>& ranges) {
    const SectorLayout& L = s.layout;
    const auto nZones = static_cast<std::size_t>(L.nZones);
    const auto nOccup = static_cast<std::size_t>(L.nOccup);
    if (nZones == 0 || nOccup == 0)
        return;
    const std::vector<std::int32_t> sectors = zoneSectors(L);
    const double work = static_cast<double>(nZones) * static_cast<double>(nZones) *
                        static_cast<double>(nOccup) * static_cast<double>(sectors.size() + 1);
    const std::size_t threads = modelthreads::forWork(work);
    std::vector<WorkplaceTerms> terms(nOccup);
    modelthreads::parallelFor(nOccup, threads, [&](std::size_t o) {
        terms[o] = workplaceTerms(s, sectors, static_cast<std::int32_t>(o));
    });
    const ProbabilitySnapshot* snap = nullptr;
    for (std::size_t o = 0; o < nOccup && !snap; ++o)
        snap = dynamic_cast<const ProbabilitySnapshot*>(
            s.Pij.lazySource(L.sectStart[Group::occup] + static_cast<std::int32_t>(o)));
    const std::size_t height = 32;
    const std::size_t blocks = (nZones + height - 1) / height;
    const std::size_t tasks = snap ? blocks : nOccup * blocks;
    modelthreads::parallelFor(tasks, threads, [&](std::size_t task) {
        const std::size_t b = snap ? task : task % blocks;
        const std::size_t first = b * height, count = std::min(height, nZones - first);
        const double* decays = nullptr;
        if (snap) {
            auto& tile = modelthreads::scratch<std::vector<double>, struct WorkplaceDecays>();
            tile.resize(nZones * count);
            snap->decayBlock(nZones, first, count, tile.data());
            decays = tile.data();
        }
        for (std::size_t o = snap ? 0 : task / blocks; o < (snap ? nOccup : task / blocks + 1); ++o)
            fillResidenceRows(s, terms[o], o, ranges[o], first, count, decays);
    });
}

} // namespace

void setNonOccupied(ModelState& s) {
    const std::int32_t nonocc = s.layout.nOccup;
    for (std::int32_t i = 0; i < s.layout.nZones; ++i) {
        s.P.element(i, nonocc, 0) = s.T.element(i, 0, 0);
        s.Psim.element(i, nonocc, 0) = s.T.element(i, 0, 0);
    }
}

void locateResidents(ModelState& s) {
    modelsteps::locateResidents(s, nullptr);
}

void modelsteps::locateResidents(ModelState& s, const PijRanges* known) {
    locateWorkplaces(s, locateEmployedResidents(s, known));
}

} // namespace ombrive

#include "model/ExactKernels.h"
#include "model/ModelOperations.h"
#include "model/ModelSteps.h"
#include "model/ModelThreads.h"
#include "model/PlainElements.h"
#include "model/ProbabilitySnapshot.h"
#include "model/ResidentWorkplaces.h"
#include "model/ZoneColumns.h"

#include <algorithm>
#include <cmath>
#include <memory>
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

// Whether every value of a category's PijR is finite: non-negative
// coefficients whose sums, times the largest probability, stay far below
// the largest float, over clean probabilities.
bool sumsStayFinite(const ResidentWorkplaces::Category& c) {
    constexpr double limit = 0x1p126;
    if (!c.range.clean)
        return false;
    const auto largest = static_cast<double>(c.range.largest) * (1.0 + 0x1p-20);
    for (std::size_t w = 0; w < c.nonNegative.size(); ++w)
        if (!c.nonNegative[w] || !(c.bounds[w].factorSum * largest < limit))
            return false;
    for (const exact::Extended& u : c.units) {
        const auto v = static_cast<double>(u);
        if (!(std::fabs(v) * largest < limit))
            return false;
    }
    return true;
}

// One category's coefficients, as E, Delta and Tfr give them now.
ResidentWorkplaces::Category category(const ModelState& s, const std::vector<std::int32_t>& sectors,
                                      std::int32_t o, const exact::ValueRange& range) {
    const SectorLayout& L = s.layout;
    const auto nZones = static_cast<std::size_t>(L.nZones);
    ResidentWorkplaces::Category c;
    c.range = range;
    c.start.push_back(0);
    bool allNonNegative = true;
    for (std::size_t w = 0; w < nZones; ++w) {
        bool nonNegative = true;
        for (std::int32_t k : sectors) {
            const exact::Coefficient b =
                workerFactor(s, s.E.element(static_cast<std::int32_t>(w), k, 0), k, o);
            nonNegative = nonNegative && b.fast >= 0.0;
            if (b.fast != 0.0) {
                c.fast.push_back(b.fast);
                c.exact.push_back(b.exact);
            }
        }
        c.start.push_back(c.fast.size());
        c.nonNegative.push_back(nonNegative);
        allNonNegative = allNonNegative && nonNegative;
        TermBounds bounds;
        for (std::size_t t = c.start[w]; t < c.start[w + 1]; ++t) {
            bounds.smallestFactor = std::min(bounds.smallestFactor, c.fast[t]);
            bounds.factorSum += c.fast[t];
        }
        c.bounds.push_back(bounds);
    }
    if (!allNonNegative || !range.clean)
        for (std::size_t w = 0; w < nZones; ++w)
            for (std::int32_t k : sectors)
                c.every.push_back(
                    workerFactor(s, s.E.element(static_cast<std::int32_t>(w), k, 0), k, o).exact);
    for (std::int32_t u = 0; u < L.nEnel + L.nPorto; ++u) {
        const std::int32_t loc = L.locStart[1] + u;
        const std::int32_t sec =
            u < L.nEnel ? L.sectStart[Group::enel] + u : L.sectStart[Group::porto] + u - L.nEnel;
        c.units.push_back(workerFactor(s, s.E.element(loc, sec, 0), sec, o).exact);
    }
    c.finite = sumsStayFinite(c);
    return c;
}

std::shared_ptr<ResidentWorkplaces> residentWorkplaces(const ModelState& s,
                                                       const std::vector<exact::ValueRange>& ranges,
                                                       std::size_t threads) {
    const SectorLayout& L = s.layout;
    const std::vector<std::int32_t> sectors = zoneSectors(L);
    auto r = std::make_shared<ResidentWorkplaces>();
    r->nZones = static_cast<std::size_t>(L.nZones);
    r->nLoc = static_cast<std::size_t>(L.nLoc);
    r->nSectors = sectors.size();
    r->nUnits = static_cast<std::size_t>(L.nEnel + L.nPorto);
    r->firstUnit = static_cast<std::size_t>(L.locStart[1]);
    r->occupLayer = L.sectStart[Group::occup];
    r->categories.resize(static_cast<std::size_t>(L.nOccup));
    modelthreads::parallelFor(r->categories.size(), threads, [&](std::size_t o) {
        r->categories[o] = category(s, sectors, static_cast<std::int32_t>(o), ranges[o]);
    });
    return r;
}

// Pass 2, computed now into PijR's storage: for a Pij that is not all the
// last press's. A task fills a few whole rows (zones of residence j) of one
// category's layer in a tile and copies it out past the caches; where some
// of the categories' layers are lazy, a task takes its rows through every
// category, so that their decays serve all of them.
void storeWorkplaces(ModelState& s, const ResidentWorkplaces& r, std::size_t threads) {
    const std::size_t nZones = r.nZones, nLoc = r.nLoc, nOccup = r.categories.size();
    const ProbabilitySnapshot* snap = nullptr;
    std::vector<float*> layers(nOccup);
    for (std::size_t o = 0; o < nOccup; ++o) {
        const auto k = r.occupLayer + static_cast<std::int32_t>(o);
        if (!snap)
            snap = dynamic_cast<const ProbabilitySnapshot*>(s.Pij.lazySource(k));
        layers[o] = s.PijR.layerForOverwrite(static_cast<std::int32_t>(o));
    }
    const std::size_t height = ResidentWorkplaces::rowBlock;
    const std::size_t blocks = (nZones + height - 1) / height;
    const std::size_t tasks = snap ? blocks : nOccup * blocks;
    const auto stride = static_cast<std::size_t>(s.Pij.cols());
    modelthreads::parallelFor(tasks, threads, [&](std::size_t task) {
        const std::size_t b = snap ? task : task % blocks;
        const std::size_t first = b * height, count = std::min(height, nZones - first);
        auto& decays = modelthreads::scratch<std::vector<double>, struct WorkplaceDecays>();
        if (snap) {
            decays.resize(nLoc * count);
            snap->decayBlock(nLoc, first, count, decays.data());
        }
        auto& out = modelthreads::scratch<std::vector<float>, struct WorkplaceTile>();
        out.resize(count * nLoc);
        const std::size_t from = snap ? 0 : task / blocks, to = snap ? nOccup : from + 1;
        for (std::size_t o = from; o < to; ++o) {
            const auto k = r.occupLayer + static_cast<std::int32_t>(o);
            ResidentWorkplaces::PijRows rows;
            if (const auto* lazy = dynamic_cast<const ProbabilitySnapshot*>(s.Pij.lazySource(k))) {
                auto& tile =
                    modelthreads::scratch<std::vector<float>, struct WorkplaceProbabilities>();
                tile.resize(nLoc * count);
                lazy->probabilityBlock(k, nLoc, first, count, decays.data(), tile.data());
                rows = {tile.data(), count, false};
            } else {
                rows = {s.Pij.layerData(k) + first, stride, true};
            }
            r.residenceRows(o, count, rows, out.data());
            exact::copyPastCaches(layers[o] + first * nLoc, out.data(), count * nLoc);
        }
    });
}

// Pass 2: PijR by zone of residence, workplace and category, from the
// ranges of the categories' Pij layers that pass 1 found. Where those
// layers are the last press's, PijR becomes lazy with what it is made of,
// and its values are computed where they are read.
void locateWorkplaces(ModelState& s, const std::vector<exact::ValueRange>& ranges) {
    const SectorLayout& L = s.layout;
    const auto nZones = static_cast<std::size_t>(L.nZones);
    const auto nOccup = static_cast<std::size_t>(L.nOccup);
    if (nZones == 0 || nOccup == 0)
        return;
    const double work = static_cast<double>(nZones) * static_cast<double>(nZones) *
                        static_cast<double>(nOccup) *
                        static_cast<double>(zoneSectors(L).size() + 1);
    const std::size_t threads = modelthreads::forWork(work);
    const std::shared_ptr<ResidentWorkplaces> r = residentWorkplaces(s, ranges, threads);
    bool lazy = s.lastPress != nullptr;
    for (std::size_t o = 0; o < nOccup && lazy; ++o)
        lazy = s.Pij.lazySource(r->occupLayer + static_cast<std::int32_t>(o)) ==
               static_cast<const LayerSource*>(s.lastPress.get());
    if (!lazy)
        return storeWorkplaces(s, *r, threads);
    r->pij = s.lastPress;
    s.PijR.makeLazy(r, 0, L.nOccup);
    if (s.PijR.pinned())
        modelthreads::parallelFor(nOccup, threads, [&](std::size_t o) {
            s.PijR.materialise(static_cast<std::int32_t>(o));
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

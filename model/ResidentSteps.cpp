#include "ExactKernels.h"
#include "ModelOperations.h"
#include "ModelThreads.h"
#include "PlainElements.h"
#include "ZoneColumns.h"

#include <algorithm>
#include <vector>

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

exact::Coefficient workerFactor(const ModelState& s, float X, std::int32_t sector,
                                std::int32_t o) {
    return exact::coefficient(X, s.Delta.element(sector, o, 0), s.Tfr.element(sector, o, 0));
}

// Pass 1: the residents of each zone and category, over all workplaces.
void locateEmployedResidents(ModelState& s) {
    const std::vector<Workplace> items = workplaces(s);
    const std::int32_t occ = s.layout.sectStart[Group::occup];
    computeZoneColumns(
        s, static_cast<std::size_t>(s.layout.nOccup),
        [&](std::size_t n) {
            const auto o = static_cast<std::int32_t>(n);
            ZoneColumn c;
            c.layer = occ + o;
            c.out = &s.Psim;
            c.outCol = o;
            c.plain = [&s, o](std::int32_t j) { return plain::employedResidents(s, j, o); };
            const float* layer = s.Pij.layerData(c.layer);
            const auto stride = static_cast<std::size_t>(s.Pij.cols());
            for (const Workplace& w : items)
                c.addTerm(layer + static_cast<std::size_t>(w.location) * stride,
                          workerFactor(s, w.amount, w.sector, o));
            return c;
        },
        {});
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

// PijR(j, w, o) for every zone j of residence, as a row over j.
void zoneWorkplaceRow(const ModelState& s, const std::vector<std::int32_t>& sectors,
                      std::int32_t w, std::int32_t o, float* row) {
    const auto nZones = static_cast<std::size_t>(s.layout.nZones);
    const float* p = s.Pij.layerData(s.layout.sectStart[Group::occup] + o) +
                     static_cast<std::size_t>(w) * static_cast<std::size_t>(s.Pij.cols());
    const exact::ValueRange range = exact::scanRows(p, 1, nZones, nZones);
    ZoneColumn c;
    for (std::int32_t k : sectors)
        c.addTerm(p, workerFactor(s, s.E.element(w, k, 0), k, o));
    if (!c.nonNegative || !range.clean) {
        for (std::size_t j = 0; j < nZones; ++j)
            row[j] = plain::zoneWorkplace(s, static_cast<std::int32_t>(j), w, o);
        return;
    }
    std::fill(row, row + nZones, 0.0f);
    const exact::Terms terms = c.terms();
    exact::accumulateTerms(row, 0, nZones, terms,
                           termsNeedRangeCheck(terms, range.smallest, range.largest));
}

// Pass 2: PijR by zone of residence, workplace and category. Tasks take a
// few workplaces of one category and write them row by row.
void locateWorkplaces(ModelState& s) {
    const SectorLayout& L = s.layout;
    const auto nZones = static_cast<std::size_t>(L.nZones);
    const auto nOccup = static_cast<std::size_t>(L.nOccup);
    if (nZones == 0 || nOccup == 0)
        return;
    const std::vector<std::int32_t> sectors = zoneSectors(L);
    const std::size_t group = std::clamp<std::size_t>(64 * 1024 / nZones, 1, 16);
    const std::size_t groups = (nZones + group - 1) / group;
    const std::size_t units = static_cast<std::size_t>(L.nEnel + L.nPorto);
    const double terms = static_cast<double>(nZones) * static_cast<double>(nZones) *
                         static_cast<double>(nOccup) * static_cast<double>(sectors.size() + 1);
    modelthreads::parallelFor(nOccup * (groups + units), modelthreads::forWork(terms),
                              [&](std::size_t task) {
        const auto o = static_cast<std::int32_t>(task / (groups + units));
        const std::size_t part = task % (groups + units);
        if (part >= groups) {
            const auto u = static_cast<std::int32_t>(part - groups);
            const std::int32_t loc = L.locStart[1] + u;
            const std::int32_t sec = u < L.nEnel ? L.sectStart[Group::enel] + u
                                                 : L.sectStart[Group::porto] + u - L.nEnel;
            for (std::int32_t j = 0; j < L.nZones; ++j)
                s.PijR.element(j, loc, o) = plain::unitWorkplace(s, j, loc, sec, o);
            return;
        }
        const std::size_t first = part * group, count = std::min(group, nZones - first);
        std::vector<float> rows(count * nZones);
        for (std::size_t w = 0; w < count; ++w)
            zoneWorkplaceRow(s, sectors, static_cast<std::int32_t>(first + w), o,
                             rows.data() + w * nZones);
        float* layer = s.PijR.layerData(o);
        const auto cols = static_cast<std::size_t>(s.PijR.cols());
        for (std::size_t j = 0; j < nZones; ++j)
            for (std::size_t w = 0; w < count; ++w)
                layer[j * cols + first + w] = rows[w * nZones + j];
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
    locateEmployedResidents(s);
    locateWorkplaces(s);
}

/*
 * Computes one press of the model with plain loops over float matrices, accumulating in double.
 * The probabilities in Pij come first, from W, Cij and beta; amounts from E and P are then
 * gathered into flat lists of items, and each target sums amount times coefficients times
 * probability over such a list. Employment collects in Esim and replaces E as a whole, and the
 * residents are then placed from that new E through Psim into P. The steps share nothing but the
 * ModelState, so their order in the last function carries the data from one to the next.
 */
#include "bench/PlainPeer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ombrive {

namespace peer {

namespace {

using Group = SectorLayout::Group;
// Destination zones are cut into strips of this width, so that running sums fit in small stack
// arrays: 1000 zones give (1000 + 511) / 512 = 2 strips, 512 and 488 wide.
constexpr std::int32_t block = 512;

float get(const matrix& m, std::int32_t i, std::int32_t j) {
    return m.element(i, j, 0);
}

void fillPij(ModelState& s) {
    const std::int32_t n = s.layout.nLoc, layers = s.layout.nSectExt;
    const float* W = s.W.layerData(0);
#pragma omp parallel for schedule(dynamic, 4)
    for (std::int32_t i = 0; i < n; ++i) {
        // Made afresh for each origin: S has to start at zero, and each thread needs its own.
        std::vector<double> decay(static_cast<std::size_t>(n)), S(static_cast<std::size_t>(layers));
        for (std::int32_t l = 0; l < n; ++l)
            decay[l] = std::exp(-double(s.beta) * double(get(s.Cij, i, l)));
        for (std::int32_t l = 0; l < n; ++l)
            for (std::int32_t k = 0; k < layers; ++k)
                S[k] += double(W[std::size_t(l) * layers + k]) * decay[l];
        for (std::int32_t k = 0; k < layers; ++k) {
            // Dividing by the sum makes a row add up to about 1: weights 2 and 1 with decays 1 and
            // 0.5 give S = 2.5 and the row 0.8, 0.2. Where all weights are zero, the small divisor
            // yields zeros instead of nan.
            const double d = S[k] == 0.0 ? 1e-6 : S[k];
            float* row = s.Pij.layerData(k) + std::size_t(i) * n;
            for (std::int32_t j = 0; j < n; ++j)
                row[j] = float(double(W[std::size_t(j) * layers + k]) * decay[j] / d);
        }
    }
}

// An amount, the row of its coefficients and its location.
struct Item {
    float amount;
    std::int32_t row, location;
};

// Copies the amounts, so a list keeps its values when E or P changes later. secondLast is
// inclusive and counts only with activities; a value below the start of simp leaves that range
// empty.
std::vector<Item> sources(const ModelState& s, std::int32_t secondLast, bool residents,
                          bool activities = true) {
    const SectorLayout& L = s.layout;
    std::vector<Item> items;
    auto zones = [&](std::int32_t first, std::int32_t last) {
        for (std::int32_t z = 0; z < L.nZones; ++z)
            for (std::int32_t k = first; k <= last; ++k)
                items.push_back({get(s.E, z, k), k, z});
    };
    if (activities) {
        zones(0, L.sectStart[Group::enel] - 1);
        zones(L.sectStart[Group::simp], secondLast);
        // A unit pairs one sector with one location at the same offset, so only that diagonal of E
        // is taken.
        for (std::int32_t u = 0; u < L.nEnel + L.nPorto; ++u)
            items.push_back({get(s.E, L.locStart[1] + u, L.sectStart[Group::enel] + u),
                             L.sectStart[Group::enel] + u, L.locStart[1] + u});
    }
    if (residents)
        for (std::int32_t c = 0; c < L.nOccExt; ++c)
            for (std::int32_t z = 0; z < L.nZones; ++z)
                items.push_back({get(s.P, z, c), L.sectStart[Group::occup] + c, z});
    return items;
}

// Esim(d, t) for every zone d and the targets [first, first + count).
void employZones(ModelState& s, const std::vector<Item>& items, std::int32_t first,
                 std::int32_t count) {
    const std::int32_t zones = s.layout.nZones, n = s.layout.nLoc;
    const std::int32_t blocks = (zones + block - 1) / block;
#pragma omp parallel for schedule(dynamic) collapse(2)
    // Each pair of target and strip writes its own cells of Esim, so the threads need no lock.
    for (std::int32_t t = first; t < first + count; ++t)
        for (std::int32_t b = 0; b < blocks; ++b) {
            const std::int32_t d0 = b * block, width = std::min(block, zones - d0);
            double acc[block] = {};
            for (const Item& it : items) {
                const double c = double(it.amount) * double(get(s.Gamma, it.row, t)) *
                                 double(get(s.C, it.row, t));
                if (c == 0.0)
                    continue;
                // Rows of Pij are the items' locations and columns the destinations; p starts at
                // the strip's first column.
                const float* p = s.Pij.layerData(t) + std::size_t(it.location) * n + d0;
                for (std::int32_t x = 0; x < width; ++x)
                    acc[x] += c * double(p[x]);
            }
            for (std::int32_t x = 0; x < width; ++x)
                s.Esim.element(d0 + x, t, 0) = float(acc[x] + double(get(s.D, d0 + x, t)));
        }
}

void employUnits(ModelState& s, const std::vector<Item>& items) {
    const SectorLayout& L = s.layout;
    for (std::int32_t u = 0; u < L.nEnel + L.nPorto; ++u) {
        const std::int32_t d = L.locStart[1] + u, t = L.sectStart[Group::enel] + u;
        double acc = 0.0;
        for (const Item& it : items)
            acc += double(it.amount) * double(get(s.Gamma, it.row, t)) *
                   double(get(s.C, it.row, t)) * double(s.Pij.element(it.location, d, t));
        s.Esim.element(d, t, 0) = float(acc + double(get(s.D, d, t)));
    }
}

void locateResidents(ModelState& s) {
    const SectorLayout& L = s.layout;
    // Each workplace's items side by side, for its commuters.
    std::vector<Item> places = sources(s, L.sectLast, false);
    // The list arrives ordered by sector; a stable sort keeps that order within a location, and
    // with it the order of the additions.
    std::stable_sort(places.begin(), places.end(),
                     [](const Item& a, const Item& b) { return a.location < b.location; });
    const std::int32_t zones = L.nZones, n = L.nLoc, occ = L.sectStart[Group::occup];
    const std::int32_t blocks = (zones + block - 1) / block;
#pragma omp parallel for schedule(dynamic) collapse(2)
    for (std::int32_t o = 0; o < L.nOccup; ++o)
        for (std::int32_t b = 0; b < blocks; ++b) {
            const std::int32_t j0 = b * block, width = std::min(block, zones - j0);
            double total[block] = {}, here[block] = {};
            for (std::size_t i = 0; i < places.size(); ++i) {
                const Item& it = places[i];
                const double c = double(it.amount) * double(get(s.Delta, it.row, o)) *
                                 double(get(s.Tfr, it.row, o));
                const float* p = s.Pij.layerData(occ + o) + std::size_t(it.location) * n + j0;
                for (std::int32_t x = 0; x < width; ++x)
                    here[x] += c * double(p[x]);
                // The workplace's commuters once its last item is in.
                if (i + 1 == places.size() || places[i + 1].location != it.location)
                    for (std::int32_t x = 0; x < width; ++x) {
                        // Transposed against Pij: here the row is the residence and the column the
                        // workplace.
                        s.PijR.element(j0 + x, it.location, o) = float(here[x]);
                        total[x] += here[x];
                        here[x] = 0.0;
                    }
            }
            for (std::int32_t x = 0; x < width; ++x)
                s.Psim.element(j0 + x, o, 0) = float(total[x]);
        }
}

} // namespace

void simulate(ModelState& s) {
    const SectorLayout& L = s.layout;
    fillPij(s);
    // Set before the lists are gathered from P, and in Psim too, because locateResidents fills
    // only the columns below nOccup and Psim finally overwrites P.
    for (std::int32_t i = 0; i < L.nZones; ++i)
        s.P.element(i, L.nOccup, 0) = s.Psim.element(i, L.nOccup, 0) = get(s.T, i, 0);
    const std::vector<Item> all = sources(s, L.sectLast, true);
    employZones(s, all, 0, L.sectStart[Group::enel]);
    employUnits(s, all);
    employZones(s, sources(s, L.sectStart[Group::spop] - 1, false), L.sectStart[Group::simp],
                L.nSimp);
    employZones(s, all, L.sectStart[Group::simppop], L.nSimppop);
    // Residents alone; the 0 is not used without activities.
    employZones(s, sources(s, 0, true, false), L.sectStart[Group::spop], L.nSpop);
    employZones(s, all, L.sectStart[Group::PA], L.nPA);
    // Only now, since every list above must read the earlier E, while locateResidents must read
    // the new one.
    s.E = s.Esim;
    locateResidents(s);
    s.P = s.Psim;
}

} // namespace peer

} // namespace ombrive

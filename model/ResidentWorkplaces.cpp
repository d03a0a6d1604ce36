/*
 * Combines location probabilities with workplace coefficients: a zone's value is a sum of one term
 * per sector, a unit's a single product. residenceRows works on probabilities its caller hands in,
 * while pressRows, behind fillRows and addCategoryRows, recomputes them block by block from pij,
 * as value does for one element. So pij must be set before any of these but residenceRows is
 * called. Probabilities come workplace by residence and results go out residence by workplace, so
 * both block paths transpose.
 */
#include "model/ResidentWorkplaces.h"

#include "model/ModelThreads.h"
#include "model/ProbabilitySnapshot.h"

#include <algorithm>

namespace ombrive {

namespace {

// Counted in workplaces, that is in rows of the stored layer, not in floats.
constexpr std::size_t lookahead = 8;

// Steps of 16 floats are 64 bytes, a common cache line size. The last prefetch is for a row that
// starts inside a line: 32 floats can then touch three lines, and elements 0, 16 and 31 reach them
// all. count must be at least 1.
void prefetchLanes(const float* row, std::size_t count) {
    for (std::size_t at = 0; at < count; at += 16)
        __builtin_prefetch(row + at);
    __builtin_prefetch(row + count - 1);
}

// Whether zone w's sums go the fast one-row way, unchecked.
bool takesOneRowSums(const ResidentWorkplaces::Category& c, std::size_t w) {
    // The bounds cover the zone's nonzero coefficients and the range the category's whole layer,
    // so one test answers for every residence.
    return c.nonNegative[w] && c.range.clean &&
           !termsNeedRangeCheck(c.bounds[w], c.range.smallest, c.range.largest);
}

} // namespace

// PijR(first + j, w, o) for j < count; row[j] is Pij(w, first + j).
void ResidentWorkplaces::zoneWorkplace(const Category& c, std::size_t w, std::size_t count,
                                       const float* row, float* out) const {
    // The extended way keeps the zero coefficients, since zero times an infinite or NaN
    // probability is NaN and dropping the term would change the sum. `every` is filled as soon as
    // one zone of the category has a negative coefficient or the range is not clean, so it is
    // there whenever this branch is taken.
    if (!c.nonNegative[w] || !c.range.clean) {
        const exact::Extended* every = c.every.data() + w * nSectors;
        for (std::size_t j = 0; j < count; ++j) {
            float sum = 0.0f;
            for (std::size_t k = 0; k < nSectors; ++k)
                sum = exact::addRounded(sum, every[k] * exact::ext(row[j]));
            out[j] = sum;
        }
        return;
    }
    const std::size_t begin = c.start[w], n = c.start[w + 1] - begin;
    if (takesOneRowSums(c, w))
        return exact::oneRowSums(out, row, count, 1, c.start.data() + w, c.fast.data(),
                                 c.exact.data());
    // accumulateTerms adds to what out holds, so out starts at zero.
    std::fill(out, out + count, 0.0f);
    const exact::Terms one{nullptr, c.fast.data() + begin, c.exact.data() + begin, n};
    auto& rows = modelthreads::scratch<std::vector<const float*>, struct WorkplaceRows>();
    // Each term is another sector's coefficient times the same probabilities, so all n row
    // pointers are equal.
    rows.assign(n, row);
    exact::accumulateTerms(out, 0, count, exact::Terms{rows.data(), one.fast, one.exact, n}, true);
}

void ResidentWorkplaces::residenceRows(std::size_t o, std::size_t count, const PijRows& rows,
                                       float* out) const {
    const Category& c = categories[o];
    // A few workplaces' columns at a time, stored row by row: one column's
    // values lie a whole row of out apart.
    constexpr std::size_t columnsAtOnce = 8;
    // Sized for rowBlock residences, so a larger count would write past a column.
    float columns[columnsAtOnce][rowBlock];
    for (std::size_t w0 = 0; w0 < nZones; w0 += columnsAtOnce) {
        const std::size_t n = std::min(columnsAtOnce, nZones - w0);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t w = w0 + k;
            // Stored rows lie far apart: ask for a coming one in time.
            if (rows.stored && w + lookahead < nZones)
                prefetchLanes(rows.first + (w + lookahead) * rows.stride, count);
            zoneWorkplace(c, w, count, rows.first + w * rows.stride, columns[k]);
        }
        for (std::size_t j = 0; j < count; ++j)
            for (std::size_t k = 0; k < n; ++k)
                out[j * nLoc + w0 + k] = columns[k][j];
    }
    // A unit has one coefficient, so its value is one extended product, rounded to float once.
    for (std::size_t u = 0; u < nUnits; ++u) {
        const std::size_t loc = firstUnit + u;
        const float* p = rows.first + loc * rows.stride;
        for (std::size_t j = 0; j < count; ++j)
            out[j * nLoc + loc] = static_cast<float>(c.units[u] * exact::ext(p[j]));
    }
}

void ResidentWorkplaces::pressRows(std::size_t first, std::size_t count, std::size_t from,
                                   std::size_t to, bool add, float* out) const {
    auto& decays = modelthreads::scratch<std::vector<double>, struct ResidenceDecays>();
    auto& tile = modelthreads::scratch<std::vector<float>, struct ResidenceProbabilities>();
    auto& sums = modelthreads::scratch<std::vector<float>, struct ResidenceSums>();
    decays.resize(workplaceBlock * count);
    tile.resize(workplaceBlock * count);
    sums.resize(workplaceBlock * count);
    // With nLoc 300 the blocks hold 128, 128 and 44 workplaces. An element of out belongs to one
    // workplace, hence to one block, so with add it still receives its categories in ascending
    // order, which float sums depend on.
    for (std::size_t q0 = 0; q0 < nLoc; q0 += workplaceBlock) {
        const std::size_t m = std::min(workplaceBlock, nLoc - q0);
        // Taken before the category loop, as all categories share these decays.
        pij->decayBlock(q0, m, first, count, decays.data());
        for (std::size_t o = from; o < to; ++o) {
            const Category& c = categories[o];
            pij->probabilityBlock(occupLayer + static_cast<std::int32_t>(o), q0, m, first, count,
                                  decays.data(), tile.data());
            // The locations after the zones are the units, one term each.
            const std::size_t zones = q0 < nZones ? std::min(m, nZones - q0) : 0;
            // The block's zones go through one kernel call only if every one of them qualifies.
            // Otherwise zoneWorkplace takes them singly and chooses again for each.
            bool oneWay = true;
            for (std::size_t q = q0; q < q0 + zones && oneWay; ++q)
                oneWay = takesOneRowSums(c, q);
            if (oneWay)
                exact::oneRowSums(sums.data(), tile.data(), count, zones, c.start.data() + q0,
                                  c.fast.data(), c.exact.data());
            // After the joint call only the units are left. With nZones 150, nLoc 172 and q0 =
            // 128, zones is 22 and k starts at 22, which is location 150.
            for (std::size_t k = oneWay ? zones : 0; k < m; ++k) {
                const std::size_t q = q0 + k;
                const float* p = tile.data() + k * count;
                float* at = sums.data() + k * count;
                if (q < nZones) {
                    zoneWorkplace(c, q, count, p, at);
                } else {
                    const exact::Extended b = c.units[q - firstUnit];
                    for (std::size_t j = 0; j < count; ++j)
                        at[j] = static_cast<float>(b * exact::ext(p[j]));
                }
            }
            exact::transposeInto(out + q0, nLoc, sums.data(), count, count, m, add);
        }
    }
}

void ResidentWorkplaces::fillRows(std::int32_t layer, std::int32_t firstRow, std::int32_t rowCount,
                                  float* out) const {
    const auto o = static_cast<std::size_t>(layer);
    const auto end = static_cast<std::size_t>(firstRow) + static_cast<std::size_t>(rowCount);
    // 70 rows are taken as 32, 32 and 6, since pressRows accepts at most rowBlock rows.
    for (auto j0 = static_cast<std::size_t>(firstRow); j0 < end; j0 += rowBlock)
        pressRows(j0, std::min(rowBlock, end - j0), o, o + 1, false,
                  out + (j0 - static_cast<std::size_t>(firstRow)) * nLoc);
}

void ResidentWorkplaces::addCategoryRows(std::size_t firstRow, std::size_t rowCount,
                                         float* out) const {
    const std::size_t end = firstRow + rowCount;
    // The blocks of rows fillRows takes, so that each value is its own.
    for (std::size_t j0 = firstRow; j0 < end; j0 += rowBlock) {
        const std::size_t n = std::min(rowBlock, end - j0);
        // With add set, out must hold valid floats beforehand: they are the start of the running
        // sums.
        pressRows(j0, n, 0, categories.size(), true, out + (j0 - firstRow) * nLoc);
    }
}

float ResidentWorkplaces::value(std::int32_t i, std::int32_t j, std::int32_t layer) const {
    // Pij has the workplace first and the residence second, the reverse of this layer, so i and j
    // change places.
    const float p = pij->value(j, i, occupLayer + layer);
    const Category& c = categories[static_cast<std::size_t>(layer)];
    const auto w = static_cast<std::size_t>(j);
    if (w >= nZones)
        return static_cast<float>(c.units[w - firstUnit] * exact::ext(p));
    float out = 0.0f;
    // A row of length one goes through the same choice of method as a whole block.
    zoneWorkplace(c, w, 1, &p, &out);
    return out;
}

} // namespace ombrive

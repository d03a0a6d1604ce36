#pragma once

#include "matrix/Matrix.h"
#include "model/ExactArithmetic.h"
#include "model/ExactKernels.h"
#include "model/ZoneColumns.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ombrive {

class ProbabilitySnapshot;

// What Pij (r) of one run of locateResidents is made of: each category's
// workplace coefficients as E, Delta and Tfr gave them, the range of the
// category's Pij layer, and (when Pij was lazy) the press's probabilities.
// As the lazy source of PijR it gives the same floats that the run would
// have stored, whatever E, Delta, Tfr or Pij hold by then.
class ResidentWorkplaces final : public LayerSource {
  public:
    // A category's terms: zone w's coefficients, without the zero ones, in
    // sector order, are [start[w], start[w + 1]).
    struct Category {
        std::vector<double> fast;
        std::vector<exact::Extended> exact;
        std::vector<std::size_t> start;
        std::vector<char> nonNegative;  // per zone
        std::vector<TermBounds> bounds; // per zone
        // Every sector's coefficient of every zone, zero ones included, for
        // the extended form (only where the sums cannot take the fast way).
        std::vector<exact::Extended> every;
        std::vector<exact::Extended> units; // the enel units', then the porto units'
        exact::ValueRange range;            // of the category's Pij layer
        bool finite = false;                // every PijR value known finite
    };

    // The rows of a category's Pij layer that the sums read: workplace q's
    // values for the zones of residence from the first one on.
    struct PijRows {
        const float* first = nullptr;
        std::size_t stride = 0;
        bool stored = true; // far apart in Pij's storage, not a compact tile
    };

    std::size_t nZones = 0, nLoc = 0, nSectors = 0, nUnits = 0, firstUnit = 0;
    std::int32_t occupLayer = 0; // Pij's layer of category 0
    std::vector<Category> categories;
    std::shared_ptr<const ProbabilitySnapshot> pij;

    // count rows of category o's layer (count <= rowBlock), those of the
    // residences whose probabilities `rows` holds, into out, count rows of
    // nLoc.
    static constexpr std::size_t rowBlock = 32;
    void residenceRows(std::size_t o, std::size_t count, const PijRows& rows, float* out) const;

    void fillRows(std::int32_t layer, std::int32_t firstRow, std::int32_t rowCount,
                  float* out) const override;
    // Adds rows [firstRow, firstRow + rowCount) of every category's layer,
    // category by category in order, to out: the floats fillRows gives,
    // each added as to a running float sum, with the decays of a block of
    // rows computed once for all the categories.
    void addCategoryRows(std::size_t firstRow, std::size_t rowCount, float* out) const;
    float value(std::int32_t i, std::int32_t j, std::int32_t layer) const override;
    bool knownFinite(std::int32_t layer) const override {
        return static_cast<std::size_t>(layer) < categories.size() &&
               categories[static_cast<std::size_t>(layer)].finite;
    }

  private:
    // Workplaces taken at once in a block of rows: their decays, their
    // probabilities and their sums stay in the core's own caches, where those
    // of a whole row of workplaces would not.
    static constexpr std::size_t workplaceBlock = 128;
    // Rows [first, first + count) (count <= rowBlock) of categories
    // [from, to), from the press's probabilities, into out, count rows of
    // nLoc: each value stored, or (add) added to out's as to a running float
    // sum, category by category in order.
    void pressRows(std::size_t first, std::size_t count, std::size_t from, std::size_t to, bool add,
                   float* out) const;
    void zoneWorkplace(const Category& c, std::size_t w, std::size_t count, const float* row,
                       float* out) const;
};

} // namespace ombrive

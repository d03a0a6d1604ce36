/*
 * Finds the sector group of an extended index from the group starts in the layout, and from the
 * groups of row and column decides whether a coefficient pair is read. The scan applies this to
 * each cell of layer 0 and records the rest. The case table must stay in step with the source sets
 * chosen in model/EmploymentSteps.cpp.
 */
#include "model/CoefficientBlocks.h"

namespace ombrive {

using Group = SectorLayout::Group;

Group groupOf(const SectorLayout& L, std::int32_t extended) {
    // Going from the last group down means that where two groups share a start, the later one
    // wins. An index below the other starts falls through to ind.
    for (int g = Group::nonocc; g > Group::ind; --g)
        if (extended >= L.sectStart[static_cast<std::size_t>(g)])
            return static_cast<Group>(g);
    return Group::ind;
}

bool coefficientRead(const SectorLayout& L, std::int32_t row, std::int32_t column) {
    const Group source = groupOf(L, row), target = groupOf(L, column);
    const bool resident = source == Group::occup || source == Group::nonocc;
    switch (target) {
    case Group::occup:
    case Group::nonocc:
        return false;
    case Group::simp:
        return source == Group::ind || source == Group::mot || source == Group::enel ||
               source == Group::porto || source == Group::simp || source == Group::simppop;
    case Group::spop:
        return resident;
    default:
        return true;
    }
}

// Only a pair that would add something if it were read: Gamma and C both
// non-zero (a C filled down a whole column is no mistake where Gamma is 0).
UnreadCoefficients unreadCoefficients(const ModelState& s) {
    UnreadCoefficients found;
    const SectorLayout& L = s.layout;
    for (std::int32_t r = 0; r < s.Gamma.rows(); ++r)
        for (std::int32_t t = 0; t < s.Gamma.cols(); ++t) {
            const float gamma = s.Gamma.element(r, t, 0), c = s.C.element(r, t, 0);
            if (gamma == 0.0f || c == 0.0f || coefficientRead(L, r, t))
                continue;
            ++found.count;
            // The count goes on past the cap: seven hits give a count of 7 and five named cells.
            if (found.first.size() < unreadCellsNamed)
                found.first.push_back(
                    UnreadCell{r, t, s.GammaRows.labelOrEmpty(static_cast<std::size_t>(r)),
                               s.GammaCols.labelOrEmpty(static_cast<std::size_t>(t)), gamma, c});
        }
    return found;
}

} // namespace ombrive

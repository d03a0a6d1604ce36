/*
 * Turns the group counts into axis lengths and start offsets by running sums, so the counts must
 * be set and within countsWithin() before computeDerived() runs.
 */
#include "model/SectorLayout.h"

namespace ombrive {

void SectorLayout::computeDerived() {
    locStart = {0, nZones, nZones + nEnel};
    nLoc = nZones + nEnel + nPorto;

    const std::array<std::int32_t, 10> counts = {nInd,     nMot,  nEnel, nPorto, nSimp,
                                                 nSimppop, nSpop, nPA,   nOccup, nNonOcc};
    // Each start is the sum of the counts before it: with nInd = 3 and nMot = 2, enel starts at 5.
    sectStart[0] = 0;
    for (std::size_t g = 1; g < sectStart.size(); ++g)
        sectStart[g] = sectStart[g - 1] + counts[g - 1];
    nSect = sectStart[occup];
    sectLast = nSect - 1;
    nSectExt = nSect + nOccup + nNonOcc;
    nOccExt = nOccup + nNonOcc;
}

bool SectorLayout::countsWithin(std::int32_t most) const {
    for (const std::int32_t n : {nZones, nInd, nMot, nEnel, nPorto, nSimp, nSimppop, nSpop, nOccup})
        if (n < 0 || n > most)
            return false;
    return nPA == 1 && nNonOcc == 1;
}

} // namespace ombrive

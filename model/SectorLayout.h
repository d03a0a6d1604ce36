#pragma once

#include <array>
#include <cstdint>

namespace ombrive {

// The group counts read from the label files and everything derived from
// them: axis lengths and where each group starts on an axis.
struct SectorLayout {
    // Sector groups in axis order; the first eight make the sector axis, all
    // ten the extended sector axis.
    enum Group { ind, mot, enel, porto, simp, simppop, spop, PA, occup, nonocc };

    std::int32_t nZones = 0;
    std::int32_t nInd = 0;
    std::int32_t nMot = 0;
    std::int32_t nEnel = 0;
    std::int32_t nPorto = 0;
    std::int32_t nSimp = 0;
    std::int32_t nSimppop = 0;
    std::int32_t nSpop = 0;
    std::int32_t nPA = 1;
    std::int32_t nOccup = 0;
    std::int32_t nNonOcc = 1;

    std::int32_t nLoc = 0;
    std::int32_t nSect = 0;
    std::int32_t nSectExt = 0;
    std::int32_t nOccExt = 0;

    std::array<std::int32_t, 3> locStart{};   // zones, enel units, porto units
    std::array<std::int32_t, 10> sectStart{}; // indexed by Group
    std::int32_t sectLast = 0;                // last sector, also the PA sector

    // Fills the derived sizes and group starts from the counts.
    void computeDerived();

    // Whether every group count read from a label file lies in 0..most and
    // the two fixed groups have their one sector: what computeDerived() and
    // the matrices' shapes rely on (no sum of counts can overflow then).
    bool countsWithin(std::int32_t most) const;
};

} // namespace ombrive

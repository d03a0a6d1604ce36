#pragma once

#include "model/ModelState.h"

#include <cstdint>

namespace ombrive {

// Single elements of the model's results written exactly as the model
// defines them, one sum at a time. The fast operations use them where their
// vector paths do not apply (negative or non-finite inputs, one-element
// targets).
namespace plain {

// The sources of an employment step, by kind.
struct Sources {
    bool zoneActivities = true;      // ind and mot activities of the zones
    bool otherZoneActivities = true; // simp to PA activities of the zones
    bool simpOnly = false;           // ... limited to simp and simppop
    bool units = true;               // enel and porto units
    bool residents = true;           // residents of every category
};

// Esim(d, t): the step's sources in their order, then D(d, t).
float employment(const ModelState& s, std::int32_t d, std::int32_t t, const Sources& sources);

// Psim(j, o): the workers of category o living in zone j.
float employedResidents(const ModelState& s, std::int32_t j, std::int32_t o);

// PijR(j, w, o) for a zone w: its sector activities, in sector order.
float zoneWorkplace(const ModelState& s, std::int32_t j, std::int32_t w, std::int32_t o);

// PijR(j, loc, o) for the unit of location loc and sector sec: one term.
float unitWorkplace(const ModelState& s, std::int32_t j, std::int32_t loc, std::int32_t sec,
                    std::int32_t o);

// S(i, k) of the location probability, with the guard for 0.
float probabilityDenominator(const ModelState& s, std::int32_t i, std::int32_t k);

} // namespace plain

} // namespace ombrive

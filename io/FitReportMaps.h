#pragma once

#include "io/MatrixMap.h"
#include "io/ZoneGeometry.h"
#include "model/FitDiagnostics.h"

#include <string>
#include <utility>
#include <vector>

namespace ombrive {

// What the maps of a report are drawn from besides its figures.
struct ReportMapInput {
    const ZoneGeometry* geometry = nullptr;
    PlaceLabels labels;
    std::string geometryNote; // where the geometry came from, for the reader
    // The weights W of each sector and category: name, one value per location.
    std::vector<std::pair<std::string, std::vector<double>>> weights;
};

// The report's maps as one HTML section: observed and modelled E and P by
// zone, their residual (modelled - observed) on diverging classes, in total
// and for each sector and category, the weights W, and the largest observed
// and modelled flows as lines.
std::string fitReportMapSection(const FitDiagnostics& figures, const ReportMapInput& input);

// The weights of a state for the report's maps.
std::vector<std::pair<std::string, std::vector<double>>> reportWeights(const ModelState& state);

// How many of the largest flows are drawn as lines.
inline constexpr std::size_t reportFlowLines = 30;

} // namespace ombrive

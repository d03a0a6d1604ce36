#pragma once

#include "io/MatrixMap.h"
#include "io/ZoneGeometry.h"
#include "model/FitDiagnostics.h"

#include <filesystem>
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

// The maps' section of the report on state, for every front end: from the
// geometry file given (with its zone field), else from folder's zone.gpkg,
// zone.geojson or zone.shp; empty without either. A file given that cannot
// be read is the error; one found in the folder that cannot be read leaves
// the report without maps, with a warning.
Expected<std::string, FileError>
reportMapsFor(const ModelState& state, const FitDiagnostics& figures, const std::string& file,
              const std::string& zoneField, const std::filesystem::path& folder,
              std::vector<std::string>& warnings);

// How many of the largest flows are drawn as lines.
inline constexpr std::size_t reportFlowLines = 30;

} // namespace ombrive

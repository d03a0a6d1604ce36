#pragma once

#include "base/FileError.h"
#include "io/MatrixMap.h"
#include "io/NewStudyArea.h"
#include "io/ZoneGeometryFile.h"
#include "model/FitDiagnostics.h"
#include "model/MatrixCatalogue.h"
#include "model/ModelState.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ombrive {

// Where the zone geometry of a step comes from: a file, named as the user
// gave it (taken from the study folder when relative, like every file of
// the session), or else the study folder's zone.gpkg, zone.geojson or
// zone.shp.
struct GeometryChoice {
    std::string file;
    std::string zoneField;
};

// The map steps every front end runs: the geometry, one matrix's column as
// a map, the zones with a matrix's columns as a GeoPackage, and the maps of
// the report. Warnings (zones without a shape, shapes without a zone) are
// collected for the front end to show.
class MapSteps {
  public:
    // folder: the study folder, where the geometry is looked for and
    // relative names are taken from (empty: the current directory).
    MapSteps(ModelState& state, std::filesystem::path folder)
        : model(state), studyFolder(std::move(folder)) {}

    FileResult<ZoneGeometry> geometry(const GeometryChoice& choice);

    // What a map step drew: the title and how many zones had a shape.
    struct Drawn {
        std::string title;
        std::size_t zonesDrawn = 0, zones = 0;
    };
    // A map of m's chosen column as SVG, or PNG for a name ending in ".png".
    FileResult<Drawn> drawMap(const NamedMatrix& m, const MatrixMapChoice& column,
                              const GeometryChoice& choice, const std::string& file);
    IoResult exportGeoPackage(const NamedMatrix& m, int layer, const GeometryChoice& choice,
                              const std::string& file);
    // The report's section of maps; empty when no geometry is given or found.
    FileResult<std::string> reportMaps(const FitDiagnostics& figures, const GeometryChoice& choice);

    std::vector<std::string> takeWarnings();

  private:
    std::string resolve(const std::string& path) const;

    ModelState& model;
    std::filesystem::path studyFolder;
    std::vector<std::string> warnings;
};

// new-area: a study area from the analyst's files, their relative names and
// dir's taken from folder.
IoResult newStudyArea(const std::filesystem::path& folder, const std::string& dir,
                      NewAreaSources sources, NewAreaSummary& summary);

} // namespace ombrive

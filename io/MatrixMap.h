#pragma once

#include "base/Expected.h"
#include "base/FileError.h"
#include "io/ZoneGeometryFile.h"
#include "io/ZoneMapSvg.h"
#include "model/MatrixCatalogue.h"
#include "model/ModelState.h"

#include <string>
#include <vector>

namespace ombrive {

// The names the geometry is matched with: the zones, then the point units
// (enel, then porto), as UTF-8.
struct PlaceLabels {
    std::vector<std::string> zones, units;
};
PlaceLabels placeLabels(const ModelState& state);

// The geometry of the study area: from file when given, else from the study
// folder's zone.gpkg, zone.geojson or zone.shp (in folder). A missing file
// is an error that says which names were looked for.
Expected<ZoneGeometryRead, FileError> studyAreaGeometry(const ModelState& state,
                                                        const std::string& file,
                                                        const std::string& zoneField,
                                                        const std::string& folder = {});

// What a map of one matrix shows: a layer and one column (by label or by
// 0-based number), or with no column the total over the columns.
struct MatrixMapChoice {
    int layer = 0;
    std::string column;
    int columnIndex = -1; // with no column text: a column by its index; -1 the total
};

// The values of a matrix whose rows are zones or locations, by zone and by
// point unit (none for a matrix by zone), with the map's title; an error
// text (Italian) for a matrix by sector or an unknown column or layer.
Expected<zonemap::MapContent, std::string>
matrixMapContent(const ModelState& state, const NamedMatrix& m, const MatrixMapChoice& choice);

// One attribute per column of a layer of m, named by the column labels, for
// a GeoPackage; an error for a matrix whose rows are not places.
Expected<std::vector<ZoneAttribute>, std::string> matrixAttributes(const ModelState& state,
                                                                   const NamedMatrix& m, int layer);

// Writes a map as SVG, or as PNG when the name ends in ".png".
IoResult saveZoneMap(const ZoneGeometry& geometry, const zonemap::MapContent& content,
                     const std::string& path);

} // namespace ombrive

#pragma once

#include "base/Expected.h"
#include "base/FileError.h"
#include "io/ZoneGeometry.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ombrive {

// The names under which a study folder holds its geometry, in the order they
// are looked for: every front end finds it there without being told.
inline constexpr std::array<const char*, 3> zoneGeometryFileNames = {"zone.gpkg", "zone.geojson",
                                                                     "zone.shp"};

// The first of those names that dir holds; nothing when none.
std::optional<std::filesystem::path> findZoneGeometryFile(const std::filesystem::path& dir);

struct ZoneGeometryOptions {
    // The attribute whose values are the zone labels; empty: in each layer,
    // the attribute (text ones first) that names the most zones and units.
    std::string zoneField;
};

struct ZoneGeometryRead {
    ZoneGeometry geometry;
    // Zones without a shape, shapes without a zone, zones with several
    // shapes: one line each, in Italian.
    std::vector<std::string> warnings;
};

// Reads the zones and point units of a study area from any vector file GDAL
// reads (GeoPackage, Shapefile, GeoJSON, FlatGeobuf, a CSV with x and y or
// lon and lat columns). Polygons name zones; points name point units (or
// zones given as points). A projected plane is kept; geographic coordinates
// are projected on a Lambert azimuthal equal-area plane centred on the area,
// so that areas and the scale bar hold.
Expected<ZoneGeometryRead, FileError> readZoneGeometry(const std::string& path,
                                                       const std::vector<std::string>& zoneLabels,
                                                       const std::vector<std::string>& unitLabels,
                                                       const ZoneGeometryOptions& options = {});

// The zone names of a table or geometry that GDAL reads (a CSV with a header
// line, a GeoPackage, a Shapefile, ...): the values of attribute field of
// its first layer, or of its first text attribute, in the file's order.
Expected<std::vector<std::string>, FileError> readZoneNames(const std::string& path,
                                                            const std::string& field);

// One attribute of the zones (a column of a matrix): a value per row, the
// zones first, then the point units when the matrix has rows for them.
struct ZoneAttribute {
    std::string name;
    std::vector<double> values;
};

// Writes a GeoPackage for a GIS: the layer "zone" with the zones' shapes, the
// attribute "nome" and one attribute per column; the point units, when any
// has a position and the columns have values for them, in the layer
// "unita". The file is complete or not written.
IoResult writeZoneGeoPackage(const std::string& path, const ZoneGeometry& geometry,
                             const std::vector<std::string>& zoneLabels,
                             const std::vector<std::string>& unitLabels,
                             const std::vector<ZoneAttribute>& attributes);

} // namespace ombrive

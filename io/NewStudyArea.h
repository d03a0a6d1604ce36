#pragma once

#include "base/FileError.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ombrive {

// Where a new study area comes from: the analyst's own files.
struct NewAreaSources {
    std::string zonesFile; // a geometry or a table; the zones are the values of zoneField
    std::string zoneField; // empty: the first text attribute
    // Records "nome,gruppo": a sector and its group (ind, mot, simp, simppop,
    // spop); a header record is allowed.
    std::string sectorsFile;
    // Records "nome,gruppo[,x,y]": a point unit, its group (enel, porto) and
    // its position in the plane of the zones' geometry; optional.
    std::string unitsFile;
    // One category of employed residents per record; optional ("Occupati").
    std::string occupationsFile;
};

// What was made, for the user.
struct NewAreaSummary {
    std::size_t zones = 0, sectors = 0, units = 0, occupations = 0;
    bool geometryWritten = false; // zone.gpkg, from a geometry of the zones
    std::vector<std::string> warnings;
};

// The state file of a new study area.
inline constexpr const char* newAreaStateFile = "area.OMB";

// Writes the nine label files (UTF-8) of a new study area into dir (created
// when missing), the state file of its initial values and, when the zones
// come with shapes, the geometry as zone.gpkg. A folder that holds any label
// file is refused untouched; so is a name twice in a group, a group that is
// none of the five, or no zone. Nothing is written until everything read.
IoResult createStudyArea(const std::filesystem::path& dir, const NewAreaSources& sources,
                         NewAreaSummary& summary);

} // namespace ombrive

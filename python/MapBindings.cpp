/*
 * Hands the zone geometry of a study area to Python as plain lists, tuples and dicts, and gives
 * the maps' section of a report as text. Both go through a MapSteps that is built inside a locked
 * call and lives only as long as that call, so shapes, text and warnings are moved out before it
 * ends. Python objects are made and errors raised afterwards. The two differ in what a failure
 * does: reading the geometry raises, while the report goes on without its maps. The remaining
 * calls lend Python the class bounds and scale bar of the other maps, so that all maps agree.
 */
#include "python/MapBindings.h"

#include "io/MatrixMap.h"
#include "io/ZoneMapSvg.h"
#include "python/PythonErrors.h"
#include "session/MapSteps.h"

#include <pybind11/stl.h>

#include <filesystem>

namespace ombrive {

namespace py = pybind11;

namespace {

// Rings and points keep their order, and each point becomes an (x, y) tuple. A zone without rings
// gives an empty list.
py::list ringsOf(const std::vector<MapRing>& rings) {
    py::list out;
    for (const MapRing& ring : rings) {
        py::list points;
        for (MapPoint p : ring)
            points.append(py::make_tuple(p.x, p.y));
        out.append(points);
    }
    return out;
}

// The geometry as plain Python data: the zones' rings and the units'
// points with their labels, the plane and the warnings, which the package
// turns into a GeoDataFrame.
py::dict geometryData(PythonModel& model, const std::string& path, const std::string& field) {
    // A name given is taken from the current directory, as every Python call
    // takes it; without one, the study folder's geometry.
    const std::string file = path.empty() ? path : std::filesystem::absolute(path).string();
    std::vector<std::string> warnings;
    const auto read = model.locked([&](ModelState& s) {
        MapSteps steps(s, model.folder());
        auto shapes = steps.geometry({file, field});
        warnings = steps.takeWarnings();
        return shapes;
    });
    // The error carries the path as the caller gave it, not the absolute one used for reading.
    if (!read)
        raiseFailure(read.error(), describe(read.error()), path);
    const ZoneGeometry& g = *read;
    // Labels and shapes are joined by position: label z belongs to rings z, and label u to point
    // u. The geometry must therefore hold an entry for every label, in the order of the label
    // files.
    const PlaceLabels labels = placeLabels(model.fixedParts());
    py::list zones, units;
    for (std::size_t z = 0; z < labels.zones.size(); ++z)
        zones.append(py::make_tuple(labels.zones[z], ringsOf(g.zones[z])));
    // A unit without a point keeps its place in the list with None, so positions still match the
    // model's matrices.
    for (std::size_t u = 0; u < labels.units.size(); ++u)
        units.append(py::make_tuple(
            labels.units[u], g.units[u] ? py::object(py::make_tuple(g.units[u]->x, g.units[u]->y))
                                        : py::object(py::none())));
    py::dict data;
    data["zones"] = zones;
    data["units"] = units;
    data["crs"] = g.crsWkt.empty() ? py::object(py::none()) : py::object(py::str(g.crsWkt));
    data["crs_name"] = g.crsName;
    data["metres_per_unit"] = g.metresPerUnit;
    data["file"] = g.sourceFile;
    data["zone_field"] = g.zoneField;
    // Warnings are returned as data here and left for the Python side to give; reportMapSection
    // gives its own directly.
    data["warnings"] = warnings;
    return data;
}

} // namespace

void declareMaps(ModelClass& model) {
    model.def("_geometry", &geometryData, py::arg("path") = "", py::arg("zone_field") = "",
              "The zone geometry as plain data; see Model.geometry.");
    // The classes of the batch tool's and the report's maps, for plot_map.
    model.def_static(
        "_class_bounds",
        [](const std::vector<double>& values, int classes, bool diverging) {
            return zonemap::classBounds(values, classes,
                                        diverging ? zonemap::Scheme::diverging
                                                  : zonemap::Scheme::sequential);
        },
        py::arg("values"), py::arg("classes"), py::arg("diverging"),
        "The bounds of the classes of the batch tool's maps; see Model.plot_map.");
    model.def_static("_scale_bar_length", &zonemap::scaleBarLength, py::arg("span"),
                     "A round length of about a quarter of span, for a scale bar.");
    model.def_static("_distance_text", &zonemap::distanceText, py::arg("metres"),
                     "A scale bar's text: \"500 m\", \"20 km\".");
}

std::string reportMapSection(PythonModel& model, const FitDiagnostics& figures) {
    std::vector<std::string> warnings;
    const auto maps = model.locked([&](ModelState& s) {
        MapSteps steps(s, model.folder());
        auto section = steps.reportMaps(figures, {});
        warnings = steps.takeWarnings();
        return section;
    });
    for (const std::string& w : warnings)
        warnStudyArea(w);
    // Without a result the section is empty text, which the report can append like any other. The
    // reason is not raised from here.
    return maps ? *maps : std::string();
}

} // namespace ombrive

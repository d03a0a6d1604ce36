/*
 * Turns a model's matrices and fit figures into zone maps, GeoPackage files and report maps, and
 * creates new study areas. The MapSteps methods share the model, the study folder against which
 * relative paths are read, and a list of warnings that grows from call to call until takeWarnings
 * empties it.
 */
#include "session/MapSteps.h"

#include "io/FitReportMaps.h"

namespace ombrive {

// With study folder /area, "zones.shp" becomes /area/zones.shp. An empty path stays empty, because
// geometry tests for it as "no file chosen".
std::string MapSteps::resolve(const std::string& path) const {
    if (studyFolder.empty() || path.empty() || std::filesystem::path(path).is_absolute())
        return path;
    return (studyFolder / path).string();
}

std::vector<std::string> MapSteps::takeWarnings() {
    std::vector<std::string> taken;
    // The swap leaves the member empty, so a warning is handed out once.
    taken.swap(warnings);
    return taken;
}

FileResult<ZoneGeometry> MapSteps::geometry(const GeometryChoice& choice) {
    auto read =
        studyAreaGeometry(model, resolve(choice.file), choice.zoneField, studyFolder.string());
    if (!read) {
        // Errors and the geometry's source name the file as the caller gave it, not the resolved
        // path.
        FileError e = read.error();
        if (!choice.file.empty() && e.kind != FileErrorKind::message)
            e.path = choice.file;
        return e;
    }
    warnings.insert(warnings.end(), read->warnings.begin(), read->warnings.end());
    if (!choice.file.empty())
        read->geometry.sourceFile = choice.file;
    return std::move(read->geometry);
}

FileResult<MapSteps::Drawn> MapSteps::drawMap(const NamedMatrix& m, const MatrixMapChoice& column,
                                              const GeometryChoice& choice,
                                              const std::string& file) {
    // The matrix choice is checked first, so a wrong one fails before geometry is read and leaves
    // no warnings behind.
    auto content = matrixMapContent(model, m, column);
    if (!content)
        return fileFailure(content.error());
    auto shapes = geometry(choice);
    if (!shapes)
        return shapes.error();
    if (IoResult saved = saveZoneMap(*shapes, *content, resolve(file)); !saved)
        return saved.error();
    // Holds the title, the zones drawn and the zones in total: with 10 zones of which 8 have a
    // shape, 8 and 10.
    Drawn drawn{content->title, 0, shapes->zones.size()};
    for (std::size_t z = 0; z < shapes->zones.size(); ++z)
        drawn.zonesDrawn += shapes->hasZone(z) ? 1 : 0;
    return drawn;
}

IoResult MapSteps::exportGeoPackage(const NamedMatrix& m, int layer, const GeometryChoice& choice,
                                    const std::string& file) {
    auto attributes = matrixAttributes(model, m, layer);
    if (!attributes)
        return fileFailure(attributes.error());
    auto shapes = geometry(choice);
    if (!shapes)
        return shapes.error();
    const PlaceLabels labels = placeLabels(model);
    return writeZoneGeoPackage(resolve(file), *shapes, labels.zones, labels.units, *attributes);
}

FileResult<std::string> MapSteps::reportMaps(const FitDiagnostics& figures,
                                             const GeometryChoice& choice) {
    return reportMapsFor(model, figures, resolve(choice.file), choice.zoneField, studyFolder,
                         warnings);
}

// Applies the path rule of MapSteps::resolve without needing a model. sources is taken by value,
// so the caller's paths stay as they were.
IoResult newStudyArea(const std::filesystem::path& folder, const std::string& dir,
                      NewAreaSources sources, NewAreaSummary& summary) {
    auto resolve = [&folder](const std::string& path) {
        if (folder.empty() || path.empty() || std::filesystem::path(path).is_absolute())
            return path;
        return (folder / path).string();
    };
    sources.zonesFile = resolve(sources.zonesFile);
    sources.sectorsFile = resolve(sources.sectorsFile);
    sources.unitsFile = resolve(sources.unitsFile);
    sources.occupationsFile = resolve(sources.occupationsFile);
    return createStudyArea(resolve(dir), sources, summary);
}

} // namespace ombrive

// The steps of the batch tool that draw or write the zones' geometry: map,
// export to a GeoPackage, the maps of a report; and the import of flows
// given as records.

#include "batch/BatchRunner.h"

#include "io/FitReportMaps.h"
#include "io/FlowRecordsCsv.h"
#include "io/MatrixFiles.h"
#include "io/MatrixMap.h"
#include "io/NewStudyArea.h"
#include "io/ZoneGeometryFile.h"

#include <ostream>

namespace ombrive {

Expected<ZoneGeometry, FileError> BatchRunner::geometryFor(const BatchStep& step) {
    auto read = studyAreaGeometry(state, step.zonesFile, step.zoneField);
    if (!read)
        return Unexpected(read.error());
    for (const std::string& w : read->warnings)
        warnings.push_back(w);
    return std::move(read->geometry);
}

IoResult BatchRunner::drawMap(const BatchStep& step) {
    const NamedMatrix m = *findMatrix(state, step.matrixName);
    auto content = matrixMapContent(state, m, {step.layer, step.column});
    if (!content)
        return IoResult::failure(content.error());
    auto geometry = geometryFor(step);
    if (!geometry)
        return IoResult(geometry.error());
    if (IoResult saved = saveZoneMap(*geometry, *content, step.file); !saved)
        return saved;
    std::size_t drawn = 0;
    for (std::size_t z = 0; z < geometry->zones.size(); ++z)
        drawn += geometry->hasZone(z) ? 1 : 0;
    out << "map: " << step.file << " scritta; " << drawn << " zone di " << geometry->zones.size()
        << " disegnate (" << content->title << ")\n";
    return IoResult::success();
}

IoResult BatchRunner::exportGeoPackage(const BatchStep& step) {
    const NamedMatrix m = *findMatrix(state, step.matrixName);
    auto attributes = matrixAttributes(state, m, step.layer);
    if (!attributes)
        return IoResult::failure(attributes.error());
    auto geometry = geometryFor(step);
    if (!geometry)
        return IoResult(geometry.error());
    const PlaceLabels labels = placeLabels(state);
    return writeZoneGeoPackage(step.file, *geometry, labels.zones, labels.units, *attributes);
}

IoResult BatchRunner::reportMaps(const BatchStep& step, const FitDiagnostics& figures,
                                 std::string& section) {
    auto maps = reportMapsFor(state, figures, step.zonesFile, step.zoneField, {}, warnings);
    if (!maps)
        return IoResult(maps.error());
    section = std::move(*maps);
    return IoResult::success();
}

IoResult BatchRunner::importFlowRecords(const BatchStep& step) {
    const NamedMatrix m = *findMatrix(state, step.matrixName);
    const TextFileResult result =
        loadFlowRecordsCsv(*m.values, step.file, step.layer, m.rows, m.cols, step.separator);
    if (result)
        return IoResult::success();
    return IoResult::failure(matrixFileFailureText(result, step.file, m));
}

int runNewArea(const BatchStep& step, std::ostream& out, std::ostream& err) {
    NewAreaSources sources{step.zonesFile, step.zoneField, step.sectorsFile, step.unitsFile,
                           step.occupationsFile};
    NewAreaSummary summary;
    const IoResult made = createStudyArea(step.file, sources, summary);
    for (const std::string& w : summary.warnings)
        err << "ombrive-batch: attenzione: " << w << '\n';
    if (!made) {
        err << "ombrive-batch: passo 1 (" << step.describe() << "): " << made.message() << '\n';
        return stepFailedStatus;
    }
    out << "new-area: " << step.file << ": " << summary.zones << " zone, " << summary.sectors
        << " settori, " << summary.units << " unità puntuali, " << summary.occupations
        << " categorie di occupati; etichette e " << newAreaStateFile << " scritti"
        << (summary.geometryWritten ? ", geometria in zone.gpkg" : "") << '\n';
    return 0;
}

} // namespace ombrive

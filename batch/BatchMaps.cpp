// The steps of the batch tool that draw or write the zones' geometry: map,
// export to a GeoPackage, the maps of a report, and new-area; each is the
// session's, printed here.

#include "batch/BatchRunner.h"

#include "session/MapSteps.h"

#include <ostream>

namespace ombrive {

// Moves the warnings gathered by the maps into the runner's own list, so that they leave through
// takeWarnings with those of the other steps. Each map step calls it before looking at its result;
// otherwise the warnings of a failed step would stay behind.
void BatchRunner::takeMapWarnings() {
    for (std::string& w : maps.takeWarnings())
        warnings.push_back(std::move(w));
}

IoResult BatchRunner::drawMap(const BatchStep& step) {
    // The lookup is dereferenced untested: the step must name a matrix that findMatrix knows.
    const NamedMatrix m = *findMatrix(state, step.matrixName);
    MatrixMapChoice column;
    column.layer = step.layer;
    column.column = step.column;
    const auto drawn = maps.drawMap(m, column, {step.zonesFile, step.zoneField}, step.file);
    takeMapWarnings();
    if (!drawn)
        return drawn.error();
    out << "map: " << step.file << " scritta; " << drawn->zonesDrawn << " zone di " << drawn->zones
        << " disegnate (" << drawn->title << ")\n";
    return IoResult();
}

// The file is written before its warnings are collected, and the result is held meanwhile so that
// a failed export still hands over what it noticed.
IoResult BatchRunner::exportGeoPackage(const BatchStep& step) {
    const NamedMatrix m = *findMatrix(state, step.matrixName);
    IoResult written =
        maps.exportGeoPackage(m, step.layer, {step.zonesFile, step.zoneField}, step.file);
    takeMapWarnings();
    return written;
}

// On success the section is moved into the session, which keeps it for the report. On failure the
// session is left as it was.
IoResult BatchRunner::reportMaps(const BatchStep& step, const FitDiagnostics& figures) {
    auto section = maps.reportMaps(figures, {step.zonesFile, step.zoneField});
    takeMapWarnings();
    if (!section)
        return section.error();
    session.setReportMaps(std::move(*section));
    return IoResult();
}

int runNewArea(const BatchStep& step, const std::filesystem::path& folder, std::ostream& out,
               std::ostream& err) {
    NewAreaSources sources{step.zonesFile, step.zoneField, step.sectorsFile, step.unitsFile,
                           step.occupationsFile};
    NewAreaSummary summary;
    const IoResult made = newStudyArea(folder, step.file, sources, summary);
    // Printed before the outcome is tested, so a failed creation also shows its warnings.
    for (const std::string& w : summary.warnings)
        err << "ombrive-batch: attenzione: " << w << '\n';
    if (!made) {
        // The step number is fixed at 1 because new-area runs only when it is the sole step.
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

// The steps that draw or write the zones' geometry: map, export to a
// GeoPackage and the maps of a report, each over the session's map steps.

#include "session/StepRunner.h"

#include "session/MapSteps.h"

#include <ostream>

namespace ombrive {

void StepRunner::takeMapWarnings() {
    for (std::string& w : maps.takeWarnings())
        warnings.push_back(std::move(w));
}

IoResult StepRunner::drawMap(const SessionStep& step) {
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

IoResult StepRunner::exportGeoPackage(const SessionStep& step) {
    const NamedMatrix m = *findMatrix(state, step.matrixName);
    IoResult written =
        maps.exportGeoPackage(m, step.layer, {step.zonesFile, step.zoneField}, step.file);
    takeMapWarnings();
    return written;
}

IoResult StepRunner::reportMaps(const SessionStep& step, const FitDiagnostics& figures) {
    auto section = maps.reportMaps(figures, {step.zonesFile, step.zoneField});
    takeMapWarnings();
    if (!section)
        return section.error();
    session.setReportMaps(std::move(*section));
    return IoResult();
}

} // namespace ombrive

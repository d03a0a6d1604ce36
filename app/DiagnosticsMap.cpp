/*
 * Shows the model's matrices on the geometry of the study folder and saves the map shown to a
 * file. create() reads the geometry once and builds the panel, which calls picture() back with the
 * matrix, layer and column to draw; save() asks the panel for the same three. Both find the matrix
 * by its title and work out its content anew, so a redraw picks up values that have changed in the
 * state.
 */
#include "app/DiagnosticsMap.h"

#include "base/Utf8Text.h"
#include "io/MatrixMap.h"
#include "io/ZoneMapSvg.h"
#include "model/MatrixCatalogue.h"
#include "session/MapSteps.h"

namespace ombrive {

namespace {

// Gives one text for each index from 0 to count - 1, empty ones when there are no labels, so that
// a position in the list is also the layer or column number.
std::vector<std::string> names(const LabelArray* labels, int count) {
    std::vector<std::string> out;
    for (int n = 0; n < count; ++n)
        out.push_back(
            utf8Label(labels != nullptr ? labels->labelOrEmpty(static_cast<std::size_t>(n)) : ""));
    return out;
}

// The matrices a map can show: those whose rows are zones or locations.
std::vector<MapChoice> mapChoices(ModelState& state) {
    std::vector<MapChoice> choices;
    for (const std::string& name : matrixNames()) {
        const auto m = findMatrix(state, name);
        // The content is worked out with the default choice only to learn whether the matrix can
        // be mapped at all; the result is dropped.
        if (!m || !matrixMapContent(state, *m, {}))
            continue;
        // A title already listed is skipped, so a matrix found under two names is offered once, at
        // its first place.
        bool seen = false;
        for (const MapChoice& c : choices)
            seen = seen || c.matrix == m->title;
        if (seen)
            continue;
        choices.push_back(
            {m->title, names(m->layers, m->values->layers()), names(m->cols, m->values->cols())});
    }
    return choices;
}

std::vector<std::vector<std::pair<double, double>>> ringsOf(const std::vector<MapRing>& rings) {
    std::vector<std::vector<std::pair<double, double>>> out;
    for (const MapRing& ring : rings) {
        std::vector<std::pair<double, double>> points;
        for (MapPoint p : ring)
            points.emplace_back(p.x, p.y);
        out.push_back(std::move(points));
    }
    return out;
}

} // namespace

std::unique_ptr<DiagnosticsMap> DiagnosticsMap::create(CReportWindow& window, ModelState& state,
                                                       const std::filesystem::path& folder,
                                                       std::function<void()> waitForState) {
    auto read = MapSteps(state, folder).geometry({});
    if (!read)
        return nullptr;
    // The constructor is private, which make_unique could not reach.
    std::unique_ptr<DiagnosticsMap> map(new DiagnosticsMap(state, std::move(*read)));
    map->waitForState = std::move(waitForState);
    // The callback keeps the plain address: it stays right when the unique_ptr is handed on, since
    // the object itself does not move, and the panel that holds the callback belongs to that
    // object.
    DiagnosticsMap* self = map.get();
    map->panel = std::make_unique<CMapPanel>(
        window, mapChoices(state), [self](const std::string& matrix, int layer, int column) {
            return self->picture(matrix, layer, column);
        });
    return map;
}

MapPicture DiagnosticsMap::picture(const std::string& matrix, int layer, int column) const {
    if (waitForState)
        waitForState();
    MapPicture picture;
    const auto m = findMatrix(state, matrix);
    // An unknown title, like a matrix without map content below, gives an empty picture and not an
    // error.
    if (!m)
        return picture;
    MatrixMapChoice choice;
    choice.layer = layer;
    choice.columnIndex = column;
    const auto content = matrixMapContent(state, *m, choice);
    if (!content)
        return picture;
    const zonemap::MapColours colours = zonemap::mapColours(*content);
    picture.title = content->title;
    picture.legend = colours.legend;
    picture.metresPerUnit = geometry.metresPerUnit;
    // The index z is shared by the geometry, the labels, the texts and the fills, so all must list
    // the zones in the same order. A zone without a shape is left out but keeps its number.
    for (std::size_t z = 0; z < geometry.zones.size(); ++z)
        if (geometry.hasZone(z))
            picture.places.push_back({content->zoneLabels[z], colours.zoneTexts[z],
                                      colours.zoneFills[z], ringsOf(geometry.zones[z]), false});
    for (std::size_t u = 0; u < geometry.units.size(); ++u)
        if (geometry.units[u]) {
            // The fills may cover fewer locations than the geometry has; those beyond them are
            // still drawn, with "-" and a dark grey. unitTexts is read on the strength of this
            // test too, so it must be as long as unitFills. A location is passed as one ring of a
            // single point.
            const bool valued = u < colours.unitFills.size();
            picture.places.push_back({content->unitLabels[u],
                                      valued ? colours.unitTexts[u] : std::string("-"),
                                      valued ? colours.unitFills[u] : std::string("#333333"),
                                      {{{geometry.units[u]->x, geometry.units[u]->y}}},
                                      true});
        }
    return picture;
}

// Unlike picture(), this tells the caller why nothing could be mapped: no matrix found, or the
// error that came with the content.
IoResult DiagnosticsMap::save(const std::string& path) const {
    const auto m = findMatrix(state, panel->matrix());
    if (!m)
        return fileFailure("nessuna matrice sulla mappa.");
    MatrixMapChoice choice;
    choice.layer = panel->layer();
    choice.columnIndex = panel->column();
    const auto content = matrixMapContent(state, *m, choice);
    if (!content)
        return fileFailure(content.error());
    return saveZoneMap(geometry, *content, path);
}

} // namespace ombrive

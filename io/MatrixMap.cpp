/*
 * Turns a matrix of the model into what a zone map or a GeoPackage can show, finds the geometry of
 * the study area and writes the finished map. The geometry is matched with the names from
 * placeLabels, and the map's values are listed in the same order, zones first and point units
 * after. A matrix is accepted only if its rows are recognised as zones or locations; the loops
 * over places rely on that check.
 */
#include "io/MatrixMap.h"

#include "base/Utf8Text.h"
#include "io/SafeFileWriter.h"
#include "io/SvgRaster.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace ombrive {

PlaceLabels placeLabels(const ModelState& state) {
    PlaceLabels labels;
    const SectorLayout& l = state.layout;
    // The first nZones locations are zones, the rest point units: with nZones 3 and nLoc 5, labels
    // 0 to 2 go to zones, 3 and 4 to units.
    for (int i = 0; i < l.nLoc; ++i) {
        const std::string name = utf8Label(state.CijRows.labelOrEmpty(static_cast<std::size_t>(i)));
        (i < l.nZones ? labels.zones : labels.units).push_back(name);
    }
    return labels;
}

Expected<ZoneGeometryRead, FileError> studyAreaGeometry(const ModelState& state,
                                                        const std::string& file,
                                                        const std::string& zoneField,
                                                        const std::string& folder) {
    std::string path = file;
    if (path.empty()) {
        // The folder is searched only when no file was given; a file given by name goes to the
        // reader as it is.
        const auto found = findZoneGeometryFile(folder);
        if (!found) {
            FileError e;
            e.kind = FileErrorKind::message;
            e.detail = "nessuna geometria delle zone nella cartella dell'area di studio (vi si "
                       "cercano zone.gpkg, zone.geojson e zone.shp); se ne indica una con "
                       "--zones FILE.";
            return Unexpected(e);
        }
        path = found->string();
    }
    const PlaceLabels labels = placeLabels(state);
    auto read = readZoneGeometry(path, labels.zones, labels.units, {zoneField});
    // A file of the study folder is named as the folder holds it, whatever
    // folder the front end was started from.
    if (read && file.empty())
        read->geometry.sourceFile = std::filesystem::path(path).filename().string();
    return read;
}

namespace {

enum class Rows { zones, locations, other };

// Tells the kind of rows by which label array m points to, not by the text of the labels, so m
// must belong to this same state. The row count is compared as well: it keeps the later loops up
// to nZones or nLoc inside the matrix.
Rows rowsOf(const ModelState& state, const NamedMatrix& m) {
    for (const LabelArray* zones : {&state.PRows, &state.TRows})
        if (m.rows == zones && m.values->rows() == state.layout.nZones)
            return Rows::zones;
    for (const LabelArray* locations : {&state.ERows, &state.DRows, &state.WRows, &state.CijRows,
                                        &state.OiRows, &state.DjRows, &state.FijRows})
        if (m.rows == locations && m.values->rows() == state.layout.nLoc)
            return Rows::locations;
    return Rows::other;
}

std::string notByPlace(const NamedMatrix& m) {
    return "la matrice \"" + m.title +
           "\" non ha una riga per zona: sulla mappa vanno le matrici le cui righe sono zone o "
           "località (E, P, T, W, Oi, Dj, Cij, Fij, \"Pij (r)\", Pij, Esim, Psim).";
}

// The column asked for: a label of the columns, else a number from 0.
std::optional<int> findColumn(const NamedMatrix& m, const std::string& column) {
    // The label is tried as stored and as UTF-8, so that text in either form finds it. The first
    // match wins, and labels come before numbers: if column 0 is labelled "3", asking for "3"
    // gives column 0, not column 3.
    for (int j = 0; j < m.values->cols(); ++j)
        if (m.cols != nullptr &&
            (m.cols->labelOrEmpty(static_cast<std::size_t>(j)) == column ||
             utf8Label(m.cols->labelOrEmpty(static_cast<std::size_t>(j))) == column))
            return j;
    // Digits only, and at most six of them: std::stoi can neither throw nor give a negative
    // number.
    if (!column.empty() &&
        std::all_of(column.begin(), column.end(),
                    [](unsigned char c) { return std::isdigit(c); }) &&
        column.size() < 7) {
        const int j = std::stoi(column);
        if (j < m.values->cols())
            return j;
    }
    return std::nullopt;
}

} // namespace

Expected<zonemap::MapContent, std::string>
matrixMapContent(const ModelState& state, const NamedMatrix& m, const MatrixMapChoice& choice) {
    const Rows rows = rowsOf(state, m);
    if (rows == Rows::other)
        return Unexpected(notByPlace(m));
    if (choice.layer < 0 || choice.layer >= m.values->layers())
        return Unexpected(missingLayerMessage(m, choice.layer));
    std::optional<int> column;
    // columnIndex counts only when no column text was given; a negative one leaves column empty,
    // which valueOf takes as the total.
    if (choice.column.empty() && choice.columnIndex >= 0) {
        if (choice.columnIndex >= m.values->cols())
            return Unexpected("la matrice \"" + m.title + "\" non ha la colonna " +
                              std::to_string(choice.columnIndex) + ".");
        column = choice.columnIndex;
    }
    if (!choice.column.empty()) {
        column = findColumn(m, choice.column);
        if (!column)
            return Unexpected("la matrice \"" + m.title + "\" non ha la colonna \"" +
                              choice.column + "\" (si indica con la sua etichetta o col suo " +
                              "numero, da 0 a " + std::to_string(m.values->cols() - 1) + ").");
    }
    const PlaceLabels labels = placeLabels(state);
    zonemap::MapContent content;
    content.zoneLabels = labels.zones;
    content.unitLabels = labels.units;
    // The value of row i: the chosen column, or the sum over the columns, added up in double.
    // Layer and column were checked above, as they are not checked here.
    auto valueOf = [&](int i) {
        if (column)
            return static_cast<double>(m.values->element(i, *column, choice.layer));
        double sum = 0;
        for (int j = 0; j < m.values->cols(); ++j)
            sum += m.values->element(i, j, choice.layer);
        return sum;
    };
    for (int i = 0; i < state.layout.nZones; ++i)
        content.zoneValues.push_back(valueOf(i));
    // unitLabels is filled even for a matrix by zone, so the units can have names and no values.
    if (rows == Rows::locations)
        for (int i = state.layout.nZones; i < state.layout.nLoc; ++i)
            content.unitValues.push_back(valueOf(i));
    std::string title = m.title;
    if (m.values->layers() > 1)
        title +=
            ", " + utf8Label(m.layers != nullptr
                                 ? m.layers->labelOrEmpty(static_cast<std::size_t>(choice.layer))
                                 : std::to_string(choice.layer));
    // With a column chosen its label ends the title, after the layer's if there are several
    // layers. A matrix of one column gets no note about a total, since the total is that column.
    if (column)
        title += ": " + utf8Label(m.cols != nullptr
                                      ? m.cols->labelOrEmpty(static_cast<std::size_t>(*column))
                                      : std::to_string(*column));
    else if (m.values->cols() > 1)
        title += ": totale delle colonne";
    content.title = title;
    return content;
}

Expected<std::vector<ZoneAttribute>, std::string>
matrixAttributes(const ModelState& state, const NamedMatrix& m, int layer) {
    if (rowsOf(state, m) == Rows::other)
        return Unexpected(notByPlace(m));
    if (layer < 0 || layer >= m.values->layers())
        return Unexpected(missingLayerMessage(m, layer));
    std::vector<ZoneAttribute> attributes;
    for (int j = 0; j < m.values->cols(); ++j) {
        ZoneAttribute a;
        // The only column of a matrix takes the matrix's title. A column with an empty label is
        // named by its position, as "colonna 4".
        a.name =
            m.values->cols() == 1
                ? m.title
                : utf8Label(m.cols != nullptr ? m.cols->labelOrEmpty(static_cast<std::size_t>(j))
                                              : std::to_string(j));
        if (a.name.empty())
            a.name = "colonna " + std::to_string(j);
        // Values follow the rows of the matrix: the zones, then the point units if the rows are
        // locations.
        for (int i = 0; i < m.values->rows(); ++i)
            a.values.push_back(m.values->element(i, j, layer));
        attributes.push_back(std::move(a));
    }
    return attributes;
}

IoResult saveZoneMap(const ZoneGeometry& geometry, const zonemap::MapContent& content,
                     const std::string& path) {
    const std::string svg = zonemap::zoneMapSvg(geometry, content);
    // Only this copy is lowered, for the comparison: "Map.PNG" counts as PNG and keeps its
    // spelling on disk. A path that is just ".png" is written as SVG.
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".png") == 0)
        return writeSvgAsPng(svg, path);
    SafeFileWriter writer(path);
    if (!writer.opened())
        return writer.openError();
    writer.stream() << svg;
    // The caller gets the result of commit, which must come after the whole text has gone to the
    // stream.
    return writer.commit();
}

} // namespace ombrive

/*
 * Reads zone and point unit shapes from a vector file through GDAL, matches them to labels by an
 * attribute and returns plain rings and points on one plane; it also writes such geometry as a
 * GeoPackage and lists zone names from a table. Reading chooses a field per layer, collects the
 * shapes, picks the plane, projects and only then places, because placing copies the coordinates.
 * GDAL is reached through a GdalLibrary object, so the owning pointers carry it in their deleters.
 * Collected shapes borrow their reference system from the open dataset and must be gone before it
 * closes.
 */
#include "io/ZoneGeometryFile.h"
#include "base/Quoting.h"

#include "base/NumberText.h"
#include "io/GdalLibrary.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <system_error>
#include <unordered_map>

namespace ombrive {

std::optional<std::filesystem::path> findZoneGeometryFile(const std::filesystem::path& dir) {
    // The order of zoneGeometryFileNames is the priority: the first name that is a regular file
    // wins. The error_code overload keeps an unreadable folder from throwing; it just counts as
    // not found.
    for (const char* name : zoneGeometryFileNames) {
        std::error_code error;
        const std::filesystem::path path = dir.empty() ? std::filesystem::path(name) : dir / name;
        if (std::filesystem::is_regular_file(path, error))
            return path;
    }
    return std::nullopt;
}

namespace {

FileError geometryError(const std::string& path, std::string message) {
    FileError e;
    e.kind = FileErrorKind::message;
    e.path = path;
    e.detail = std::move(message);
    return e;
}

std::string lastGdalMessage(const GdalLibrary& gdal) {
    // The text belongs to GDAL and may change with the next call, so it is copied at once. It
    // comes back in brackets with a leading space, or empty, so that callers can append it before
    // their full stop either way.
    const char* text = gdal.CPLGetLastErrorMsg();
    return text != nullptr && *text != '\0' ? std::string(" (") + text + ")" : std::string();
}

// GDAL's own messages go to the failure text, not to stderr.
class QuietErrors {
  public:
    // GDAL keeps its error handlers on a stack, so this push needs exactly one pop, which is why
    // the class cannot be copied. The reset clears messages left by earlier work, which
    // lastGdalMessage would otherwise report as the cause of a new failure. Declare it before the
    // dataset, so that closing the dataset is still quiet.
    explicit QuietErrors(const GdalLibrary& library) : gdal(library) {
        gdal.CPLPushErrorHandler(gdal.CPLQuietErrorHandler);
        gdal.CPLErrorReset();
    }
    ~QuietErrors() { gdal.CPLPopErrorHandler(); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

  private:
    const GdalLibrary& gdal;
};

// unique_ptr skips the deleter for a null handle, so a failed open needs no special care. The
// library object must outlive the handle.
struct DatasetCloser {
    const GdalLibrary* gdal;
    void operator()(void* ds) const { gdal->GDALClose(ds); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

struct GeometryDeleter {
    const GdalLibrary* gdal;
    void operator()(void* g) const { gdal->OGR_G_DestroyGeometry(static_cast<OGRGeometryH>(g)); }
};
using Geometry = std::unique_ptr<void, GeometryDeleter>;

// OSRRelease gives up one reference, so this may only hold systems that were cloned or created
// here, not those borrowed from a layer.
struct SrsDeleter {
    const GdalLibrary* gdal;
    void operator()(void* s) const { gdal->OSRRelease(static_cast<OGRSpatialReferenceH>(s)); }
};
using Srs = std::unique_ptr<void, SrsDeleter>;

std::string trimmed(std::string text) {
    // Only blanks and tabs are cut, and only at the ends: "  A 1\t" becomes "A 1". For a text of
    // blanks alone the first erase leaves nothing and the second has an empty range.
    const auto notSpace = [](unsigned char c) { return c != ' ' && c != '\t'; };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

// The list of names in a warning: the first few, then how many more.
std::string nameList(const std::vector<std::string>& names) {
    std::string text;
    // Eight names are shown at most: ten give the first eight and then " e altre 2".
    const std::size_t shown = std::min<std::size_t>(names.size(), 8);
    for (std::size_t n = 0; n < shown; ++n)
        text += (n == 0 ? "" : ", ") + inQuotes(names[n]);
    if (names.size() > shown)
        text += " e altre " + std::to_string(names.size() - shown);
    return text;
}

enum class Place { none, zone, unit };

struct Labels {
    std::unordered_map<std::string, std::size_t> zones, units;
    // Zones are asked first, so a label that is both a zone and a unit always means the zone. The
    // index is the position in the caller's list of labels; with Place::none it means nothing.
    std::pair<Place, std::size_t> find(const std::string& value) const {
        if (auto z = zones.find(value); z != zones.end())
            return {Place::zone, z->second};
        if (auto u = units.find(value); u != units.end())
            return {Place::unit, u->second};
        return {Place::none, 0};
    }
};

// One shape of the file, with its label and the plane it is drawn in.
struct Shape {
    std::string label;
    Geometry geometry;
    // The pointer is valid only while the dataset is open.
    OGRSpatialReferenceH srs; // owned by its layer; null for none
};

// The 2D type of a 2.5D, Z, M or ZM one (wkbFlatten calls into the library,
// which is not linked).
OGRwkbGeometryType flatType(OGRwkbGeometryType type) {
    // The mask drops the old 2.5D flag in the top bit, and the remainder drops the thousands that
    // mark Z, M and ZM: 3003 gives 3, the polygon, and 0x80000001 gives 1, the point.
    const auto bits = static_cast<unsigned>(type) & 0x7fffffffu;
    return static_cast<OGRwkbGeometryType>(bits % 1000u);
}

struct Field {
    int index = -1;
    std::string name;
};

// Holds the state of one reading. The shapes and the lists for the warnings grow in the members
// while the layers are gone through and are not reset at the start of read, so each file needs a
// reader of its own.
class GeometryReader {
  public:
    GeometryReader(const GdalLibrary& library, std::string file, const ZoneGeometryOptions& opts)
        : gdal(library), path(std::move(file)), options(opts) {}

    Expected<ZoneGeometryRead, FileError> read(const std::vector<std::string>& zoneLabels,
                                               const std::vector<std::string>& unitLabels);

  private:
    Dataset open();
    std::vector<Field> fieldsOf(OGRLayerH layer) const;
    std::optional<Field> chooseField(OGRLayerH layer, const std::vector<Field>& fields) const;
    void takeShapes(OGRLayerH layer, const Field& field);
    Srs targetPlane();
    void project(OGRSpatialReferenceH target);
    void addRings(OGRGeometryH g, std::vector<MapRing>& rings) const;
    void place(const Shape& shape, ZoneGeometry& geometry, std::vector<bool>& seen);

    const GdalLibrary& gdal;
    std::string path;
    ZoneGeometryOptions options;
    Labels labels;
    std::vector<Shape> shapes;
    std::vector<std::string> unnamed;
    std::vector<std::string> repeated;
    std::vector<std::string> allFields;
    std::string usedField;
    std::string planeName;
};

Dataset openDataset(const GdalLibrary& gdal, const std::string& path) {
    std::vector<const char*> openOptions;
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A CSV has no geometry of its own, so GDAL is told which column names hold the coordinates.
    // Those columns are then kept out of the attributes, where they could be mistaken for names,
    // and type detection turns whole numbers into integer fields instead of text.
    if (extension == ".csv") {
        openOptions = {"X_POSSIBLE_NAMES=x,lon,long,lng,longitude,longitudine,est,easting",
                       "Y_POSSIBLE_NAMES=y,lat,latitude,latitudine,nord,northing",
                       "KEEP_GEOM_COLUMNS=NO", "AUTODETECT_TYPE=YES"};
    }
    // GDAL takes the options as a list ended by a null pointer, so this goes in last, for other
    // formats too.
    openOptions.push_back(nullptr);
    return Dataset(gdal.GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr,
                                   openOptions.data(), nullptr),
                   DatasetCloser{&gdal});
}

Dataset GeometryReader::open() {
    return openDataset(gdal, path);
}

std::vector<Field> GeometryReader::fieldsOf(OGRLayerH layer) const {
    // Text fields come before integer ones because chooseField settles ties by position. Fields of
    // other types, such as reals and dates, are left out and so can neither be chosen nor appear
    // in the attribute lists of the messages.
    std::vector<Field> text, other;
    OGRFeatureDefnH defn = gdal.OGR_L_GetLayerDefn(layer);
    for (int n = 0; n < gdal.OGR_FD_GetFieldCount(defn); ++n) {
        OGRFieldDefnH f = gdal.OGR_FD_GetFieldDefn(defn, n);
        const OGRFieldType type = gdal.OGR_Fld_GetType(f);
        Field field{n, gdal.OGR_Fld_GetNameRef(f)};
        if (type == OFTString)
            text.push_back(field);
        else if (type == OFTInteger || type == OFTInteger64)
            other.push_back(field);
    }
    text.insert(text.end(), other.begin(), other.end());
    return text;
}

std::optional<Field> GeometryReader::chooseField(OGRLayerH layer,
                                                 const std::vector<Field>& fields) const {
    // A field asked for by name must match exactly; a layer without it is passed over rather than
    // searched for another one. read reports an error only when no layer has it.
    if (!options.zoneField.empty()) {
        for (const Field& f : fields)
            if (f.name == options.zoneField)
                return f;
        return std::nullopt;
    }
    // Counts, for each field, the features whose value is a known zone or unit label, and takes
    // the field with the most. Counts of 0, 5 and 5 choose the second field, since max_element
    // returns the first of equal maxima; this is how text wins over integers.
    std::vector<int> matches(fields.size(), 0);
    gdal.OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = gdal.OGR_L_GetNextFeature(layer)) {
        for (std::size_t n = 0; n < fields.size(); ++n)
            if (gdal.OGR_F_IsFieldSetAndNotNull(feature, fields[n].index) &&
                labels.find(trimmed(gdal.OGR_F_GetFieldAsString(feature, fields[n].index))).first !=
                    Place::none)
                ++matches[n];
        // The caller owns each feature that GetNextFeature returns, here and in the other loops.
        gdal.OGR_F_Destroy(feature);
    }
    const auto best = std::max_element(matches.begin(), matches.end());
    // With no usable field the vector is empty and best is its end, so this test must come before
    // best is read. A field that matched nothing is refused too, which makes read skip the layer.
    if (best == matches.end() || *best == 0)
        return std::nullopt;
    return fields[static_cast<std::size_t>(best - matches.begin())];
}

void GeometryReader::takeShapes(OGRLayerH layer, const Field& field) {
    OGRSpatialReferenceH srs = gdal.OGR_L_GetSpatialRef(layer);
    // chooseField may have read the layer to its end; without the reset no feature would come
    // back.
    gdal.OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = gdal.OGR_L_GetNextFeature(layer)) {
        OGRGeometryH g = gdal.OGR_F_GetGeometryRef(feature);
        const std::string label = gdal.OGR_F_IsFieldSetAndNotNull(feature, field.index)
                                      ? trimmed(gdal.OGR_F_GetFieldAsString(feature, field.index))
                                      : std::string();
        // A feature without geometry is dropped silently; one with geometry but an unknown label
        // is kept by name for a warning.
        if (g != nullptr) {
            if (labels.find(label).first == Place::none)
                unnamed.push_back(label.empty() ? "(senza nome)" : label);
            else
                shapes.push_back({label,
                                  Geometry(gdal.OGR_G_GetLinearGeometry(g, 0.0, nullptr),
                                           GeometryDeleter{&gdal}),
                                  srs});
        }
        gdal.OGR_F_Destroy(feature);
    }
}

// The plane of the first shape that has one: kept when projected; for
// geographic coordinates an equal-area plane centred on all the shapes.
Srs GeometryReader::targetPlane() {
    // Takes the shapes in reading order, so with several layers the first usable reference system
    // decides for all of them. A null result means that no shape has one, and the coordinates then
    // stay as they are in the file.
    OGRSpatialReferenceH first = nullptr;
    for (const Shape& s : shapes)
        if (s.srs != nullptr) {
            first = s.srs;
            break;
        }
    if (first == nullptr)
        return Srs(nullptr, SrsDeleter{&gdal});
    if (!gdal.OSRIsGeographic(first)) {
        // A clone, because project changes the axis order of the target and the original belongs
        // to the layer.
        Srs kept(gdal.OSRClone(first), SrsDeleter{&gdal});
        const char* name = gdal.OSRGetName(first);
        planeName = name != nullptr ? name : "";
        return kept;
    }
    // Drivers hand geographic coordinates over as longitude, latitude.
    MapBounds b;
    // Only shapes in geographic coordinates count towards the centre, as metres from another layer
    // would throw it far off. Shapes from 9 to 11 degrees east and 44 to 46 north give a plane
    // centred on longitude 10, latitude 45.
    for (const Shape& s : shapes)
        if (s.srs != nullptr && gdal.OSRIsGeographic(s.srs)) {
            OGREnvelope e;
            gdal.OGR_G_GetEnvelope(static_cast<OGRGeometryH>(s.geometry.get()), &e);
            b.add({e.MinX, e.MinY});
            b.add({e.MaxX, e.MaxY});
        }
    const double lon = (b.minX + b.maxX) / 2.0, lat = (b.minY + b.maxY) / 2.0;
    const std::string proj = "+proj=laea +lat_0=" + roundTripText(lat) +
                             " +lon_0=" + roundTripText(lon) +
                             " +x_0=0 +y_0=0 +datum=WGS84 +units=m +no_defs";
    Srs plane(gdal.OSRNewSpatialReference(nullptr), SrsDeleter{&gdal});
    gdal.OSRSetFromUserInput(static_cast<OGRSpatialReferenceH>(plane.get()), proj.c_str());
    planeName = "Lambert azimutale equivalente centrata su " + formatFixed(lat, 3) + " N, " +
                formatFixed(lon, 3) + " E";
    return plane;
}

void GeometryReader::project(OGRSpatialReferenceH target) {
    if (target == nullptr)
        return;
    // Since GDAL 3 a system may follow its authority's axis order, which for many geographic ones
    // is latitude first. Both ends of a transformation are set to x, y order, or the coordinates
    // could come out swapped.
    gdal.OSRSetAxisMappingStrategy(target, OAMS_TRADITIONAL_GIS_ORDER);
    // One transformation serves all shapes with the same system handle, as building one is costly
    // next to using it.
    std::map<OGRSpatialReferenceH, OGRCoordinateTransformationH> transforms;
    for (Shape& s : shapes) {
        // A shape without a system is taken to lie in the target plane already, and one in the
        // same system needs no change.
        if (s.srs == nullptr || gdal.OSRIsSame(s.srs, target))
            continue;
        auto [at, added] = transforms.try_emplace(s.srs, nullptr);
        if (added) {
            // The clone may go at the end of this block: a coordinate transformation keeps its own
            // copies of both systems.
            Srs source(gdal.OSRClone(s.srs), SrsDeleter{&gdal});
            gdal.OSRSetAxisMappingStrategy(static_cast<OGRSpatialReferenceH>(source.get()),
                                           OAMS_TRADITIONAL_GIS_ORDER);
            at->second = gdal.OCTNewCoordinateTransformation(
                static_cast<OGRSpatialReferenceH>(source.get()), target);
        }
        if (at->second != nullptr)
            gdal.OGR_G_Transform(static_cast<OGRGeometryH>(s.geometry.get()), at->second);
    }
    for (auto& [srs, transform] : transforms)
        if (transform != nullptr)
            gdal.OCTDestroyCoordinateTransformation(transform);
}

void GeometryReader::addRings(OGRGeometryH g, std::vector<MapRing>& rings) const {
    // Points and lines end the recursion; polygons, multipolygons and collections are opened part
    // by part into one flat list, so outer rings and holes stand side by side as the even-odd
    // drawing wants them.
    const OGRwkbGeometryType type = flatType(gdal.OGR_G_GetGeometryType(g));
    if (type == wkbPoint) {
        // A point becomes a ring of one point, the form that a point zone has in ZoneGeometry.
        rings.push_back({{gdal.OGR_G_GetX(g, 0), gdal.OGR_G_GetY(g, 0)}});
        return;
    }
    if (type == wkbLinearRing || type == wkbLineString) {
        MapRing ring;
        for (int n = 0; n < gdal.OGR_G_GetPointCount(g); ++n)
            ring.push_back({gdal.OGR_G_GetX(g, n), gdal.OGR_G_GetY(g, n)});
        // MapRing leaves out the closing point. The triangle A B C A is kept as A B C, while A B A
        // shrinks to two points and is dropped below.
        if (ring.size() > 1 && ring.front().x == ring.back().x && ring.front().y == ring.back().y)
            ring.pop_back();
        if (ring.size() >= 3)
            rings.push_back(std::move(ring));
        return;
    }
    for (int n = 0; n < gdal.OGR_G_GetGeometryCount(g); ++n)
        addRings(gdal.OGR_G_GetGeometryRef(g, n), rings);
}

void GeometryReader::place(const Shape& shape, ZoneGeometry& geometry, std::vector<bool>& seen) {
    auto [where, index] = labels.find(shape.label);
    std::vector<MapRing> rings;
    addRings(static_cast<OGRGeometryH>(shape.geometry.get()), rings);
    // Leaves before seen is touched, so a shape without usable rings does not make its zone count
    // as repeated, and a zone with no other shape is still reported as missing.
    if (rings.empty())
        return;
    // A unit needs one position, so its rings are lent to a temporary zone and zoneAnchor does the
    // work: a point comes back unchanged, an area gives the centroid of its largest ring.
    if (where == Place::unit) {
        ZoneGeometry one;
        one.zones.push_back(rings);
        geometry.units[index] = zoneAnchor(one, 0);
        return;
    }
    std::vector<MapRing>& target = geometry.zones[index];
    // The label is added again for each further shape; read sorts the list and removes the
    // duplicates before the warning.
    if (seen[index])
        repeated.push_back(shape.label);
    seen[index] = true;
    const bool pointZone = target.size() == 1 && target.front().size() == 1;
    if (pointZone || (rings.size() == 1 && rings.front().size() == 1 && !target.empty()))
        return; // a point adds nothing to a zone that has a shape
    target.insert(target.end(), rings.begin(), rings.end());
}

Expected<ZoneGeometryRead, FileError>
GeometryReader::read(const std::vector<std::string>& zoneLabels,
                     const std::vector<std::string>& unitLabels) {
    // try_emplace keeps the first entry, so a label given twice stands for its first position in
    // the list.
    for (std::size_t n = 0; n < zoneLabels.size(); ++n)
        labels.zones.try_emplace(zoneLabels[n], n);
    for (std::size_t n = 0; n < unitLabels.size(); ++n)
        labels.units.try_emplace(unitLabels[n], n);
    // Declared before the dataset and so destroyed after it, which keeps GDAL quiet during the
    // close.
    QuietErrors quiet(gdal);
    Dataset ds = open();
    if (!ds)
        return Unexpected(
            geometryError(path, "il file " + inQuotes(path) +
                                    " non è un file di geometria che GDAL sappia leggere" +
                                    lastGdalMessage(gdal) + "."));
    bool fieldFound = false;
    for (int n = 0; n < gdal.GDALDatasetGetLayerCount(ds.get()); ++n) {
        OGRLayerH layer = gdal.GDALDatasetGetLayer(ds.get(), n);
        const std::vector<Field> fields = fieldsOf(layer);
        for (const Field& f : fields)
            if (std::find(allFields.begin(), allFields.end(), f.name) == allFields.end())
                allFields.push_back(f.name);
        // Each layer chooses its own field, so one file may hold zones and units in layers with
        // different attributes. usedField remembers only the first, for the result and the
        // warnings.
        const std::optional<Field> field = chooseField(layer, fields);
        if (!field)
            continue;
        fieldFound = true;
        if (usedField.empty())
            usedField = field->name;
        takeShapes(layer, *field);
    }
    std::string fieldList;
    for (const std::string& f : allFields)
        fieldList += (fieldList.empty() ? "" : ", ") + inQuotes(f);
    if (fieldList.empty())
        fieldList = "nessuno";
    // Tested before the lack of shapes, since a missing attribute leaves no shapes either and the
    // message below would hide the real cause.
    if (!options.zoneField.empty() && !fieldFound)
        return Unexpected(geometryError(path, "il file " + inQuotes(path) + " non ha l'attributo " +
                                                  inQuotes(options.zoneField) +
                                                  "; attributi: " + fieldList + "."));
    if (shapes.empty())
        return Unexpected(geometryError(
            path, "nessuna forma del file " + inQuotes(path) +
                      " porta il nome di una zona o di un'unità puntuale (attributi: " + fieldList +
                      "); l'attributo dei nomi si indica con --zone-field."));

    Srs target = targetPlane();
    project(static_cast<OGRSpatialReferenceH>(target.get()));
    ZoneGeometryRead result;
    ZoneGeometry& g = result.geometry;
    // place writes by label index without growing these lists, so they must have their full size
    // first.
    g.zones.resize(zoneLabels.size());
    g.units.resize(unitLabels.size());
    g.sourceFile = path;
    g.zoneField = usedField;
    g.crsName = planeName;
    // Zero means an unknown unit and replaces the default of 1.0; it stays when no shape had a
    // reference system.
    g.metresPerUnit = 0.0;
    if (target) {
        auto* srs = static_cast<OGRSpatialReferenceH>(target.get());
        // The factor from the plane's unit to metres: 1 for metres, 1000 for kilometres.
        g.metresPerUnit = gdal.OSRGetLinearUnits(srs, nullptr);
        char* wkt = nullptr;
        if (gdal.OSRExportToWkt(srs, &wkt) == OGRERR_NONE && wkt != nullptr)
            g.crsWkt = wkt;
        // GDAL allocates the text, so its own free must release it, also when the export failed; a
        // null pointer does no harm.
        gdal.VSIFree(wkt);
    }
    std::vector<bool> seen(zoneLabels.size(), false);
    for (const Shape& s : shapes)
        place(s, g, seen);
    // The geometries and the borrowed system pointers go here, while the dataset is still open.
    shapes.clear();

    const std::string inFile = " nel file " + inQuotes(path);
    std::vector<std::string> missing;
    for (std::size_t n = 0; n < zoneLabels.size(); ++n)
        if (!g.hasZone(n))
            missing.push_back(zoneLabels[n]);
    if (!missing.empty())
        result.warnings.push_back(std::to_string(missing.size()) + " zone senza forma" + inFile +
                                  ": " + nameList(missing) + ".");
    if (!unnamed.empty())
        result.warnings.push_back(std::to_string(unnamed.size()) + " forme" + inFile +
                                  " non sono di alcuna zona né unità (attributo " +
                                  inQuotes(usedField) + "): " + nameList(unnamed) + ".");
    std::sort(repeated.begin(), repeated.end());
    repeated.erase(std::unique(repeated.begin(), repeated.end()), repeated.end());
    if (!repeated.empty())
        result.warnings.push_back("zone con più forme" + inFile +
                                  ", disegnate insieme: " + nameList(repeated) + ".");
    const auto placedUnits =
        std::count_if(g.units.begin(), g.units.end(), [](const auto& u) { return u.has_value(); });
    // Units are reported only when some of them were placed: with 3 of 5 placed the other 2 are
    // named, but a file with zones alone gives no warning.
    if (placedUnits > 0 && static_cast<std::size_t>(placedUnits) < unitLabels.size()) {
        std::vector<std::string> lost;
        for (std::size_t n = 0; n < unitLabels.size(); ++n)
            if (!g.units[n])
                lost.push_back(unitLabels[n]);
        result.warnings.push_back(std::to_string(lost.size()) + " unità puntuali senza posizione" +
                                  inFile + ": " + nameList(lost) + ".");
    }
    return result;
}

} // namespace

namespace {

// The library, once the file is there to be read by it: a missing file is
// said as any file that cannot be opened, before GDAL is loaded for it.
Expected<const GdalLibrary*, FileError> gdalFor(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        FileError e;
        e.kind = FileErrorKind::cannotOpen;
        e.path = path;
        e.error = std::make_error_code(std::errc::no_such_file_or_directory);
        return Unexpected(e);
    }
    std::string why;
    // On failure the library loader leaves its reason in why, which ends the message below.
    if (const GdalLibrary* gdal = gdalLibrary(&why))
        return gdal;
    return Unexpected(geometryError(path, "impossibile leggere " + inQuotes(path) + ": " + why));
}

} // namespace

Expected<ZoneGeometryRead, FileError> readZoneGeometry(const std::string& path,
                                                       const std::vector<std::string>& zoneLabels,
                                                       const std::vector<std::string>& unitLabels,
                                                       const ZoneGeometryOptions& options) {
    // The check and the loading come first, so the reader always works with a usable library.
    Expected<const GdalLibrary*, FileError> library = gdalFor(path);
    if (!library)
        return Unexpected(library.error());
    const GdalLibrary* gdal = *library;
    return GeometryReader(*gdal, path, options).read(zoneLabels, unitLabels);
}

namespace {

class GeoPackageWriter {
  public:
    explicit GeoPackageWriter(const GdalLibrary& library) : gdal(library) {}

    IoResult write(const std::string& temporary, const ZoneGeometry& geometry,
                   const std::vector<std::string>& zoneLabels,
                   const std::vector<std::string>& unitLabels,
                   const std::vector<ZoneAttribute>& attributes);

  private:
    OGRLayerH addLayer(void* ds, const char* name, OGRwkbGeometryType type,
                       OGRSpatialReferenceH srs, const std::vector<ZoneAttribute>& attributes);
    bool addFeature(OGRLayerH layer, const std::string& label, OGRGeometryH shape,
                    const std::vector<ZoneAttribute>& attributes, std::size_t row);
    OGRGeometryH polygonOf(const std::vector<MapRing>& rings) const;

    const GdalLibrary& gdal;
};

// Fixes the field order that addFeature counts on: the label is field 0 and the attributes follow
// from 1 in the order given. Any field that cannot be made gives null, and the caller then gives
// up the whole file.
OGRLayerH GeoPackageWriter::addLayer(void* ds, const char* name, OGRwkbGeometryType type,
                                     OGRSpatialReferenceH srs,
                                     const std::vector<ZoneAttribute>& attributes) {
    OGRLayerH layer = gdal.GDALDatasetCreateLayer(ds, name, srs, type, nullptr);
    if (layer == nullptr)
        return nullptr;
    OGRFieldDefnH nameField = gdal.OGR_Fld_Create("nome", OFTString);
    const bool named = gdal.OGR_L_CreateField(layer, nameField, TRUE) == OGRERR_NONE;
    // The layer keeps its own copy of the definition, so this one is destroyed whether or not the
    // field was made.
    gdal.OGR_Fld_Destroy(nameField);
    if (!named)
        return nullptr;
    for (const ZoneAttribute& a : attributes) {
        OGRFieldDefnH f = gdal.OGR_Fld_Create(a.name.c_str(), OFTReal);
        const bool made = gdal.OGR_L_CreateField(layer, f, TRUE) == OGRERR_NONE;
        gdal.OGR_Fld_Destroy(f);
        if (!made)
            return nullptr;
    }
    return layer;
}

OGRGeometryH GeoPackageWriter::polygonOf(const std::vector<MapRing>& rings) const {
    // Each ring is written as a polygon of its own: the drawing's even-odd
    // rule knows no exterior or interior rings, a multipolygon of parts does.
    OGRGeometryH multi = gdal.OGR_G_CreateGeometry(wkbMultiPolygon);
    for (const MapRing& ring : rings) {
        if (ring.size() < 3)
            continue;
        OGRGeometryH polygon = gdal.OGR_G_CreateGeometry(wkbPolygon);
        OGRGeometryH line = gdal.OGR_G_CreateGeometry(wkbLinearRing);
        for (MapPoint p : ring)
            gdal.OGR_G_AddPoint_2D(line, p.x, p.y);
        // Puts back the closing point that MapRing leaves out, as a polygon ring in the file must
        // end where it starts.
        gdal.OGR_G_AddPoint_2D(line, ring.front().x, ring.front().y);
        // The "Directly" calls hand over ownership: the ring belongs to the polygon and the
        // polygon to the multipolygon, so the caller has one handle to pass on.
        gdal.OGR_G_AddGeometryDirectly(polygon, line);
        gdal.OGR_G_AddGeometryDirectly(multi, polygon);
    }
    return multi;
}

// Takes over shape: the feature owns it once it is set and frees it when destroyed, also when the
// write fails, so callers must not destroy it.
bool GeoPackageWriter::addFeature(OGRLayerH layer, const std::string& label, OGRGeometryH shape,
                                  const std::vector<ZoneAttribute>& attributes, std::size_t row) {
    OGRFeatureH feature = gdal.OGR_F_Create(gdal.OGR_L_GetLayerDefn(layer));
    gdal.OGR_F_SetFieldString(feature, 0, label.c_str());
    for (std::size_t a = 0; a < attributes.size(); ++a) {
        const int field = static_cast<int>(a) + 1;
        // A row beyond the end of a short column, or a NaN or infinite value, is written as null,
        // not as a number.
        if (row < attributes[a].values.size() && std::isfinite(attributes[a].values[row]))
            gdal.OGR_F_SetFieldDouble(feature, field, attributes[a].values[row]);
        else
            gdal.OGR_F_SetFieldNull(feature, field);
    }
    gdal.OGR_F_SetGeometryDirectly(feature, shape);
    const bool made = gdal.OGR_L_CreateFeature(layer, feature) == OGRERR_NONE;
    gdal.OGR_F_Destroy(feature);
    return made;
}

IoResult GeoPackageWriter::write(const std::string& temporary, const ZoneGeometry& geometry,
                                 const std::vector<std::string>& zoneLabels,
                                 const std::vector<std::string>& unitLabels,
                                 const std::vector<ZoneAttribute>& attributes) {
    GDALDriverH driver = gdal.GDALGetDriverByName("GPKG");
    if (driver == nullptr)
        return fileFailure("GDAL non ha il formato GeoPackage.");
    Dataset ds(gdal.GDALCreate(driver, temporary.c_str(), 0, 0, 0, GDT_Unknown, nullptr),
               DatasetCloser{&gdal});
    if (!ds)
        return fileFailure("impossibile creare il GeoPackage" + lastGdalMessage(gdal) + ".");
    // Without WKT this stays null and the layers are created with no reference system.
    Srs srs(nullptr, SrsDeleter{&gdal});
    if (!geometry.crsWkt.empty()) {
        srs.reset(gdal.OSRNewSpatialReference(nullptr));
        gdal.OSRSetFromUserInput(static_cast<OGRSpatialReferenceH>(srs.get()),
                                 geometry.crsWkt.c_str());
    }
    auto* plane = static_cast<OGRSpatialReferenceH>(srs.get());
    // Layers and features go into one transaction. The early returns below leave before the
    // commit; the caller then deletes the temporary file.
    gdal.GDALDatasetStartTransaction(ds.get(), FALSE);
    OGRLayerH zones = addLayer(ds.get(), "zone", wkbMultiPolygon, plane, attributes);
    if (zones == nullptr)
        return fileFailure("impossibile creare lo strato delle zone" + lastGdalMessage(gdal) + ".");
    for (std::size_t z = 0; z < zoneLabels.size(); ++z)
        if (geometry.hasZone(z) && geometry.zones[z].front().size() >= 3 &&
            !addFeature(zones, zoneLabels[z], polygonOf(geometry.zones[z]), attributes, z))
            return fileFailure("impossibile scrivere la zona " + inQuotes(zoneLabels[z]) +
                               lastGdalMessage(gdal) + ".");
    const bool anyUnit = std::any_of(geometry.units.begin(), geometry.units.end(),
                                     [](const auto& u) { return u.has_value(); });
    // The layer of units is made only when it would hold at least one point.
    if (anyUnit && !unitLabels.empty()) {
        OGRLayerH units = addLayer(ds.get(), "unita", wkbPoint, plane, attributes);
        if (units == nullptr)
            return fileFailure("impossibile creare lo strato delle unità" + lastGdalMessage(gdal) +
                               ".");
        for (std::size_t u = 0; u < unitLabels.size() && u < geometry.units.size(); ++u) {
            if (!geometry.units[u])
                continue;
            OGRGeometryH point = gdal.OGR_G_CreateGeometry(wkbPoint);
            gdal.OGR_G_AddPoint_2D(point, geometry.units[u]->x, geometry.units[u]->y);
            // The attribute columns hold the zones first and then the units: with 10 zones, unit 2
            // reads row 12.
            if (!addFeature(units, unitLabels[u], point, attributes, zoneLabels.size() + u))
                return fileFailure("impossibile scrivere l'unità " + inQuotes(unitLabels[u]) +
                                   lastGdalMessage(gdal) + ".");
        }
    }
    if (gdal.GDALDatasetCommitTransaction(ds.get()) != OGRERR_NONE)
        return fileFailure("impossibile completare il GeoPackage" + lastGdalMessage(gdal) + ".");
    // Closing can still write to the file, so it has to happen before the error text is looked at
    // and before the caller renames the file. The text was cleared when the caller set up
    // QuietErrors, so what stands there now comes from this write.
    ds.reset();
    if (gdal.CPLGetLastErrorMsg() != nullptr && *gdal.CPLGetLastErrorMsg() != '\0')
        return fileFailure("impossibile completare il GeoPackage" + lastGdalMessage(gdal) + ".");
    return IoResult();
}

} // namespace

IoResult writeZoneGeoPackage(const std::string& path, const ZoneGeometry& geometry,
                             const std::vector<std::string>& zoneLabels,
                             const std::vector<std::string>& unitLabels,
                             const std::vector<ZoneAttribute>& attributes) {
    std::string why;
    const GdalLibrary* gdal = gdalLibrary(&why);
    if (gdal == nullptr)
        return fileFailure("impossibile scrivere " + inQuotes(path) + ": " + why);
    // Beside the target, so that the finished file takes its place in one
    // rename; GDAL wants a name that does not exist yet.
    const std::filesystem::path target(path);
    const std::filesystem::path temporary =
        target.parent_path() /
        ("." + target.filename().string() + ".tmp" + std::to_string(::getpid()) + ".gpkg");
    std::error_code error;
    // Clears what an earlier process with the same number may have left; that there is usually
    // nothing to remove is no error.
    std::filesystem::remove(temporary, error);
    QuietErrors quiet(*gdal);
    IoResult written = GeoPackageWriter(*gdal).write(temporary.string(), geometry, zoneLabels,
                                                     unitLabels, attributes);
    if (written) {
        // write has closed the dataset by now, so the file is complete. Until this rename
        // succeeds, a file already at path stays as it was.
        std::filesystem::rename(temporary, target, error);
        if (!error)
            return written;
        written =
            fileFailure("impossibile scrivere " + inQuotes(path) + " (" + reasonText(error) + ").");
    } else {
        written = fileFailure("impossibile scrivere " + inQuotes(path) + ": " + written.message());
    }
    // Reached only on failure, of the write or of the rename, so no partial file stays beside the
    // target.
    std::filesystem::remove(temporary, error);
    return written;
}

Expected<std::vector<std::string>, FileError> readZoneNames(const std::string& path,
                                                            const std::string& field) {
    Expected<const GdalLibrary*, FileError> library = gdalFor(path);
    if (!library)
        return Unexpected(library.error());
    const GdalLibrary* gdal = *library;
    QuietErrors quiet(*gdal);
    Dataset ds = openDataset(*gdal, path);
    if (!ds || gdal->GDALDatasetGetLayerCount(ds.get()) == 0)
        return Unexpected(geometryError(path, "il file " + inQuotes(path) +
                                                  " non è una tabella né una geometria che "
                                                  "GDAL sappia leggere" +
                                                  lastGdalMessage(*gdal) + "."));
    // Only the first layer is read, unlike in GeometryReader::read.
    OGRLayerH layer = gdal->GDALDatasetGetLayer(ds.get(), 0);
    OGRFeatureDefnH defn = gdal->OGR_L_GetLayerDefn(layer);
    int index = -1;
    std::string names;
    for (int n = 0; n < gdal->OGR_FD_GetFieldCount(defn); ++n) {
        OGRFieldDefnH f = gdal->OGR_FD_GetFieldDefn(defn, n);
        const std::string name = gdal->OGR_Fld_GetNameRef(f);
        names += (names.empty() ? "" : ", ") + inQuotes(name);
        // Without a field name the first text attribute is taken; otherwise the name must match
        // exactly, whatever its type. The loop goes on after a match, but names is needed only for
        // the error.
        if (index < 0 && (field.empty() ? gdal->OGR_Fld_GetType(f) == OFTString : name == field))
            index = n;
    }
    if (index < 0)
        return Unexpected(geometryError(
            path, "il file " + inQuotes(path) +
                      (field.empty() ? std::string(" non ha un attributo di testo")
                                     : " non ha l'attributo " + inQuotes(field)) +
                      " per i nomi delle zone; attributi: " + (names.empty() ? "nessuno" : names) +
                      "."));
    std::vector<std::string> zones;
    gdal->OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = gdal->OGR_L_GetNextFeature(layer)) {
        // Null values give no name. The others keep the order of the rows, and repeated names stay
        // in the list.
        if (gdal->OGR_F_IsFieldSetAndNotNull(feature, index))
            zones.push_back(trimmed(gdal->OGR_F_GetFieldAsString(feature, index)));
        gdal->OGR_F_Destroy(feature);
    }
    return zones;
}

} // namespace ombrive

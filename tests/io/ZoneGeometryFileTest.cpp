#include "io/ZoneGeometryFile.h"
#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace ombrive {

namespace {

const std::vector<std::string> zoneLabels = {"Alfa", "Beta", "Gamma"};
const std::vector<std::string> unitLabels = {"Centrale", "Porto"};

// A square of side 0.01 degrees (about 1.1 km north-south) with its lower
// left corner at lon, lat.
std::string square(double lon, double lat) {
    auto p = [](double x, double y) {
        return "[" + std::to_string(x) + "," + std::to_string(y) + "]";
    };
    const double d = 0.01;
    return "{\"type\":\"Polygon\",\"coordinates\":[[" + p(lon, lat) + "," + p(lon + d, lat) + "," +
           p(lon + d, lat + d) + "," + p(lon, lat + d) + "," + p(lon, lat) + "]]}";
}

std::string feature(const std::string& properties, const std::string& geometry) {
    return "{\"type\":\"Feature\",\"properties\":{" + properties + "},\"geometry\":" + geometry +
           "}";
}

std::string collection(const std::vector<std::string>& features) {
    std::string text = "{\"type\":\"FeatureCollection\",\"features\":[";
    for (std::size_t n = 0; n < features.size(); ++n)
        text += (n == 0 ? "" : ",") + features[n];
    return text + "]}";
}

bool mentions(const std::vector<std::string>& warnings, const std::string& part) {
    for (const std::string& w : warnings)
        if (w.find(part) != std::string::npos)
            return true;
    return false;
}

// Zones are found by the attribute that holds their labels, not by the first
// attribute; a zone the file lacks and a shape of no zone are named.
TEST(ZoneGeometryFile, MatchesZonesByTheAttributeOfTheirLabelsAndNamesWhatDoesNotMatch) {
    TempDir dir;
    dir.write("zone.geojson",
              collection({feature("\"codice\":\"001\",\"nome\":\"Beta\"", square(11.80, 42.10)),
                          feature("\"codice\":\"002\",\"nome\":\"Alfa\"", square(11.78, 42.10)),
                          feature("\"codice\":\"003\",\"nome\":\"Omega\"", square(11.82, 42.10))}));
    const auto read =
        readZoneGeometry((dir.path() / "zone.geojson").string(), zoneLabels, unitLabels);
    ASSERT_TRUE(read) << describe(read.error());
    const ZoneGeometry& g = read->geometry;
    EXPECT_EQ(g.zoneField, "nome");
    ASSERT_EQ(g.zones.size(), 3u);
    EXPECT_TRUE(g.hasZone(0));
    EXPECT_TRUE(g.hasZone(1));
    EXPECT_FALSE(g.hasZone(2));
    // Alfa lies west of Beta, whatever the order of the file.
    EXPECT_LT(zoneAnchor(g, 0)->x, zoneAnchor(g, 1)->x);
    EXPECT_TRUE(mentions(read->warnings, "1 zone senza forma")) << read->warnings.front();
    EXPECT_TRUE(mentions(read->warnings, "\"Gamma\""));
    EXPECT_TRUE(mentions(read->warnings, "\"Omega\""));
}

// Degrees are drawn on an equal-area plane in metres: a square of 0.01
// degrees at 42 degrees north is about 1113 m high and 827 m wide.
TEST(ZoneGeometryFile, ProjectsGeographicCoordinatesOnAPlaneInMetres) {
    TempDir dir;
    dir.write("z.geojson", collection({feature("\"nome\":\"Alfa\"", square(11.80, 42.00))}));
    const auto read = readZoneGeometry((dir.path() / "z.geojson").string(), zoneLabels, unitLabels);
    ASSERT_TRUE(read) << describe(read.error());
    const ZoneGeometry& g = read->geometry;
    EXPECT_DOUBLE_EQ(g.metresPerUnit, 1.0);
    EXPECT_NE(g.crsName.find("Lambert"), std::string::npos) << g.crsName;
    const MapBounds b = g.bounds();
    EXPECT_NEAR(b.height(), 1112.0, 10.0);
    EXPECT_NEAR(b.width(), 826.0, 10.0);
    // Centred on the area.
    EXPECT_NEAR((b.minX + b.maxX) / 2, 0.0, 5.0);
    EXPECT_NEAR(std::fabs(ringArea(g.zones[0][0])), 1112.0 * 826.5, 0.02 * 1112.0 * 826.5);
}

TEST(ZoneGeometryFile, ANamedAttributeIsUsedAndAMissingOneIsRefusedWithTheAttributesThereAre) {
    TempDir dir;
    dir.write("z.geojson",
              collection({feature("\"a\":\"Gamma\",\"b\":\"Alfa\"", square(11.80, 42.00))}));
    const std::string path = (dir.path() / "z.geojson").string();
    const auto byB = readZoneGeometry(path, zoneLabels, unitLabels, {.zoneField = "b"});
    ASSERT_TRUE(byB) << describe(byB.error());
    EXPECT_TRUE(byB->geometry.hasZone(0));
    EXPECT_FALSE(byB->geometry.hasZone(2));
    const auto none = readZoneGeometry(path, zoneLabels, unitLabels, {.zoneField = "nome"});
    ASSERT_FALSE(none);
    const std::string message = describe(none.error());
    EXPECT_NE(message.find("\"nome\""), std::string::npos) << message;
    EXPECT_NE(message.find("\"a\", \"b\""), std::string::npos) << message;
}

// Files that cannot give a map are refused with a message that says why.
TEST(ZoneGeometryFile, RefusesFilesThatGiveNoMap) {
    TempDir dir;
    dir.write("strano.geojson", "questo non è json");
    dir.write("altri.geojson", collection({feature("\"nome\":\"Roma\"", square(12.5, 41.9))}));
    const struct {
        const char* file;
        const char* says;
    } cases[] = {
        {"manca.gpkg", "non esiste"},
        {"strano.geojson", "GDAL"},
        {"altri.geojson", "--zone-field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto read = readZoneGeometry((dir.path() / c.file).string(), zoneLabels, unitLabels);
        ASSERT_FALSE(read);
        EXPECT_NE(describe(read.error()).find(c.says), std::string::npos) << describe(read.error());
    }
}

// Point units from coordinates in a CSV: lon, lat columns in degrees; a
// projected x, y is kept as it is.
TEST(ZoneGeometryFile, ReadsPointUnitsFromCoordinatesInACsv) {
    TempDir dir;
    dir.write("unita.csv", "nome,x,y\nCentrale,1000,2000\nPorto,1500,2500\nAlfa,1200,2200\n");
    const auto read = readZoneGeometry((dir.path() / "unita.csv").string(), zoneLabels, unitLabels);
    ASSERT_TRUE(read) << describe(read.error());
    const ZoneGeometry& g = read->geometry;
    ASSERT_TRUE(g.units[0] && g.units[1]);
    EXPECT_DOUBLE_EQ(g.units[1]->x, 1500.0);
    EXPECT_DOUBLE_EQ(g.units[1]->y, 2500.0);
    // A zone given as a point is one ring of one point.
    ASSERT_TRUE(g.hasZone(0));
    EXPECT_EQ(g.zones[0].size(), 1u);
    EXPECT_EQ(g.zones[0][0].size(), 1u);
}

// What a GIS gets from an export reads back as the same zones and units.
TEST(ZoneGeometryFile, AGeoPackageWrittenReadsBackWithItsPlaneAndAttributes) {
    TempDir dir;
    ZoneGeometry g;
    g.zones = {{{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}},
               {{{1000, 0}, {3000, 0}, {3000, 1000}, {1000, 1000}}},
               {}};
    g.units = {MapPoint{500, 500}, std::nullopt};
    g.crsWkt = "EPSG:32633";
    const std::string path = (dir.path() / "out.gpkg").string();
    const IoResult written =
        writeZoneGeoPackage(path, g, zoneLabels, unitLabels, {{"Totale", {1, 2, 3, 4, 5}}});
    ASSERT_TRUE(written) << written.message();
    const auto read = readZoneGeometry(path, zoneLabels, unitLabels);
    ASSERT_TRUE(read) << describe(read.error());
    const ZoneGeometry& back = read->geometry;
    EXPECT_NE(back.crsName.find("UTM zone 33N"), std::string::npos) << back.crsName;
    EXPECT_NEAR(std::fabs(ringArea(back.zones[1][0])), 2e6, 1e-6);
    EXPECT_FALSE(back.hasZone(2));
    ASSERT_TRUE(back.units[0]);
    EXPECT_DOUBLE_EQ(back.units[0]->x, 500.0);
    EXPECT_FALSE(back.units[1]);
    // No temporary left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(ZoneGeometryFile, TheStudyFolderGeometryIsFoundUnderItsFixedNamesInOrder) {
    TempDir dir;
    EXPECT_FALSE(findZoneGeometryFile(dir.path()));
    dir.write("zone.shp", "");
    EXPECT_EQ(findZoneGeometryFile(dir.path())->filename(), "zone.shp");
    dir.write("zone.geojson", "");
    EXPECT_EQ(findZoneGeometryFile(dir.path())->filename(), "zone.geojson");
    dir.write("zone.gpkg", "");
    EXPECT_EQ(findZoneGeometryFile(dir.path())->filename(), "zone.gpkg");
}

} // namespace

} // namespace ombrive

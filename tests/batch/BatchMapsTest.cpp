/*
 * Drives the real batch tool through its map, GeoPackage, report, import and new-area steps, and
 * checks exit status, messages and the files left behind. A fixture fills a fresh temporary folder
 * before each test, its run() starts the tool on that folder, and file() reads back what was
 * written. A failure while working is expected as status 1 and a refused command line as status 2.
 * State passes from one run to the next through saved files alone, so a test that needs an earlier
 * result has to save it and load it again. The second half starts without the sample and builds
 * new areas from small tables.
 */
#include "tests/batch/BatchProcess.h"
#include "tests/support/StudyAreaFixture.h"

#include "io/CsvTable.h"
#include "io/ZoneGeometryFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrive {

namespace {

// The search resumes one character after each match, not after its end, so overlapping matches
// count too: "aa" is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The value a map shows on hover for a place.
double shownValue(const std::string& svg, const std::string& place) {
    // With the tag in the key the whole label has to match from its start: asking for
    // "Civitavecchia" does not stop at "Porto di Civitavecchia".
    const std::string key = "<title>" + place + ": ";
    const std::size_t at = svg.find(key);
    // stod reads the leading number and ignores the markup after it. A place without a title gives
    // -1, which lets the comparison in the test fail instead of throwing.
    return at == std::string::npos ? -1.0 : std::stod(svg.substr(at + key.size()));
}

// Works on a private copy of the sample with its zone geometry beside it, so tests may delete or
// overwrite files freely. The sample has 14 places: 12 zones at indices 0 to 11, then the power
// plant and, at 13, the port.
class SampleMaps : public ::testing::Test {
  protected:
    void SetUp() override {
        copySample(dir.path());
        // copySample brings the label files and the state but not the geometry. The steps that
        // look for a geometry in the study folder need it there under this name.
        std::filesystem::copy_file(sampleDir() / "zone.gpkg", dir.path() / "zone.gpkg");
    }

    // The folder goes in front of the steps as an option. Relative names in args are then files of
    // that folder, which is where file() looks for them.
    BatchRun run(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--dir", dir.path().string()});
        return runBatchTool(args);
    }
    std::string file(const std::string& name) const { return readFile(dir.path() / name); }
    // One cell of a matrix as its CSV export gives it.
    double exported(const std::string& matrix, int row, int column) const {
        // A test macro that returns early cannot be used in a function with a result, hence EXPECT
        // here. If the export fails, the reading below still goes on with whatever m.csv holds.
        // Each call overwrites that file.
        EXPECT_EQ(run({"load", "sample", "export", matrix, "m.csv"}).status, 0);
        const CsvParseOutcome csv = parseCsv(file("m.csv"));
        // The first record holds the column headings and the first field of a record its row
        // label, so both indices move by one: cell (13, 1) is field 2 of record 14. An index
        // outside the table throws and fails the test.
        return std::stod(csv.records.at(static_cast<std::size_t>(row) + 1)
                             .fields.at(static_cast<std::size_t>(column) + 1));
    }

    TempDir dir;
};

// The study folder's geometry is found without options; every zone is drawn
// with its value of the column asked for, and the point units with theirs.
TEST_F(SampleMaps, AMapShowsTheChosenColumnOfEveryZoneAndUnit) {
    const BatchRun r = run({"load", "sample", "map", "E", "e.svg", "--column", "Costruzioni"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("12 zone di 12 disegnate"), std::string::npos) << r.out;
    const std::string svg = file("e.svg");
    // Counting closing tags counts the zones, since the units and the rest of the drawing add none
    // of their own.
    EXPECT_EQ(count(svg, "</path>"), 12u);
    EXPECT_NE(svg.find("E: Costruzioni"), std::string::npos);
    // Row 1 is Tarquinia and column 1 Costruzioni. The tolerance of 0.5 leaves room for a hover
    // value rounded to a whole number.
    EXPECT_NEAR(shownValue(svg, "Tarquinia"), exported("E", 1, 1), 0.5);
    EXPECT_NEAR(shownValue(svg, "Porto di Civitavecchia"), exported("E", 13, 1), 0.5);
    EXPECT_NE(svg.find(">10 km</text>"), std::string::npos);
}

TEST_F(SampleMaps, WithoutAColumnTheMapShowsTheRowTotalAndPngIsAnImage) {
    ASSERT_EQ(run({"load", "sample", "map", "P", "p.svg"}).status, 0);
    // P has four columns, and their sum over row 0 is what the map should show for the first zone
    // when no column is named.
    double total = 0;
    for (int j = 0; j < 4; ++j)
        total += exported("P", 0, j);
    EXPECT_NEAR(shownValue(file("p.svg"), "Civitavecchia"), total, 0.5);
    // The column can be given by its number as well as by its heading.
    ASSERT_EQ(run({"load", "sample", "map", "P", "p.png", "--column", "2"}).status, 0);
    // A PNG file opens with the byte 0x89 followed by these three letters, so the check starts at
    // offset 1. It proves the format, not the picture.
    EXPECT_EQ(file("p.png").substr(1, 3), "PNG");
}

TEST_F(SampleMaps, MapsThatCannotBeDrawnAreRefusedSayingWhy) {
    // Without this file the first case has no geometry to fall back on, and its message must list
    // the names that were looked for. The last case names the sample's own copy by its full path
    // instead.
    std::filesystem::remove(dir.path() / "zone.gpkg");
    // A valid collection with no features: it can be read, but offers no attribute to match the
    // zones with.
    dir.write("altro.geojson", "{\"type\":\"FeatureCollection\",\"features\":[]}");
    // Each case pairs a map step with a fragment of its message. The last one reaches the choice
    // of the column, where "da 0 a 10" is the range of E's 11 columns.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"map", "E", "x.svg"}, "zone.gpkg, zone.geojson e zone.shp"},
        {{"map", "Gamma", "x.svg", "--zones", "altro.geojson"}, "non ha una riga per zona"},
        {{"map", "E", "x.svg", "--zones", "altro.geojson"}, "--zone-field"},
        {{"map", "E", "x.svg", "--zones", "manca.gpkg"}, "manca.gpkg"},
        {{"map", "E", "x.svg", "--zones", (sampleDir() / "zone.gpkg").string(), "--column",
          "Pesca"},
         "da 0 a 10"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"load", "sample"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const BatchRun r = run(args);
        SCOPED_TRACE(c.args[1]);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // The refusal must come before the output file is created, or an empty or partial map
        // would be left behind.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.svg"));
    }
}

// A zone the geometry lacks is named in a warning and left out of the map.
TEST_F(SampleMaps, AZoneWithoutAShapeIsNamedInAWarning) {
    // Only Tolfa is given a shape, so 12 - 1 = 11 zones are missing. It is a point, with longitude
    // before latitude as GeoJSON orders them, and has to appear as a circle rather than as an
    // outline.
    dir.write("poche.geojson",
              "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\","
              "\"properties\":{\"comune\":\"Tolfa\"},\"geometry\":{\"type\":\"Point\","
              "\"coordinates\":[11.93,42.15]}}]}");
    const BatchRun r = run({"load", "sample", "map", "T", "t.svg", "--zones", "poche.geojson"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("attenzione"), std::string::npos);
    EXPECT_NE(r.err.find("11 zone senza forma"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\"Civitavecchia\""), std::string::npos) << r.err;
    EXPECT_NE(file("t.svg").find("<circle"), std::string::npos);
}

TEST_F(SampleMaps, AGeoPackageExportHoldsTheZonesAndUnitsOfTheSample) {
    const BatchRun r = run({"load", "sample", "export", "W", "w.gpkg"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Zones are looked up by label, and the result follows the order asked for: index 0 is
    // Civitavecchia and 1 Tarquinia, whatever their order in the file.
    std::vector<std::string> zones = {"Civitavecchia", "Tarquinia"};
    const auto read =
        readZoneGeometry((dir.path() / "w.gpkg").string(), zones, {"Porto di Civitavecchia"});
    ASSERT_TRUE(read) << describe(read.error());
    EXPECT_TRUE(read->geometry.hasZone(0) && read->geometry.hasZone(1));
    EXPECT_TRUE(read->geometry.units[0]);
    // The ten other zones and the power plant are in the file but not asked for.
    EXPECT_NE(read->warnings.back().find("11 forme"), std::string::npos) << read->warnings.back();
    // Gamma has no row for each zone, so it has nothing to attach to the shapes. This is found
    // while the step runs, hence status 1.
    EXPECT_EQ(run({"load", "sample", "export", "Gamma", "g.gpkg"}).status, 1);
}

TEST_F(SampleMaps, TheReportHasMapsWhenTheFolderHasAGeometry) {
    // No --zones is given: the geometry is found in the study folder by its name.
    ASSERT_EQ(run({"load", "sample", "report", "r.html"}).status, 0);
    const std::string html = file("r.html");
    EXPECT_NE(html.find("<h2>Mappe</h2>"), std::string::npos);
    EXPECT_NE(html.find("E: modellato − osservato"), std::string::npos);
    EXPECT_NE(html.find("flussi osservati Fij: "), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    // The same report is written again over r.html, now without a geometry to find. The maps are
    // an optional part, so the run still succeeds and just leaves the section out.
    std::filesystem::remove(dir.path() / "zone.gpkg");
    ASSERT_EQ(run({"load", "sample", "report", "r.html"}).status, 0);
    EXPECT_EQ(file("r.html").find("<h2>Mappe</h2>"), std::string::npos);
    // A geometry asked for by name is not optional: if it is missing the step fails, unlike the
    // silent omission above.
    EXPECT_EQ(run({"load", "sample", "report", "r.html", "--zones", "manca.gpkg"}).status, 1);
}

// Options that belong to another form are refused before anything runs.
TEST_F(SampleMaps, OptionsOfOtherFormsAreRefusedOnTheCommandLine) {
    // The input files named here do not exist in the folder. Status 2 with the message about the
    // option, not a complaint about a file, shows that the line was judged before any of them was
    // opened.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"import", "Fij", "f.omx", "--long"}, "--long: vale solo per i file csv"},
        {{"import", "Fij", "f.csv", "--long", "--by-position"}, "--by-position non vale"},
        {{"import", "Cij", "c.csv", "--lookup", "taz"}, "--lookup: vale solo per i file omx"},
        {{"import", "Cij", "c.omx", "--lookup", "taz", "--by-index"}, "--by-index non guarda"},
        {{"export", "E", "e.txt", "--zones", "z.gpkg"}, "--zones: vale solo per i file gpkg"},
        {{"export", "E", "e.gpkg", "--sep", ";"}, "--sep: non vale per i file gpkg"},
        {{"export", "FijCal", "f.gpkg"}, "FijCal non si scrive in un GeoPackage"},
        {{"map", "Nessuna", "x.svg"}, "Nessuna"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"load", "sample"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const BatchRun r = run(args);
        // An unknown matrix name counts as a bad command line too. A known matrix that cannot be
        // mapped, such as Gamma in the test above, gives status 1 instead.
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// Flows as records: by label or by number, absent pairs 0; a file with any
// fault changes nothing and names the record at fault.
TEST_F(SampleMaps, FlowRecordsAreImportedByLabelOrNumberAndFaultsChangeNothing) {
    // A heading line, then the three ways to name a pair. Numbers count from 1, so "2,1,35.5"
    // lands in row index 1, column index 0, and a quoted label works like a plain one.
    dir.write("f.csv", "origine,destinazione,flusso\nCivitavecchia,Tarquinia,120\n"
                       "2,1,35.5\n\"Porto di Civitavecchia\",Ladispoli,4\n");
    ASSERT_EQ(run({"load", "sample", "import", "Fij", "f.csv", "--long", "save", "n.OMB"}).status,
              0);
    // Loads the state saved as n.OMB anew and exports it, so it shows what was really stored.
    // After a later save to n.OMB the same call gives the new values.
    auto fijOf = [this](int i, int j) {
        EXPECT_EQ(run({"load", "n", "export", "Fij", "m.csv"}).status, 0);
        return std::stod(parseCsv(file("m.csv"))
                             .records.at(static_cast<std::size_t>(i) + 1)
                             .fields.at(static_cast<std::size_t>(j) + 1));
    };
    EXPECT_DOUBLE_EQ(fijOf(0, 1), 120);
    EXPECT_DOUBLE_EQ(fijOf(1, 0), 35.5);
    // The port is row 13, the last of the 14 places, and Ladispoli is column 7.
    EXPECT_DOUBLE_EQ(fijOf(13, 7), 4);
    EXPECT_DOUBLE_EQ(fijOf(0, 0), 0);

    // One fault per file: a pair given twice, an unknown destination, a number beyond the 14
    // places, a flow that is not a number and a record with a field missing. For the repeated pair
    // the message points at the second record, "riga 2".
    const struct {
        const char* text;
        const char* says;
    } faults[] = {
        {"Civitavecchia,Tarquinia,1\nCivitavecchia,Tarquinia,2\n", "riga 2: la coppia"},
        {"Civitavecchia,Roma,1\n", "la destinazione \"Roma\""},
        {"99,1,1\n", "l'origine \"99\""},
        {"Civitavecchia,Tarquinia,molti\n", "\"molti\" non è un numero"},
        {"Civitavecchia,Tarquinia\n", "servono 3 campi"},
    };
    for (const auto& f : faults) {
        dir.write("bad.csv", f.text);
        const BatchRun r =
            run({"load", "n", "import", "Fij", "bad.csv", "--long", "save", "after.OMB"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(f.says), std::string::npos) << r.err;
    }
    // Semicolons with a decimal comma are recognised without --sep: "2,5" is one field and reads
    // as 2.5.
    dir.write("it.csv", "Civitavecchia;Tarquinia;2,5\n");
    ASSERT_EQ(run({"load", "n", "import", "Fij", "it.csv", "--long", "save", "n.OMB"}).status, 0);
    EXPECT_DOUBLE_EQ(fijOf(0, 1), 2.5);
    // This pair held 35.5 after the first import. It is 0 now because an import replaces the whole
    // matrix rather than adding to the flows already there.
    EXPECT_DOUBLE_EQ(fijOf(1, 0), 0);
}

} // namespace

} // namespace ombrive

namespace ombrive {

namespace {

// Starts from two small tables instead of the sample. Here the tool runs with the temporary folder
// as its current directory, so plain relative names resolve without the --dir option.
class NewArea : public ::testing::Test {
  protected:
    void SetUp() override {
        // One sector for each of the five groups. "MOT" is in capitals on purpose for the tests:
        // the sector must still reach mot.dat.
        dir.write("settori.csv", "nome,gruppo\nAgricoltura,ind\nLogistica,MOT\nConsulenza,simp\n"
                                 "Ingrosso,simppop\nNegozi,spop\n");
        dir.write("zone.csv", "codice,comune\n1,Città Alta\n2,Borgo\n3,Marina\n");
    }
    BatchRun run(std::vector<std::string> args) const { return runBatchTool(args, dir.path()); }
    std::string file(const std::string& name) const { return readFile(dir.path() / name); }
    TempDir dir;
};

TEST_F(NewArea, WritesTheLabelFilesAndAStateThatLoads) {
    // These two tables have no heading line, and the first uses semicolons while the fixture's use
    // commas. Both forms have to be accepted.
    dir.write("unita.csv", "Porto Nuovo;porto\nCentrale;enel\n");
    dir.write("occ.csv", "Operai\nImpiegati\n");
    const BatchRun r =
        run({"new-area", "nuova", "--zones", "zone.csv", "--zone-field", "comune", "--sectors",
             "settori.csv", "--units", "unita.csv", "--occupations", "occ.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("3 zone, 5 settori, 2 unità puntuali, 2 categorie"), std::string::npos)
        << r.out;
    // A label file starts with the number of labels, followed by one label per line in the order
    // of the table.
    EXPECT_EQ(file("nuova/zone.dat"), "3\nCittà Alta\nBorgo\nMarina\n");
    EXPECT_EQ(file("nuova/mot.dat"), "1\nLogistica\n");
    EXPECT_EQ(file("nuova/porto.dat"), "1\nPorto Nuovo\n");
    EXPECT_EQ(file("nuova/enel.dat"), "1\nCentrale\n");
    EXPECT_EQ(file("nuova/occup.dat"), "2\nOperai\nImpiegati\n");
    // A table of names has no shapes: no geometry is made up.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "nuova/zone.gpkg"));
    // The new folder must stand on its own, so the second run starts inside it and loads the state
    // by name from there.
    const BatchRun loaded = runBatchTool({"load", "area", "info"}, dir.path() / "nuova");
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("nZones=3 nInd=1 nMot=1 nEnel=1 nPorto=1"), std::string::npos)
        << loaded.out;
}

TEST_F(NewArea, ZonesWithShapesBringTheirGeometryAlong) {
    const BatchRun r = run({"new-area", "costa", "--zones", (sampleDir() / "zone.gpkg").string(),
                            "--sectors", "settori.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The count line plus the sample's 12 zones makes 13. The zone names are found here without
    // --zone-field.
    EXPECT_EQ(linesOf(file("costa/zone.dat")).size(), 13u);
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "costa/zone.gpkg"));
    // Neither --zones nor a path is given, so the map can be drawn only from the geometry that
    // came along into the new folder.
    EXPECT_EQ(runBatchTool({"load", "area", "map", "W", "w.svg"}, dir.path() / "costa").status, 0);
}

TEST_F(NewArea, RefusesWhatWouldMakeABrokenAreaAndWritesNothing) {
    dir.write("doppi.csv", "Agricoltura,ind\nAgricoltura,spop\n");
    dir.write("gruppi.csv", "Agricoltura,ind\nPesca,pesca\n");
    // A folder that already holds labels must be refused as a target. Its one file is compared
    // after the loop to show that it was left alone.
    std::filesystem::create_directories(dir.path() / "occupata");
    dir.write("occupata/zone.dat", "1\nX\n");
    // The status tells the two kinds of refusal apart: 1 when the contents of a file or folder are
    // at fault, 2 when the command line is, as with --zones missing or another step added after
    // new-area.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"new-area", "a", "--zones", "zone.csv", "--sectors", "doppi.csv"},
         1,
         "\"Agricoltura\" del file \"doppi.csv\" c'è già"},
        {{"new-area", "a", "--zones", "zone.csv", "--sectors", "gruppi.csv"},
         1,
         "riga 2: il gruppo \"pesca\""},
        {{"new-area", "a", "--zones", "zone.csv", "--zone-field", "nome", "--sectors",
          "settori.csv"},
         1,
         "non ha l'attributo \"nome\""},
        {{"new-area", "occupata", "--zones", "zone.csv", "--sectors", "settori.csv"},
         1,
         "ha già delle etichette"},
        {{"new-area", "a", "--sectors", "settori.csv"}, 2, "--zones"},
        {{"new-area", "a", "--zones", "zone.csv", "--sectors", "settori.csv", "info"},
         2,
         "va da solo"},
    };
    for (const auto& c : cases) {
        const BatchRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Checked after each case, so a folder left by one of them is reported there and cannot
        // disturb the next.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "a"));
    }
    EXPECT_EQ(file("occupata/zone.dat"), "1\nX\n");
}

} // namespace

} // namespace ombrive

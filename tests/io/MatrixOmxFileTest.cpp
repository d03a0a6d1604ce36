#include "io/MatrixOmxFile.h"
#include "io/OmxFile.h"
#include "tests/support/StudyAreaFixture.h"

#include "matrix/Matrix.h"
#include "model/LabelArray.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>

namespace ombrive {

namespace {

LabelArray labels(std::vector<std::string> names) {
    LabelArray a(names.size());
    for (std::size_t n = 0; n < names.size(); ++n)
        a[n] = names[n];
    return a;
}

// Gives neighbouring elements and layers different values so that a swap shows up: with start 1,
// element 4 of layer 1 is 1 + 100 + 1 = 102. Steps of a quarter are exact in a float, so no
// rounding blurs a comparison.
void fill(matrix& m, float start) {
    for (std::int32_t k = 0; k < m.layers(); ++k)
        for (std::size_t n = 0; n < m.layerSize(); ++n)
            m.layerData(k)[n] = start + static_cast<float>(k * 100) + static_cast<float>(n) * 0.25f;
}

// Compares bytes rather than values, because == would take -0.0 for 0.0. The shapes are compared
// first, since memcmp reads a.layerSize() floats from both matrices.
bool sameBits(const matrix& a, const matrix& b) {
    if (a.rows() != b.rows() || a.cols() != b.cols() || a.layers() != b.layers())
        return false;
    for (std::int32_t k = 0; k < a.layers(); ++k)
        if (std::memcmp(a.layerData(k), b.layerData(k), a.layerSize() * sizeof(float)) != 0)
            return false;
    return true;
}

bool hasText(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Reads in binary so that the bytes are compared as stored. A file that cannot be opened gives an
// empty string, not an error.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A temporary folder with the places and sectors of a tiny area.
struct OmxFolder {
    std::string path(const std::string& name) const { return (dir.path() / name).string(); }

    // An OMX file of square matrices named as given, 3 x 3, with the
    // lookups the program itself writes for places.
    std::string writeFile(const std::string& name, const std::vector<std::string>& matrices,
                          std::int32_t size = 3, float value = 1.5f) {
        std::vector<float> values(static_cast<std::size_t>(size * size), value);
        OmxContent content;
        content.rows = size;
        content.cols = size;
        for (const std::string& m : matrices)
            content.matrices.push_back({m, values.data()});
        content.lookups = extraLookups;
        const std::string file = path(name);
        EXPECT_TRUE(writeOmx(file, content));
        return file;
    }

    TempDir dir;
    // The views keep pointers to these label arrays, so they are members that live as long as the
    // folder object, not temporaries.
    LabelArray places = labels({"Civitavecchia", "Allumiere", "Tolfa"});
    LabelArray sectors = labels({"Industria", "Servizi"});
    std::vector<OmxLookup> extraLookups;
};

// OmxFolder is a separate base, so the refusal table can build one folder per case without a gtest
// fixture.
class OmxFiles : public ::testing::Test, public OmxFolder {};

TEST_F(OmxFiles, EveryFloatComesBackWithItsBits) {
    matrix cij(3, 3, 1);
    const float special[] = {0.0f,
                             -0.0f,
                             -12345678.0f,
                             0.1f,
                             std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::lowest(),
                             std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::min(),
                             3.0e-39f};
    std::memcpy(cij.layerData(0), special, sizeof special);
    const OmxMatrixView view{"Cij", &places, &places, nullptr};
    ASSERT_TRUE(saveMatrixOmx(path("c.omx"), {{&cij, view, -1}}));

    matrix back(3, 3, 1);
    const IoResult loaded = loadMatrixOmx(back, view, path("c.omx"), {});
    ASSERT_TRUE(loaded) << loaded.message();
    EXPECT_TRUE(sameBits(cij, back));
}

// A file another HDF5 writer holds (its lock) is in use, not damaged; once
// let go it reads.
TEST_F(OmxFiles, FileHeldByAWriterIsSaidToBeInUse) {
    writeFile("c.omx", {"Cij"});
    const int writer = ::open(path("c.omx").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    std::unique_ptr<OmxReader> reader;
    const IoResult held = OmxReader::open(path("c.omx"), reader);
    ::close(writer);
    ASSERT_FALSE(held);
    EXPECT_NE(held.message().find("è in uso"), std::string::npos) << held.message();
    EXPECT_EQ(held.message().find("danneggiato"), std::string::npos) << held.message();
    EXPECT_TRUE(OmxReader::open(path("c.omx"), reader));
}

TEST_F(OmxFiles, LayersAreMatricesNamedAfterTheirLabels) {
    matrix pij(3, 3, 2);
    fill(pij, 1.0f);
    const OmxMatrixView view{"Pij", &places, &places, &sectors};
    // The -1 stands where a layer could be chosen; with it both layers are written, as the two
    // names read back below show.
    ASSERT_TRUE(saveMatrixOmx(path("p.omx"), {{&pij, view, -1}}));

    std::unique_ptr<OmxReader> reader;
    ASSERT_TRUE(OmxReader::open(path("p.omx"), reader));
    EXPECT_EQ(reader->matrixNames(), (std::vector<std::string>{"Industria", "Servizi"}));
    std::vector<OmxLookup> lookups;
    ASSERT_TRUE(reader->readLookups(lookups));
    // Rows and columns point to the same label array, so the file holds one shared pair of lookups
    // instead of one pair per axis. The ids are positions counted from 1.
    ASSERT_EQ(lookups.size(), 2u);
    EXPECT_EQ(lookups[0].name, "ids");
    EXPECT_EQ(lookups[0].numbers, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(lookups[1].name, "labels");
    EXPECT_EQ(lookups[1].texts, (std::vector<std::string>{"Civitavecchia", "Allumiere", "Tolfa"}));

    matrix back(3, 3, 2);
    ASSERT_TRUE(loadMatrixOmx(back, view, path("p.omx"), {}));
    EXPECT_TRUE(sameBits(pij, back));

    matrix one(3, 3, 2);
    OmxImportOptions second;
    // Layers are counted from 0, so this picks "Servizi". It must land in layer 1 of the target,
    // while layer 0 keeps the zeros of a new matrix.
    second.layer = 1;
    ASSERT_TRUE(loadMatrixOmx(one, view, path("p.omx"), second));
    EXPECT_EQ(std::memcmp(one.layerData(1), pij.layerData(1), pij.layerSize() * 4), 0);
    EXPECT_EQ(one.element(0, 0, 0), 0.0f) << "only the chosen layer is read";
}

TEST_F(OmxFiles, RowsAndColumnsOfDifferentAxesHaveTheirOwnLookups) {
    matrix pijR(2, 3, 1);
    fill(pijR, -4.0f);
    const LabelArray zones = labels({"Civitavecchia", "Allumiere"});
    const OmxMatrixView view{"Pij (r)", &zones, &places, nullptr};
    ASSERT_TRUE(saveMatrixOmx(path("r.omx"), {{&pijR, view, -1}}));
    std::unique_ptr<OmxReader> reader;
    ASSERT_TRUE(OmxReader::open(path("r.omx"), reader));
    EXPECT_EQ(reader->rows(), 2);
    EXPECT_EQ(reader->cols(), 3);
    EXPECT_EQ(reader->matrixNames(), std::vector<std::string>{"Pij (r)"});
    std::vector<OmxLookup> lookups;
    ASSERT_TRUE(reader->readLookups(lookups));
    // Collected in a map so that the comparison does not depend on the order of the lookups in the
    // file. Dimension 0 stands for the rows and 1 for the columns.
    std::map<std::string, int> dims;
    for (const OmxLookup& l : lookups)
        dims[l.name] = l.dim;
    EXPECT_EQ(dims, (std::map<std::string, int>{
                        {"col_ids", 1}, {"col_labels", 1}, {"row_ids", 0}, {"row_labels", 0}}));
    matrix back(2, 3, 1);
    ASSERT_TRUE(loadMatrixOmx(back, view, path("r.omx"), {}));
    EXPECT_TRUE(sameBits(pijR, back));
}

TEST_F(OmxFiles, WindowsLabelsAreWrittenAsUtf8AndStillMatch) {
    // Byte E0 is an accented a in Windows-1252; its UTF-8 form is the two bytes C3 A0. The final
    // load uses the same one-byte labels, so the match has to hold across the two encodings.
    const LabelArray cp1252 = labels({"Citt\xE0", "Allumiere", "Tolfa"});
    matrix cij(3, 3, 1);
    fill(cij, 2.0f);
    const OmxMatrixView view{"Cij", &cp1252, &cp1252, nullptr};
    ASSERT_TRUE(saveMatrixOmx(path("c.omx"), {{&cij, view, -1}}));
    std::unique_ptr<OmxReader> reader;
    ASSERT_TRUE(OmxReader::open(path("c.omx"), reader));
    std::vector<OmxLookup> lookups;
    ASSERT_TRUE(reader->readLookups(lookups));
    EXPECT_EQ(lookups[1].texts[0], "Citt\xC3\xA0");
    matrix back(3, 3, 1);
    EXPECT_TRUE(loadMatrixOmx(back, view, path("c.omx"), {}));
}

TEST_F(OmxFiles, SeveralMatricesShareOneFileAndNeedDistinctNames) {
    matrix cij(3, 3, 1), fij(3, 3, 1), pij(3, 3, 2);
    fill(cij, 1.0f);
    fill(fij, 2.0f);
    fill(pij, 3.0f);
    const std::vector<OmxExport> all = {{&cij, {"Cij", &places, &places, nullptr}, -1},
                                        {&fij, {"Fij", &places, &places, nullptr}, -1},
                                        {&pij, {"Pij", &places, &places, &sectors}, -1}};
    ASSERT_TRUE(saveMatrixOmx(path("all.omx"), all));
    std::unique_ptr<OmxReader> reader;
    ASSERT_TRUE(OmxReader::open(path("all.omx"), reader));
    EXPECT_EQ(reader->matrixNames(),
              (std::vector<std::string>{"Cij", "Fij", "Industria", "Servizi"}));

    // The first layer label of Pij equals the name of the matrix exported beside it, so two
    // matrices of one file would both be called "Cij".
    const LabelArray clash = labels({"Cij", "Servizi"});
    const IoResult refused =
        saveMatrixOmx(path("clash.omx"), {all[0], {&pij, {"Pij", &places, &places, &clash}, -1}});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(hasText(refused.message(), "lo stesso nome OMX \"Cij\"")) << refused.message();
    EXPECT_FALSE(std::filesystem::exists(path("clash.omx")));
    // The single entry counted is all.omx from the successful save; a partly written file of the
    // refused save would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
        << "no temporary file is left behind";
}

TEST_F(OmxFiles, AFileOfOneMatrixIsReadWhateverItsName) {
    writeFile("one.omx", {"skim_time"});
    matrix cij(3, 3, 1);
    // The view asks for "Cij" but the file has only "skim_time". The name is overlooked because
    // none was requested in the options; with a requested name the same kind of file is refused,
    // as in the "missing named matrix" case.
    const OmxMatrixView view{"Cij", &places, &places, nullptr};
    ASSERT_TRUE(loadMatrixOmx(cij, view, path("one.omx"), {}));
    EXPECT_EQ(cij.element(2, 2, 0), 1.5f);
}

TEST_F(OmxFiles, NameChoosesAmongSeveral) {
    writeFile("two.omx", {"am", "pm"});
    matrix cij(3, 3, 1);
    const OmxMatrixView view{"Cij", &places, &places, nullptr};
    // The name decides here: without it, a file holding "am" and "pm" is refused for lack of
    // "Cij", as the "missing matrix" case shows.
    OmxImportOptions pm;
    pm.name = "pm";
    ASSERT_TRUE(loadMatrixOmx(cij, view, path("two.omx"), pm));
    EXPECT_EQ(cij.element(0, 1, 0), 1.5f);
}

// A refused import says why and leaves every element as it was.
struct Refusal {
    const char* name;
    std::function<std::string(OmxFolder&)> makeFile; // returns the path
    OmxImportOptions options;
    const char* says;
    // True where only the lookups disagree with the study area. Those files can still be loaded
    // with byIndex, which the test then tries.
    bool labelsDiffer;
};

// A dim of 1 ties the lookup to the columns. The default of -1 names no axis, and the cases that
// use it expect the mismatch to be reported against the rows.
OmxLookup textLookup(std::string name, std::vector<std::string> texts, int dim = -1) {
    return {std::move(name), dim, true, std::move(texts), {}};
}
OmxLookup numberLookup(std::string name, std::vector<double> numbers, int dim = -1) {
    return {std::move(name), dim, false, {}, std::move(numbers)};
}

// Saving accepts NaN and infinity, so the file is valid and the refusal comes from loading.
// Element (1, 2) counts from 0 and is reported as row 2, column 3.
std::string badValueFile(OmxFolder& f, float bad) {
    const std::string file = f.writeFile("bad.omx", {"Cij"});
    matrix m(3, 3, 1);
    fill(m, 0.0f);
    m.element(1, 2, 0) = bad;
    const OmxMatrixView view{"Cij", &f.places, &f.places, nullptr};
    EXPECT_TRUE(saveMatrixOmx(file, {{&m, view, -1}}));
    return file;
}

OmxImportOptions withName(std::string name) {
    OmxImportOptions o;
    o.name = std::move(name);
    return o;
}

const Refusal refusals[] = {
    {"wrong shape",
     [](OmxFolder& f) { return f.writeFile("s.omx", {"Cij"}, 4); },
     {},
     "ha matrici 4 x 4 (SHAPE), la matrice Cij è 3 x 3",
     false},
    {"missing matrix",
     [](OmxFolder& f) {
         return f.writeFile("m.omx", {"am", "pm"});
     },
     {},
     "non c'è la matrice \"Cij\"; il file contiene: \"am\", \"pm\"",
     false},
    {"missing named matrix", [](OmxFolder& f) { return f.writeFile("m.omx", {"am"}); },
     withName("pm"), "non c'è la matrice \"pm\"", false},
    {"nan",
     [](OmxFolder& f) { return badValueFile(f, std::nanf("")); },
     {},
     "riga 2, colonna 3: il valore non è un numero (NaN)",
     false},
    {"infinite",
     [](OmxFolder& f) { return badValueFile(f, -INFINITY); },
     {},
     "riga 2, colonna 3: il valore è infinito",
     false},
    {"label lookup names a place the area lacks",
     [](OmxFolder& f) {
         f.extraLookups = {textLookup("labels", {"Civitavecchia", "Roma", "Tolfa"})};
         return f.writeFile("l.omx", {"Cij"});
     },
     {},
     "la tabella /lookup/labels non corrisponde alle righe di Cij: alla posizione 2 ha "
     "\"Roma\", che non è un'etichetta dell'area di studio",
     true},
    {"label lookup names a place twice",
     [](OmxFolder& f) {
         f.extraLookups = {textLookup("labels", {"Tolfa", "Allumiere", "Tolfa"})};
         return f.writeFile("t.omx", {"Cij"});
     },
     {},
     "nomina due volte \"Tolfa\" fra le righe di Cij (posizioni 1 e 3)",
     true},
    {"two lookups give two orders",
     [](OmxFolder& f) {
         f.extraLookups = {textLookup("labels", {"Tolfa", "Allumiere", "Civitavecchia"}),
                           textLookup("nomi", {"Civitavecchia", "Allumiere", "Tolfa"})};
         return f.writeFile("o.omx", {"Cij"});
     },
     {},
     "due ordini diversi delle righe; si sceglie quale seguire con --lookup NOME",
     true},
    {"id lookup differs",
     [](OmxFolder& f) {
         f.extraLookups = {numberLookup("taz", {101, 102, 103})};
         return f.writeFile("i.omx", {"Cij"});
     },
     {},
     "/lookup/taz non corrisponde alle righe di Cij: alla posizione 1 ha 101, che non è "
     "un'etichetta dell'area di studio",
     true},
    {"column lookup differs",
     [](OmxFolder& f) {
         f.extraLookups = {textLookup("dest", {"Civitavecchia", "Allumiere", "Cerveteri"}, 1)};
         return f.writeFile("c.omx", {"Cij"});
     },
     {},
     "/lookup/dest non corrisponde alle colonne di Cij: alla posizione 3",
     true},
    {"not hdf5",
     [](OmxFolder& f) {
         f.dir.write("x.omx", "not an HDF5 file at all\n");
         return f.path("x.omx");
     },
     {},
     "non è un file OMX: non è in formato HDF5",
     false},
    {"missing file",
     [](OmxFolder& f) { return f.path("absent.omx"); },
     {},
     "(il file non esiste)",
     false},
};

// A lookup's entries are matched with the labels by value: texts, or numbers
// that are the labels' zone numbers; the file's rows and columns go where
// their labels are.
TEST(OmxLookups, PlaceRowsAndColumnsByTheirLabelsInAnyOrder) {
    const struct {
        const char* name;
        std::vector<std::string> places;
        OmxLookup lookup;
    } cases[] = {
        {"texts",
         {"Civitavecchia", "Allumiere", "Tolfa"},
         textLookup("zone", {"Tolfa", "Civitavecchia", "Allumiere"})},
        {"zone numbers", {"331", "332", "333"}, numberLookup("taz", {333, 331, 332})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OmxFolder f;
        f.places = labels(c.places);
        // File row r holds place order[r]: value 10 * order[r] + order[c].
        const int order[] = {2, 0, 1};
        std::vector<float> values(9);
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                values[static_cast<std::size_t>(r * 3 + col)] =
                    static_cast<float>(10 * order[r] + order[col]);
        OmxContent content;
        content.rows = content.cols = 3;
        content.matrices.push_back({"Cij", values.data()});
        content.lookups = {c.lookup};
        const std::string file = f.path("z.omx");
        ASSERT_TRUE(writeOmx(file, content));
        matrix cij(3, 3, 1);
        const OmxMatrixView view{"Cij", &f.places, &f.places, nullptr};
        const IoResult result = loadMatrixOmx(cij, view, file, {});
        ASSERT_TRUE(result) << result.message();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(cij.element(i, j, 0), static_cast<float>(10 * i + j)) << i << "," << j;
    }
}

// The program writes the zones' own numbers as ids when the labels are
// numbers, and positions otherwise.
TEST(OmxLookups, ExportsWriteZoneNumbersAsIds) {
    OmxFolder f;
    for (const auto& [places, ids] :
         std::vector<std::pair<std::vector<std::string>, std::vector<double>>>{
             {{"331", "340", "352"}, {331, 340, 352}}, {{"331", "Porto", "352"}, {1, 2, 3}}}) {
        const LabelArray names = labels(places);
        matrix cij(3, 3, 1);
        const std::string file = f.path("out.omx");
        ASSERT_TRUE(saveMatrixOmx(file, {{&cij, {"Cij", &names, &names, nullptr}, -1}}));
        std::unique_ptr<OmxReader> reader;
        ASSERT_TRUE(OmxReader::open(file, reader));
        std::vector<OmxLookup> lookups;
        ASSERT_TRUE(reader->readLookups(lookups));
        bool found = false;
        for (const OmxLookup& l : lookups)
            if (l.name == "ids") {
                EXPECT_EQ(l.numbers, ids);
                found = true;
            }
        EXPECT_TRUE(found);
    }
}

TEST(OmxRefusal, ChangesNothingAndSaysWhy) {
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        OmxFolder f;
        const std::string file = r.makeFile(f);
        matrix cij(3, 3, 1);
        fill(cij, 7.0f);
        matrix before(3, 3, 1);
        before = cij;
        const OmxMatrixView view{"Cij", &f.places, &f.places, nullptr};
        const IoResult result = loadMatrixOmx(cij, view, file, r.options);
        ASSERT_FALSE(result);
        EXPECT_TRUE(hasText(result.message(), r.says)) << result.message();
        EXPECT_EQ(labelsDiffer(result), r.labelsDiffer);
        EXPECT_TRUE(sameBits(cij, before));
        if (r.labelsDiffer) {
            OmxImportOptions byIndex = r.options;
            byIndex.byIndex = true;
            EXPECT_TRUE(loadMatrixOmx(cij, view, file, byIndex));
            EXPECT_EQ(cij.element(0, 0, 0), 1.5f);
        }
    }
}

TEST_F(OmxFiles, ALaterLayerMissingLeavesTheEarlierOnesUntouched) {
    writeFile("p.omx", {"Industria"});
    matrix pij(3, 3, 2);
    fill(pij, 9.0f);
    matrix before(3, 3, 2);
    before = pij;
    const IoResult r = loadMatrixOmx(pij, {"Pij", &places, &places, &sectors}, path("p.omx"), {});
    ASSERT_FALSE(r);
    EXPECT_TRUE(hasText(r.message(), "non c'è la matrice \"Servizi\" (strato 1 di Pij)"))
        << r.message();
    EXPECT_TRUE(sameBits(pij, before));
}

TEST_F(OmxFiles, ADamagedFileIsRefusedNotACrash) {
    matrix pij(40, 40, 2);
    fill(pij, 0.5f);
    const OmxMatrixView view{"Pij", nullptr, nullptr, &sectors};
    ASSERT_TRUE(saveMatrixOmx(path("p.omx"), {{&pij, view, -1}}));
    const auto size = std::filesystem::file_size(path("p.omx"));
    for (const auto keep : {size / 2, size - 64, std::uintmax_t{600}}) {
        SCOPED_TRACE(keep);
        std::filesystem::copy_file(path("p.omx"), path("cut.omx"),
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(path("cut.omx"), keep);
        matrix back(40, 40, 2);
        const IoResult r = loadMatrixOmx(back, view, path("cut.omx"), {});
        ASSERT_FALSE(r);
        EXPECT_TRUE(hasText(r.message(), "\"" + path("cut.omx") + "\"")) << r.message();
        EXPECT_EQ(back.element(0, 0, 0), 0.0f);
    }
}

TEST_F(OmxFiles, ASaveThatCannotBeWrittenSaysSoAndKeepsTheOldFile) {
    matrix cij(3, 3, 1);
    const OmxMatrixView view{"Cij", &places, &places, nullptr};
    const IoResult noDir = saveMatrixOmx(path("absent/c.omx"), {{&cij, view, -1}});
    ASSERT_FALSE(noDir);
    EXPECT_TRUE(hasText(noDir.message(), "absent/c.omx")) << noDir.message();

    dir.write("keep.omx", "old contents");
    // A matrix without rows and columns cannot be saved. It has to be refused before the target is
    // touched, or the old contents would be lost.
    matrix empty(0, 0, 1);
    const IoResult refused = saveMatrixOmx(path("keep.omx"), {{&empty, view, -1}});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(hasText(refused.message(), "almeno una riga e una colonna")) << refused.message();
    EXPECT_EQ(readFile(dir.path() / "keep.omx"), "old contents");
}

TEST(OmxLayerNames, FollowTheLabelsWithoutSlashesOrGaps) {
    matrix three(1, 1, 3);
    // Two labels for three layers, one of them empty: the slash becomes an underscore, and both
    // the empty and the absent label fall back to the matrix name with the layer counted from 1.
    const LabelArray layers = labels({"Trasporti/logistica", ""});
    EXPECT_EQ(omxLayerNames(three, {"Pij", nullptr, nullptr, &layers}),
              (std::vector<std::string>{"Trasporti_logistica", "Pij 2", "Pij 3"}));
    // A matrix with a single layer takes its own name even when layer labels are given.
    matrix one(1, 1, 1);
    EXPECT_EQ(omxLayerNames(one, {"Pij (r)", nullptr, nullptr, &layers}),
              std::vector<std::string>{"Pij (r)"});
    EXPECT_EQ(omxLayerNames(one, {"..", nullptr, nullptr, nullptr}),
              std::vector<std::string>{"__"});
}

} // namespace

} // namespace ombrive

/*
 * Checks that the stored matrices and beta survive the trip to a state file and back, and that a
 * refused load or a failed save leaves the earlier data alone. The state tests build a model from
 * label files in one temporary folder, save or load in another, then compare bytes or matrices.
 * The example area gives 5684 bytes: thirteen float matrices back to back, then beta. Bodies that
 * need reduced permissions or a process limit run in a child process and return an empty string
 * when all went well. The last tests cover the default file extension.
 */
#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "tests/support/FaultFixture.h"
#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>

namespace ombrive {

namespace {

// Binary mode keeps the bytes as they are on disk. A file that can't be opened reads as an empty
// string, so a comparison with "earlier" also catches a deleted file.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Copies the four bytes instead of casting the pointer, which avoids alignment and aliasing
// trouble. The caller must keep offset + 4 within the string.
float floatAt(const std::string& bytes, std::size_t offset) {
    float v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// Every element of every stored matrix gets a distinct value.
void fillDistinct(ModelState& s) {
    // The values run 0.75, 1.0, 1.25 and so on. Quarters of this size are exact in a float, so no
    // two elements round to the same value and a shifted or swapped block shows up.
    float v = 0.5f;
    for (matrix* m : {&s.E, &s.Gamma, &s.C, &s.P, &s.D, &s.T, &s.W, &s.Cij, &s.Delta, &s.Tfr,
                      &s.Fij, &s.Oi, &s.Dj})
        for (std::size_t n = 0; n < m->layerSize(); ++n)
            m->layerData(0)[n] = (v += 0.25f);
    // Seven decimals, so a trip through six-decimal text gives a visibly different value.
    s.beta = 0.1234567f;
}

// Compares bit patterns, so -0.0 differs from 0.0 and a NaN equals its own copy. Both models must
// have the same layout, because the sizes are taken from the first alone. Pij is not compared, as
// it is not stored; tests that care about it check it separately.
bool sameStored(const ModelState& a, const ModelState& b) {
    for (auto m :
         {&ModelState::E, &ModelState::Gamma, &ModelState::C, &ModelState::P, &ModelState::D,
          &ModelState::T, &ModelState::W, &ModelState::Cij, &ModelState::Delta, &ModelState::Tfr,
          &ModelState::Fij, &ModelState::Oi, &ModelState::Dj})
        if (std::memcmp((a.*m).layerData(0), (b.*m).layerData(0),
                        (a.*m).layerSize() * sizeof(float)) != 0)
            return false;
    return std::memcmp(&a.beta, &b.beta, 4) == 0;
}

// Saved files go to a different folder from the label files, so a test can count the entries in
// out to find leftovers. GoogleTest builds a new fixture for each test, so nothing carries over.
class StateFileTest : public ::testing::Test {
  protected:
    void SetUp() override { writeExampleArea(area); }
    TempDir area;
    TempDir out;
};

TEST_F(StateFileTest, FreshSaveHasTheExampleLayout) {
    ModelState s(readStudyArea(area.path()));
    const auto path = out.path() / "fresh.omb";
    ASSERT_TRUE(saveStateFile(s, path.string()));
    const std::string bytes = readAll(path);
    ASSERT_EQ(bytes.size(), 5684u);
    EXPECT_EQ(stateFileSize(s.layout), 5684u);
    // W occupies 3456 .. 4224 and is 1.0; beta at 5680 is 1.0; all else 0.
    for (std::size_t off = 0; off < 5684; off += 4) {
        // W is 12 by 16 floats, or 768 bytes, which takes it from 3456 up to 4224.
        const bool one = (off >= 3456 && off < 4224) || off == 5680;
        // The length 4 is given explicitly because 1.0f begins with zero bytes in little-endian
        // order, and a plain literal would end at the first of them.
        ASSERT_EQ(bytes.substr(off, 4),
                  one ? std::string("\x00\x00\x80\x3F", 4) : std::string(4, '\0'))
            << "offset " << off;
    }
}

TEST_F(StateFileTest, MatricesSitAtTheirOffsets) {
    ModelState s(readStudyArea(area.path()));
    struct Probe {
        matrix* m;
        std::size_t offset;
    };
    // Each offset is the previous one plus rows x cols x 4. E is 12 by 13, so Gamma starts at 624;
    // Gamma is 16 by 16, so C starts at 1648.
    const Probe probes[] = {{&s.E, 0},        {&s.Gamma, 624}, {&s.C, 1648},   {&s.P, 2672},
                            {&s.D, 2792},     {&s.T, 3416},    {&s.W, 3456},   {&s.Cij, 4224},
                            {&s.Delta, 4800}, {&s.Tfr, 4904},  {&s.Fij, 5008}, {&s.Oi, 5584},
                            {&s.Dj, 5632}};
    // The marks run from 3.0 for E to 15.0 for Dj. The checking loop restarts from the same value
    // and walks the table in the same order, so swapped blocks would show each other's mark.
    float mark = 2.0f;
    for (const Probe& p : probes)
        p.m->element(0, 0, 0) = (mark += 1.0f);
    s.beta = 0.5f;
    const auto path = out.path() / "marks.omb";
    ASSERT_TRUE(saveStateFile(s, path.string()));
    const std::string bytes = readAll(path);
    mark = 2.0f;
    for (const Probe& p : probes)
        EXPECT_EQ(floatAt(bytes, p.offset), (mark += 1.0f)) << "offset " << p.offset;
    EXPECT_EQ(floatAt(bytes, 5680), 0.5f);
}

TEST_F(StateFileTest, RoundTripRestoresEveryStoredValueAndNothingElse) {
    ModelState a(readStudyArea(area.path()));
    fillDistinct(a);
    const auto path = out.path() / "round.omb";
    ASSERT_TRUE(saveStateFile(a, path.string()));
    ModelState b(readStudyArea(area.path()));
    // Pij is not in the file, so this value has to outlive the load.
    b.Pij.element(1, 2, 3) = 42.0f;
    ASSERT_TRUE(loadStateFile(b, path.string()));
    EXPECT_TRUE(sameStored(a, b));
    EXPECT_EQ(b.Pij.element(1, 2, 3), 42.0f);
}

TEST_F(StateFileTest, BytesInMemoryAreTheFilesBothWays) {
    ModelState a(readStudyArea(area.path()));
    fillDistinct(a);
    const auto path = out.path() / "state.omb";
    ASSERT_TRUE(saveStateFile(a, path.string()));
    const std::string bytes = stateFileBytes(a);
    EXPECT_EQ(bytes, readAll(path));

    ModelState b(readStudyArea(area.path()));
    ASSERT_TRUE(loadStateBytes(b, bytes, "copia"));
    EXPECT_TRUE(sameStored(a, b));

    // Without its first four bytes the data is 5680 long and every value sits one place early. The
    // length must be checked before anything is copied, or the model would be filled with shifted
    // values.
    const IoResult r = loadStateBytes(b, bytes.substr(4), "copia");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, FileErrorKind::stateWrongSize);
    EXPECT_EQ(r.error().path, "copia");
    EXPECT_TRUE(sameStored(a, b));

    ASSERT_TRUE(loadStateBytesLikeDesktop(b, bytes, "copia"));
    EXPECT_EQ(b.beta, 0.123457f); // through the Beta box, six decimals
    EXPECT_TRUE(b.stateFileName.empty());
}

TEST_F(StateFileTest, WrongSizeIsRefusedNamingBothSizesAndStateIsKept) {
    ModelState reference(readStudyArea(area.path()));
    fillDistinct(reference);
    ModelState s(readStudyArea(area.path()));
    fillDistinct(s);
    // 5680 lacks just beta, while 5683 and 5685 are one byte off, so the size has to match exactly
    // rather than be merely large enough.
    for (std::size_t size : {0u, 4u, 5680u, 5683u, 5685u, 6000u}) {
        const auto path = out.path() / ("size" + std::to_string(size));
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is loaded. The filler bytes form floats unlike those in the model, so a partial load
        // would be noticed.
        std::ofstream(path, std::ios::binary) << std::string(size, '\x11');
        const IoResult r = loadStateFile(s, path.string());
        EXPECT_FALSE(r.ok()) << size;
        EXPECT_NE(r.message().find(std::to_string(size)), std::string::npos) << r.message();
        EXPECT_NE(r.message().find("5684"), std::string::npos) << r.message();
        EXPECT_TRUE(sameStored(reference, s)) << size;
    }
}

TEST_F(StateFileTest, FileOfAnotherStudyAreaIsRefused) {
    TempDir other;
    // Three zones and no other labels give smaller matrices, hence a file of another length. Size
    // is what tells the two areas apart here.
    writeLabelFiles(other, {{"zone.dat", numbered("Z", 3)}});
    ModelState small(readStudyArea(other.path()));
    const auto path = out.path() / "other.omb";
    ASSERT_TRUE(saveStateFile(small, path.string()));
    ModelState s(readStudyArea(area.path()));
    EXPECT_FALSE(loadStateFile(s, path.string()).ok());
    EXPECT_EQ(s.beta, 1.0f);
}

TEST_F(StateFileTest, MissingFileIsReported) {
    ModelState s(readStudyArea(area.path()));
    const IoResult r = loadStateFile(s, (out.path() / "absent.omb").string());
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.message().empty());
}

TEST_F(StateFileTest, FailedSaveKeepsTheEarlierFile) {
    ModelState s(readStudyArea(area.path()));
    const auto path = out.path() / "keep.omb";
    std::ofstream(path, std::ios::binary) << "earlier";
    // A full disk: the device accepts the open and fails the writes.
    const IoResult full = saveStateFile(s, "/dev/full");
    // Buffered data may reach the device as late as the flush or the close, so success can't be
    // reported before those have been checked.
    EXPECT_FALSE(full.ok());
    EXPECT_FALSE(full.message().empty());
    // A missing folder.
    EXPECT_FALSE(saveStateFile(s, (out.path() / "no" / "such.omb").string()).ok());
    EXPECT_EQ(readAll(path), "earlier");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}), 1);
}

TEST_F(StateFileTest, ReadOnlyFolderFailsCleanly) {
    ModelState s(readStudyArea(area.path()));
    const auto path = out.path() / "keep.omb";
    std::ofstream(path, std::ios::binary) << "earlier";
    // The file itself stays writable, so the folder alone stands in the way. Writing in place
    // would succeed here; the expected failure requires a save that creates a new file in the
    // folder.
    std::filesystem::permissions(path, std::filesystem::perms::all);
    std::filesystem::permissions(
        out.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                        std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    // Root ignores permission bits, so the save has to run without privileges to meet the refusal.
    // The child also checks the contents itself, as the parent sees just its exit code.
    EXPECT_EXIT(runUnprivileged([&]() -> std::string {
                    if (saveStateFile(s, path.string()).ok())
                        return "save into a read-only folder reported as done";
                    return readAll(path) == "earlier" ? "" : "earlier file changed";
                }),
                ::testing::ExitedWithCode(0), "");
    // Entries can't be removed from a folder without write permission, so it is given back before
    // cleanup.
    std::filesystem::permissions(out.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(readAll(path), "earlier");
}

TEST_F(StateFileTest, ReadOnlyStateFileIsNotOverwritten) {
    ModelState s(readStudyArea(area.path()));
    fillDistinct(s);
    const auto path = out.path() / "protetto.omb";
    std::ofstream(path, std::ios::binary) << "earlier";
    std::filesystem::permissions(out.path(), std::filesystem::perms::all);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::others_read);
    // Renaming a new file over this one needs write permission on the folder, which is granted
    // here, and not on the file. The save therefore has to look at the file's own permission to
    // refuse.
    EXPECT_EXIT(runUnprivileged([&]() -> std::string {
                    const IoResult r = saveStateFile(s, path.string());
                    if (r.ok())
                        return "a read-only state file was overwritten";
                    return readAll(path) == "earlier" ? "" : "earlier file changed";
                }),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(StateFileTest, FullDiskDuringSaveKeepsTheEarlierFile) {
    ModelState s(readStudyArea(area.path()));
    fillDistinct(s);
    const auto path = out.path() / "pieno.omb";
    std::ofstream(path, std::ios::binary) << "earlier";
    // A file-size limit below the state file's size fails the writes as a
    // full disk does, on an ordinary file rather than a device.
    EXPECT_EXIT(finishChild([&]() -> std::string {
                    // By default SIGXFSZ ends the process. Once it is ignored, the write fails
                    // with an ordinary error that the save can report.
                    std::signal(SIGXFSZ, SIG_IGN);
                    // 1000 bytes leave room for "earlier" but not for the 5684 of the state. The
                    // limit applies to the whole process, so it is set in the child and does not
                    // reach later tests.
                    const rlimit limit{1000, 1000};
                    setrlimit(RLIMIT_FSIZE, &limit);
                    const IoResult r = saveStateFile(s, path.string());
                    if (r.ok() || r.message().empty())
                        return "a save on a full disk reported as done";
                    if (readAll(path) != "earlier")
                        return "earlier file changed";
                    // One entry means that just the earlier file remains, with no half-written
                    // temporary beside it.
                    return std::distance(std::filesystem::directory_iterator(out.path()),
                                         std::filesystem::directory_iterator()) == 1
                               ? ""
                               : "a partial file was left";
                }),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(StateFileTest, VanishedFolderFailsBothWaysAndKeepsTheModel) {
    ModelState s(readStudyArea(area.path()));
    fillDistinct(s);
    ModelState reference(readStudyArea(area.path()));
    fillDistinct(reference);
    const auto folder = out.path() / "chiavetta";
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(saveStateFile(s, (folder / "dati.omb").string()));
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(saveStateFile(s, (folder / "dati.omb").string()).ok());
    const IoResult load = loadStateFile(s, (folder / "dati.omb").string());
    EXPECT_FALSE(load.ok());
    EXPECT_NE(load.message().find("chiavetta"), std::string::npos) << load.message();
    EXPECT_TRUE(sameStored(reference, s));
    // The failed save must not have created the folder again.
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(StateFileTest, UnreadableOrNonRegularFileIsRefusedAndModelKept) {
    ModelState s(readStudyArea(area.path()));
    fillDistinct(s);
    ModelState reference(readStudyArea(area.path()));
    fillDistinct(reference);
    // On Linux a directory can be opened for reading and fails later, and /dev/zero never ends, so
    // a loader that simply read to the end of the file would not return.
    EXPECT_FALSE(loadStateFile(s, out.path().string()).ok());
    EXPECT_FALSE(loadStateFile(s, "/dev/zero").ok());
    EXPECT_TRUE(sameStored(reference, s));

    // Keeps its initial values, unlike the model under test, so a load that went through would
    // show in the comparison.
    ModelState other(readStudyArea(area.path()));
    const auto path = out.path() / "privato.omb";
    ASSERT_TRUE(saveStateFile(other, path.string()));
    std::filesystem::permissions(out.path(), std::filesystem::perms::all);
    std::filesystem::permissions(path, std::filesystem::perms::none);
    EXPECT_EXIT(runUnprivileged([&]() -> std::string {
                    if (loadStateFile(s, path.string()).ok())
                        return "an unreadable file was loaded";
                    return sameStored(reference, s) ? "" : "the model changed";
                }),
                ::testing::ExitedWithCode(0), "");
}

// A state file cut at the start of each stored matrix, or inside it.
class TruncatedStateFile : public ::testing::TestWithParam<std::size_t> {
  protected:
    void SetUp() override { writeExampleArea(area); }
    TempDir area;
    TempDir out;
};

TEST_P(TruncatedStateFile, IsRefusedAndTheModelStaysBitForBit) {
    ModelState saved(readStudyArea(area.path()));
    fillDistinct(saved);
    const auto full = out.path() / "full.omb";
    ASSERT_TRUE(saveStateFile(saved, full.string()));
    const std::string bytes = readAll(full);
    ASSERT_EQ(bytes.size(), 5684u);
    const auto cut = out.path() / "cut.omb";
    // A parameter of 0 gives an empty file, and 4226 ends two bytes into the first float of Cij.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, GetParam());

    ModelState s(readStudyArea(area.path()));
    ModelState reference(readStudyArea(area.path()));
    // Both models get the same values, different from the initial ones, so a refused load that
    // reset the model would be caught as well as one that copied part of the file.
    for (ModelState* m : {&s, &reference}) {
        m->W.element(3, 4, 0) = -7.0f;
        m->beta = 2.5f;
        m->Pij.element(0, 1, 2) = 9.0f;
    }
    const IoResult r = loadStateFile(s, cut.string());
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.message().find(std::to_string(GetParam())), std::string::npos) << r.message();
    EXPECT_TRUE(sameStored(reference, s));
    // Checked on its own because sameStored does not look at Pij.
    EXPECT_EQ(s.Pij.element(0, 1, 2), 9.0f);
}

// The offsets of E, Gamma, C, P, D, T, W, Cij, Delta, Tfr, Fij, Oi, Dj and
// beta in the example's file, and a cut in the middle of a float.
INSTANTIATE_TEST_SUITE_P(AtEveryMatrixBoundary, TruncatedStateFile,
                         ::testing::Values(0u, 624u, 1648u, 2672u, 2792u, 3416u, 3456u, 4224u,
                                           4800u, 4904u, 5008u, 5584u, 5632u, 5680u, 4226u));

struct ExtensionCase {
    const char* path;
    const char* expected;
};

class DefaultExtension : public ::testing::TestWithParam<ExtensionCase> {};

// A dot in a folder name counts too: "/dati.2026/PROVA" stays as it is, although its last part has
// no extension.
TEST_P(DefaultExtension, AppendsOnlyWhenNoDotAnywhere) {
    EXPECT_EQ(withDefaultExtension(GetParam().path, ".OMB"), GetParam().expected);
}

// GoogleTest accepts only letters, digits and underscores in these names, so the index is used
// instead of the path.
INSTANTIATE_TEST_SUITE_P(Cases, DefaultExtension,
                         ::testing::Values(ExtensionCase{"PROVA", "PROVA.OMB"},
                                           ExtensionCase{"/dati/PROVA", "/dati/PROVA.OMB"},
                                           ExtensionCase{"/dati.2026/PROVA", "/dati.2026/PROVA"},
                                           ExtensionCase{"prova.bin", "prova.bin"}),
                         [](const auto& param) { return "Case" + std::to_string(param.index); });

TEST(DefaultExtensionLong, LongPathKeepsEveryCharacter) {
    // Longer than common file systems allow for one name, which is fine because only the string is
    // built.
    const std::string path(300, 'x');
    EXPECT_EQ(withDefaultExtension(path, ".OMB"), path + ".OMB");
}

} // namespace

} // namespace ombrive

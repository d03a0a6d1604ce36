/*
 * Checks the binary state file: its exact layout, the round trip through saveStateFile and
 * loadStateFile, and the refusals. In the example area the file is 13 matrices of 4-byte floats
 * back to back, 5680 bytes, followed by beta. Tests that expect a failure also check what must
 * survive it, either the state in memory or an earlier file on disk. The last part covers the
 * default extension for file names.
 */
#include "StateFile.h"
#include "StudyAreaFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Copies the bytes out because a position in a string need not be aligned for a float; offset + 4
// must lie within the string.
float floatAt(const std::string& bytes, std::size_t offset) {
    float v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// Every element of every stored matrix gets a distinct value.
void fillDistinct(ModelState& s) {
    // Steps of 0.25 are exact in float at this size: the 1420 stored elements of the example area
    // run from 0.75 to 355.5 without a repeat, so swapped or shifted elements show up.
    float v = 0.5f;
    for (matrix* m : {&s.E, &s.Gamma, &s.C, &s.P, &s.D, &s.T, &s.W, &s.Cij, &s.Delta, &s.Tfr,
                      &s.Fij, &s.Oi, &s.Dj})
        for (std::size_t n = 0; n < m->layerSize(); ++n)
            m->layerData(0)[n] = (v += 0.25f);
    s.beta = 0.1234567f;
}

// Compares bits rather than values, so -0 and 0 count as different. Both states must come from the
// same study area, since the lengths are taken from the first one.
bool sameStored(const ModelState& a, const ModelState& b) {
    for (auto m : {&ModelState::E, &ModelState::Gamma, &ModelState::C, &ModelState::P,
                   &ModelState::D, &ModelState::T, &ModelState::W, &ModelState::Cij,
                   &ModelState::Delta, &ModelState::Tfr, &ModelState::Fij, &ModelState::Oi,
                   &ModelState::Dj})
        if (std::memcmp((a.*m).layerData(0), (b.*m).layerData(0),
                        (a.*m).layerSize() * sizeof(float)) != 0)
            return false;
    return std::memcmp(&a.beta, &b.beta, 4) == 0;
}

class StateFileTest : public ::testing::Test {
protected:
    void SetUp() override { writeExampleArea(area); }
    TempDir area;
    TempDir out;
};

TEST_F(StateFileTest, FreshSaveHasTheExampleLayout) {
    ModelState s(area.path());
    const auto path = out.path() / "fresh.omb";
    ASSERT_TRUE(saveStateFile(s, path.string()));
    const std::string bytes = readAll(path);
    ASSERT_EQ(bytes.size(), 5684u);
    EXPECT_EQ(stateFileSize(s.layout), 5684u);
    // W occupies 3456 .. 4224 and is 1.0; beta at 5680 is 1.0; all else 0.
    for (std::size_t off = 0; off < 5684; off += 4) {
        const bool one = (off >= 3456 && off < 4224) || off == 5680;
        // The explicit length 4 is needed because the literal begins with zero bytes, which would
        // otherwise end the string at once. The bytes are 1.0f in little-endian order.
        ASSERT_EQ(bytes.substr(off, 4),
                  one ? std::string("\x00\x00\x80\x3F", 4) : std::string(4, '\0'))
            << "offset " << off;
    }
}

TEST_F(StateFileTest, MatricesSitAtTheirOffsets) {
    ModelState s(area.path());
    struct Probe {
        matrix* m;
        std::size_t offset;
    };
    const Probe probes[] = {{&s.E, 0},     {&s.Gamma, 624}, {&s.C, 1648},    {&s.P, 2672},
                            {&s.D, 2792},  {&s.T, 3416},    {&s.W, 3456},    {&s.Cij, 4224},
                            {&s.Delta, 4800}, {&s.Tfr, 4904}, {&s.Fij, 5008}, {&s.Oi, 5584},
                            {&s.Dj, 5632}};
    // The marks run from 3 for E to 15 for Dj, one per matrix, so a matrix written at another's
    // offset is recognised by its value. The check below restarts at 2 and replays the same
    // sequence.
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
    ModelState a(area.path());
    fillDistinct(a);
    const auto path = out.path() / "round.omb";
    ASSERT_TRUE(saveStateFile(a, path.string()));
    ModelState b(area.path());
    // Pij is not part of the file, so a value set before the load must still be there afterwards.
    b.Pij.element(1, 2, 3) = 42.0f;
    ASSERT_TRUE(loadStateFile(b, path.string()));
    EXPECT_TRUE(sameStored(a, b));
    EXPECT_EQ(b.Pij.element(1, 2, 3), 42.0f);
}

TEST_F(StateFileTest, WrongSizeIsRefusedNamingBothSizesAndStateIsKept) {
    ModelState reference(area.path());
    fillDistinct(reference);
    ModelState s(area.path());
    fillDistinct(s);
    // 5680 lacks just beta, and 5683 and 5685 miss the right size by one byte, so the size must
    // match exactly: a longer file is refused as well as a shorter one.
    for (std::size_t size : {0u, 4u, 5680u, 5683u, 5685u, 6000u}) {
        const auto path = out.path() / ("size" + std::to_string(size));
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is loaded. The filler differs from the stored values, so even a
        // partial read would change the state.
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
    // With 3 zones the matrices take other sizes, so a file that is valid for its own area has the
    // wrong length for this one.
    writeLabelFiles(other, {{"zone.dat", numbered("Z", 3)}});
    ModelState small(other.path());
    const auto path = out.path() / "other.omb";
    ASSERT_TRUE(saveStateFile(small, path.string()));
    ModelState s(area.path());
    EXPECT_FALSE(loadStateFile(s, path.string()).ok());
    EXPECT_EQ(s.beta, 1.0f);
}

TEST_F(StateFileTest, MissingFileIsReported) {
    ModelState s(area.path());
    const IoResult r = loadStateFile(s, (out.path() / "absent.omb").string());
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.message().empty());
}

TEST_F(StateFileTest, FailedSaveKeepsTheEarlierFile) {
    ModelState s(area.path());
    const auto path = out.path() / "keep.omb";
    std::ofstream(path, std::ios::binary) << "earlier";
    // A full disk: the device accepts the open and fails the writes.
    const IoResult full = saveStateFile(s, "/dev/full");
    EXPECT_FALSE(full.ok());
    EXPECT_FALSE(full.message().empty());
    // A missing folder.
    EXPECT_FALSE(saveStateFile(s, (out.path() / "no" / "such.omb").string()).ok());
    EXPECT_EQ(readAll(path), "earlier");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}), 1);
}

TEST_F(StateFileTest, ReadOnlyFolderFailsCleanly) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root ignores folder permissions";
    ModelState s(area.path());
    const auto path = out.path() / "keep.omb";
    std::ofstream(path, std::ios::binary) << "earlier";
    // Without write permission no entry can be created or renamed in the folder. The existing
    // keep.omb could still be overwritten in place, so the expected failure also shows that the
    // save does not write directly into the old file.
    std::filesystem::permissions(out.path(), std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
    EXPECT_FALSE(saveStateFile(s, path.string()).ok());
    // Restores the permissions so that the folder's entries can be removed again.
    std::filesystem::permissions(out.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(readAll(path), "earlier");
}

struct ExtensionCase {
    const char* path;
    const char* expected;
};

class DefaultExtension : public ::testing::TestWithParam<ExtensionCase> {};

// The rule looks at the whole path: the dot in the folder name "/dati.2026" is enough to leave
// "PROVA" without an extension.
TEST_P(DefaultExtension, AppendsOnlyWhenNoDotAnywhere) {
    EXPECT_EQ(withDefaultExtension(GetParam().path, ".OMB"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultExtension,
    ::testing::Values(ExtensionCase{"PROVA", "PROVA.OMB"},
                      ExtensionCase{"/dati/PROVA", "/dati/PROVA.OMB"},
                      ExtensionCase{"/dati.2026/PROVA", "/dati.2026/PROVA"},
                      ExtensionCase{"prova.bin", "prova.bin"}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

// 300 characters exceed the classic 260-character path limit, so a fixed buffer of that size would
// cut the name.
TEST(DefaultExtensionLong, LongPathKeepsEveryCharacter) {
    const std::string path(300, 'x');
    EXPECT_EQ(withDefaultExtension(path, ".OMB"), path + ".OMB");
}

} // namespace

/*
 * Checks how label files become a SectorLayout and how that layout sets the shapes, initial values
 * and axis names of a ModelState. Each test writes its label files to a temporary folder, reads
 * them with readStudyArea and, where matrices matter, builds the model from the result. Groups lie
 * one after another along an axis, so a missing or empty group shifts all that follow. The later
 * tests feed counts too large to hold and binary data, which must end in a StudyAreaError or a
 * usable model.
 */
#include "io/StudyAreaFiles.h"
#include "tests/support/FaultFixture.h"
#include "tests/support/StudyAreaFixture.h"

#include <gtest/gtest.h>

namespace ombrive {

namespace {

// The name is printed on failure, since these lines are shared by every matrix checked.
void expectShape(const matrix& m, int rows, int cols, int layers, const char* name) {
    EXPECT_EQ(m.rows(), rows) << name;
    EXPECT_EQ(m.cols(), cols) << name;
    EXPECT_EQ(m.layers(), layers) << name;
}

TEST(SectorLayout, ExampleCountsGiveStartsAndSizes) {
    TempDir dir;
    writeExampleArea(dir);
    const SectorLayout l = readStudyArea(dir.path()).layout;
    EXPECT_EQ(l.nLoc, 12);
    // Ten zones take 0 to 9, so enel starts at 10 and porto at 11, for 12 locations in all.
    EXPECT_EQ(l.locStart, (std::array<std::int32_t, 3>{0, 10, 11}));
    EXPECT_EQ(l.sectStart, (std::array<std::int32_t, 10>{0, 3, 5, 6, 7, 9, 10, 12, 13, 15}));
    EXPECT_EQ(l.sectLast, 12);
    EXPECT_EQ(l.nSect, 13);
    EXPECT_EQ(l.nSectExt, 16);
    EXPECT_EQ(l.nOccExt, 3);
}

TEST(SectorLayout, NoLabelFilesLeavesTheFixedGroups) {
    TempDir dir;
    const SectorLayout l = readStudyArea(dir.path()).layout;
    // Pubblica Amministrazione and Non occupati exist without any file, so there is 1 sector, and
    // 2 entries once the resident group is added.
    EXPECT_EQ(l.nLoc, 0);
    EXPECT_EQ(l.nSect, 1);
    EXPECT_EQ(l.nSectExt, 2);
    EXPECT_EQ(l.nOccExt, 1);
    EXPECT_EQ(l.sectLast, 0);
}

TEST(SectorLayout, MissingEnelPutsPortoRightAfterZones) {
    TempDir dir;
    writeLabelFiles(dir, {{"zone.dat", numbered("Z", 4)}, {"porto.dat", {"P"}}});
    const SectorLayout l = readStudyArea(dir.path()).layout;
    // An empty group keeps a start equal to that of the next one, so enel and porto both start at
    // 4 and the difference of 0 is the enel count.
    EXPECT_EQ(l.locStart, (std::array<std::int32_t, 3>{0, 4, 4}));
    EXPECT_EQ(l.sectStart[SectorLayout::enel], l.sectStart[SectorLayout::porto]);
}

TEST(ModelState, ExampleShapes) {
    TempDir dir;
    writeExampleArea(dir);
    ModelState s(readStudyArea(dir.path()));
    expectShape(s.E, 12, 13, 1, "E");
    expectShape(s.Esim, 12, 13, 1, "Esim");
    expectShape(s.Gamma, 16, 16, 1, "Gamma");
    expectShape(s.C, 16, 16, 1, "C");
    expectShape(s.P, 10, 3, 1, "P");
    expectShape(s.Psim, 10, 3, 1, "Psim");
    expectShape(s.PijR, 10, 12, 3, "PijR");
    expectShape(s.D, 12, 13, 1, "D");
    expectShape(s.T, 10, 1, 1, "T");
    expectShape(s.W, 12, 16, 1, "W");
    expectShape(s.Cij, 12, 12, 1, "Cij");
    expectShape(s.Fij, 12, 12, 1, "Fij");
    expectShape(s.Oi, 12, 1, 1, "Oi");
    expectShape(s.Dj, 12, 1, 1, "Dj");
    expectShape(s.Delta, 13, 2, 1, "Delta");
    expectShape(s.Tfr, 13, 2, 1, "Tfr");
    expectShape(s.Pij, 12, 12, 16, "Pij");
}

TEST(ModelState, InitialValues) {
    TempDir dir;
    writeExampleArea(dir);
    ModelState s(readStudyArea(dir.path()));
    for (int i = 0; i < s.W.rows(); ++i)
        for (int j = 0; j < s.W.cols(); ++j)
            EXPECT_EQ(s.W.element(i, j, 0), 1.0f);
    // Elements are walked layer by layer because Pij and PijR have several. The assertion stops at
    // the first wrong value instead of reporting thousands.
    for (const matrix* m : {&s.E, &s.Gamma, &s.P, &s.Cij, &s.Pij, &s.PijR, &s.Delta})
        for (int k = 0; k < m->layers(); ++k)
            for (std::size_t n = 0; n < m->layerSize(); ++n)
                ASSERT_EQ(m->layerData(k)[n], 0.0f);
    EXPECT_EQ(s.beta, 1.0f);
    EXPECT_TRUE(s.stateFileName.empty());
    // A matrix with one layer still has one layer label, which is empty.
    ASSERT_EQ(s.oneLayerLabels.size(), 1u);
    EXPECT_EQ(s.oneLayerLabels[0], "");
}

TEST(ModelState, AxisNamesFollowGroupOrder) {
    TempDir dir;
    writeExampleArea(dir);
    ModelState s(readStudyArea(dir.path()));
    EXPECT_EQ(s.ERows[0], "Z1");
    EXPECT_EQ(s.ERows[9], "Z10");
    EXPECT_EQ(s.ERows[10], "Centrale");
    EXPECT_EQ(s.ERows[11], "Porto");
    const std::vector<std::string> sectors = {"I1",
                                              "I2",
                                              "I3",
                                              "M1",
                                              "M2",
                                              "Centrale",
                                              "Porto",
                                              "S1",
                                              "S2",
                                              "SP1",
                                              "SO1",
                                              "SO2",
                                              "Pubblica Amministrazione"};
    // E columns and Gamma rows share the sector order, so an index found on one is valid on the
    // other for these 13 positions. Gamma goes on past them with the occupations.
    for (std::size_t n = 0; n < sectors.size(); ++n) {
        EXPECT_EQ(s.ECols[n], sectors[n]);
        EXPECT_EQ(s.GammaRows[n], sectors[n]);
    }
    EXPECT_EQ(s.PCols[0], "Operai");
    EXPECT_EQ(s.PCols[2], "Non occupati");
    EXPECT_EQ(s.TCols[0], "Non occupati");
    EXPECT_EQ(s.TRows[3], "Z4");
    EXPECT_EQ(s.GammaCols[14], "Impiegati");
    EXPECT_EQ(s.GammaCols[15], "Non occupati");
    EXPECT_EQ(s.WCols[12], "Pubblica Amministrazione");
    EXPECT_EQ(s.OiCols[0], "Oi");
    EXPECT_EQ(s.DjCols[0], "Dj");
    EXPECT_EQ(s.DeltaCols[1], "Impiegati");
}

TEST(ModelState, WithoutOccupFileResidentAxesShrink) {
    TempDir dir;
    writeLabelFiles(dir, {{"zone.dat", numbered("Z", 2)}, {"ind.dat", {"I"}}});
    ModelState s(readStudyArea(dir.path()));
    // Without occupations Delta has no columns at all, while P and PijR keep one entry for Non
    // occupati. Code that loops over Delta must accept a width of 0.
    EXPECT_EQ(s.Delta.cols(), 0);
    EXPECT_EQ(s.P.cols(), 1);
    EXPECT_EQ(s.PCols[0], "Non occupati");
    EXPECT_EQ(s.PijR.layers(), 1);
}

TEST(ModelState, DollarNameEndsItsGroupAndLaterNamesMoveUp) {
    TempDir dir;
    // The "$" ends the zone names, so "C" is dropped and "U" moves up to index 1. The count is
    // still 3 zones plus 1, so the axis keeps four entries and the last two are empty.
    writeLabelFiles(dir, {{"zone.dat", {"A", "$", "C"}}, {"enel.dat", {"U"}}});
    ModelState s(readStudyArea(dir.path()));
    ASSERT_EQ(s.ERows.size(), 4u);
    EXPECT_EQ(s.ERows[0], "A");
    EXPECT_EQ(s.ERows[1], "U");
    EXPECT_EQ(s.ERows[2], "");
    EXPECT_EQ(s.ERows[3], "");
}

TEST(ModelState, AbsurdCountIsAClearError) {
    TempDir dir;
    dir.write("zone.dat", "2000000000\n");
    try {
        ModelState s(readStudyArea(dir.path()));
        FAIL() << "no error";
    } catch (const StudyAreaError& e) {
        // The message has to name the file that holds the bad count.
        EXPECT_NE(std::string(e.what()).find("zone.dat"), std::string::npos);
    }
}

TEST(ModelState, AreaLargerThanMemoryIsAClearError) {
    TempDir dir;
    // One square matrix over 900000 locations needs 900000 x 900000 x 4 bytes, over 3 TB, so the
    // error has to come instead of an allocation on that scale.
    writeLabelFiles(dir, {{"zone.dat", numbered("Z", 900000)}});
    EXPECT_THROW(ModelState s(readStudyArea(dir.path())), StudyAreaError);
}

TEST(ModelState, AreaBeyondTheProcessMemoryLimitIsAClearError) {
    // AddressSanitizer reserves a huge address range for itself, which such a limit would break.
    if (!addressLimitsWork())
        GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
    TempDir dir;
    // 3000 zones: the location matrices alone take about 150 MB.
    writeLabelFiles(dir, {{"zone.dat", numbered("Z", 3000)}, {"ind.dat", {"I"}}});
    // The limit is 64 MiB and is set in a child, so the test process keeps its own memory. Cij and
    // Fij at 3000 by 3000 floats take 36 MB each, so the two together already exceed it.
    EXPECT_EXIT(runWithAddressLimit(64ull << 20,
                                    [&]() -> std::string {
                                        try {
                                            ModelState s(readStudyArea(dir.path()));
                                        } catch (const StudyAreaError& e) {
                                            const std::string text = e.what();
                                            return text.find("troppo grande") != std::string::npos
                                                       ? ""
                                                       : "unclear message: " + text;
                                        } catch (const std::bad_alloc&) {
                                            // A bare bad_alloc counts as a failure: the size must
                                            // be compared with the limit before the matrices are
                                            // allocated.
                                            return "memory ran out before the check";
                                        }
                                        return "no error";
                                    }),
                ::testing::ExitedWithCode(0), "");
}

TEST(ModelState, BinaryLabelFilesGiveAnAreaOrAClearError) {
    TempDir dir;
    std::string binary;
    // 7919 is odd, so the sequence passes through all 256 byte values, zero included, and repeats
    // them 16 times. The data is the same on every run.
    for (int n = 0; n < 4096; ++n)
        binary.push_back(static_cast<char>((n * 7919 + 13) % 256));
    for (const char* file : {"zone.dat", "ind.dat", "mot.dat", "enel.dat", "porto.dat", "simp.dat",
                             "simppop.dat", "spop.dat", "occup.dat"})
        dir.write(file, binary);
    // Replaces the enel file written by the loop. The leading 3 gives it a readable count, while
    // the names after it remain binary.
    dir.write("enel.dat", "3" + binary);
    ModelState s(readStudyArea(dir.path()));
    EXPECT_EQ(s.layout.nEnel, 3);
    EXPECT_EQ(s.layout.nZones, 0);
    // With 0 zones the three rows all come from enel, and no name may carry a zero byte.
    ASSERT_EQ(s.ERows.size(), 3u);
    for (std::size_t n = 0; n < 3; ++n)
        EXPECT_EQ(s.ERows[n].find('\0'), std::string::npos);
}

} // namespace

} // namespace ombrive

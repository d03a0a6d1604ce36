#include "tests/support/StudyAreaFixture.h"

#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "model/BetaBox.h"
#include "model/ModelOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace ombrive {

namespace {

const std::filesystem::path sample = OMBRIVE_SAMPLE_DIR;

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::unique_ptr<ModelState> loadedSample() {
    auto s = std::make_unique<ModelState>(readStudyArea(sample));
    EXPECT_TRUE(loadStateFile(*s, (sample / "sample.OMB").string()));
    readBackBeta(*s, betaBoxText(s->beta));
    return s;
}

float largestChange(const matrix& a, const matrix& b) {
    float change = 0.0f;
    for (std::size_t n = 0; n < a.layerSize(); ++n)
        change = std::max(change, std::fabs(a.layerData(0)[n] - b.layerData(0)[n]));
    return change;
}

float total(const matrix& m) {
    double sum = 0.0;
    for (std::size_t n = 0; n < m.layerSize(); ++n)
        sum += m.layerData(0)[n];
    return static_cast<float>(sum);
}

TEST(Sample, IsWhatItsGeneratorWrites) {
    TempDir out;
    const std::string command = std::string("\"") + OMBRIVE_MAKE_SAMPLE_PATH + "\" \"" +
                                out.path().string() + "\" > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // What else lies in the sample folder (a state a user saved there while
    // trying the program) is no part of the sample.
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(out.path()))
        written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    std::vector<std::string> expected = sampleAreaFiles();
    expected.push_back("zone.gpkg"); // the made-up geometry of the zones
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(written, expected);
    for (const std::string& name : expected)
        EXPECT_EQ(readAll(out.path() / name), readAll(sample / name))
            << name << " is out of date: rebuild and run "
            << "build/examples/ombrive-make-sample examples/sample";
}

TEST(Sample, HasEveryGroup) {
    const SectorLayout l = readStudyArea(sample).layout;
    EXPECT_EQ(l.nZones, 12);
    EXPECT_EQ(l.nEnel, 1);
    EXPECT_EQ(l.nPorto, 1);
    for (std::int32_t count : {l.nInd, l.nMot, l.nSimp, l.nSimppop, l.nSpop})
        EXPECT_GT(count, 0);
    EXPECT_GE(l.nOccup, 2);
    EXPECT_LE(l.nOccup, 3);
}

TEST(Sample, EveryInputMatrixHoldsValues) {
    const auto s = loadedSample();
    for (const matrix* m : {&s->E, &s->Gamma, &s->C, &s->P, &s->D, &s->T, &s->W, &s->Cij, &s->Delta,
                            &s->Tfr, &s->Fij, &s->Oi, &s->Dj})
        EXPECT_GT(total(*m), 0.0f);
    for (std::size_t n = 0; n < s->Cij.layerSize(); ++n)
        EXPECT_GT(s->Cij.layerData(0)[n], 0.0f);
}

// The observed flows are the commuters of the employed residents: each zone
// sends as many as it has employed residents, up to the rounding of each cell.
TEST(Sample, FlowsLeaveEachZoneFromItsEmployedResidents) {
    const auto s = loadedSample();
    for (std::int32_t i = 0; i < s->layout.nZones; ++i) {
        float employed = 0.0f;
        for (std::int32_t o = 0; o < s->layout.nOccup; ++o)
            employed += s->P.element(i, o, 0);
        EXPECT_NEAR(s->Oi.element(i, 0, 0), employed, static_cast<float>(s->layout.nLoc))
            << s->PRows[static_cast<std::size_t>(i)];
    }
}

TEST(Sample, CalibBetaSettlesWhereModelledAndObservedCostsAgree) {
    const auto s = loadedSample();
    std::vector<std::string> shown;
    for (int press = 0; press < 25; ++press)
        shown.push_back(showBetaCalibration(*s, calibrateBeta(*s)).beta);
    // A handful of presses, then the box stays put.
    EXPECT_NE(shown[0], shown[1]);
    for (std::size_t n = 10; n < shown.size(); ++n)
        EXPECT_EQ(shown[n], shown[9]) << "press " << n + 1;
    const BetaCalibration settled = calibrateBeta(*s);
    EXPECT_NEAR(settled.cTotCal / settled.cTot, 1.0f, 0.01f);
}

TEST(Sample, SimulaApproachesAFixedPoint) {
    const auto s = loadedSample();
    matrix previous(s->E.rows(), s->E.cols(), 1);
    std::vector<float> changes;
    for (int press = 0; press < 15; ++press) {
        previous = s->E;
        simulate(*s);
        changes.push_back(largestChange(previous, s->E));
    }
    EXPECT_GT(changes[0], 1.0f); // the first press does move the activities
    for (std::size_t n = 1; n < changes.size() && changes[n - 1] > 1e-2f; ++n)
        EXPECT_LT(changes[n], changes[n - 1] / 2) << "press " << n + 1;
    EXPECT_LT(changes.back(), 1e-3f);
}

// The observations are the model's own fixed point at the beta that made
// them: simulating there moves no activity by more than the rounding of the
// observed activities and residents to whole people.
TEST(Sample, ObservedActivitiesAreTheFixedPointOfTheirBeta) {
    const auto s = loadedSample();
    matrix observed(s->E.rows(), s->E.cols(), 1);
    observed = s->E;
    readBackBeta(*s, "0.1");
    simulate(*s);
    EXPECT_LE(largestChange(observed, s->E), 1.0f);
}

} // namespace

} // namespace ombrive

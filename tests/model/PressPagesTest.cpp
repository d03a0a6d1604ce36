#include "model/PressPages.h"
#include "model/ModelOperations.h"
#include "tests/support/SyntheticArea.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace ombrive {

namespace {

bool sameBits(const matrix& a, const matrix& b) {
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The pages placed ahead, in the background or not, change no value the
// user may have put in Pij or Pij (r), nor what a press then gives.
TEST(PressPages, PlacingChangesNoValueNorAPress) {
    const AreaCounts counts = regionalCounts(400, 12);
    auto placed = syntheticState(counts, 3), plain = syntheticState(counts, 3);
    for (ModelState* s : {placed.get(), plain.get()}) {
        s->Pij.element(1, 2, 3) = 0.25f; // as the editor would put it
        s->PijR.element(4, 5, 1) = 9.0f;
    }
    placePressPagesInBackground(*placed);
    placed->pagePlacing.join();
    EXPECT_TRUE(placed->pressPagesPlaced.load());
    EXPECT_TRUE(sameBits(placed->Pij, plain->Pij));
    EXPECT_TRUE(sameBits(placed->PijR, plain->PijR));
    simulate(*placed);
    simulate(*plain);
    EXPECT_TRUE(plain->pressPagesPlaced.load()); // the press placed them itself
    for (auto m : {&ModelState::Pij, &ModelState::PijR, &ModelState::E, &ModelState::P})
        EXPECT_TRUE(sameBits(placed.get()->*m, plain.get()->*m));
}

// A state may go, or be loaded again, while its pages are being placed.
TEST(PressPages, AStateThatGoesStopsThePlacing) {
    for (int n = 0; n < 3; ++n) {
        auto s = syntheticState(regionalCounts(600, 20), 4);
        placePressPagesInBackground(*s);
        placePressPagesInBackground(*s); // a second LOAD
    }
    auto s = syntheticState(regionalCounts(100, 8), 4);
    placePressPagesInBackground(*s);
    simulate(*s); // beside the placing
    auto expected = syntheticState(regionalCounts(100, 8), 4);
    simulate(*expected);
    EXPECT_TRUE(sameBits(s->E, expected->E));
    EXPECT_TRUE(sameBits(s->Pij, expected->Pij));
}

} // namespace

} // namespace ombrive

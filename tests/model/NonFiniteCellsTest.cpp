/*
 * Compares the quick searches for NaN and infinite cells with a plain reading of every value. The
 * parameterised tests prepare a state, run simulate() and search Pij before anything has read it
 * in full, then again afterwards, for each instruction set and thread count. The remaining tests
 * write bad cells by hand, to check when the afterPress argument may be relied on and how a scan
 * of a large matrix combines its results.
 */
#include "model/NonFiniteCells.h"
#include "model/ExactKernels.h"
#include "model/ModelOperations.h"
#include "model/ModelThreads.h"
#include "tests/support/PinnedKernels.h"
#include "tests/support/SyntheticArea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace ombrive {

namespace {

using exact::Isa;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// What reading every value finds.
NonFiniteCells everyValue(const matrix& m) {
    // The count rises only for a non-finite value, because && stops before it otherwise; the old
    // count is zero just once, so first keeps the lowest position. With nothing found, first keeps
    // its default and means nothing.
    NonFiniteCells found;
    for (std::size_t n = 0; n < m.size(); ++n)
        if (!std::isfinite(m.data()[n]) && found.count++ == 0)
            found.first = n;
    return found;
}

// One way to disturb the inputs of a press, and whether Pij must then hold a non-finite value.
struct PressCase {
    std::string name;
    // Runs on a fresh state before simulate(), so a case changes inputs of the press and not Pij
    // itself.
    std::function<void(ModelState&)> prepare;
    bool anyNonFinite;
};

const PressCase pressCases[] = {
    {"Clean", [](ModelState&) {}, false},
    // Finite, but outside the ranges the fast paths take: the layer is read.
    {"NegativeWeight", [](ModelState& s) { s.W.element(3, 1, 0) = -2.5f; }, false},
    {"NanWeightOfAZone", [](ModelState& s) { s.W.element(5, 2, 0) = nan; }, true},
    // Only the column of that unit: every zone's share is finite / inf = 0.
    {"InfiniteWeightOfAUnit", [](ModelState& s) { s.W.element(s.layout.nLoc - 1, 0, 0) = inf; },
     true},
    {"NanCostOfOnePair", [](ModelState& s) { s.Cij.element(7, 11, 0) = nan; }, true},
    {"OverflowingDecay", [](ModelState& s) { s.beta = -60.0f; }, true},
};

// The parameters are the case, the instruction set and the thread count; the last two are pinned
// around each test.
class NonFinitePijAfterPress : public ::testing::TestWithParam<std::tuple<PressCase, Isa, int>> {
  protected:
    void SetUp() override {
        if (!pinKernels(std::get<1>(GetParam()), std::get<2>(GetParam())))
            GTEST_SKIP() << "this CPU lacks the instruction set";
    }
    // GoogleTest calls this even when SetUp() skipped the test, so the unpinning also follows a
    // pinKernels() that returned false.
    void TearDown() override { unpinKernels(); }
};

TEST_P(NonFinitePijAfterPress, FindsWhatReadingEveryValueFinds) {
    const PressCase& c = std::get<0>(GetParam());
    auto s = syntheticState(regionalCounts(150, 14), 31);
    c.prepare(*s);
    simulate(*s);
    // Right after the press Pij is lazy: looked at without being filled.
    std::vector<NonFiniteCells> lazy;
    // The press was the last to write Pij, so both values of the flag must give the same answer
    // here.
    for (bool afterPress : {true, false})
        lazy.push_back(findNonFinitePij(*s, afterPress));
    lazy.push_back(findNonFiniteCells(s->Pij));
    // Has to stand before everyValue(), which goes through data(): it shows that the three
    // searches above left lazy layers as they were.
    EXPECT_TRUE(s->Pij.anyLazy());
    const NonFiniteCells expected = everyValue(s->Pij);
    // Keeps the cases honest: if a prepared input no longer led to a bad cell, all the counts
    // would agree on zero and the test would prove nothing.
    ASSERT_EQ(expected.count > 0, c.anyNonFinite);
    for (const NonFiniteCells& found : lazy) {
        EXPECT_EQ(found.count, expected.count);
        // The position is compared only when something was found, since first has no meaning for a
        // count of zero.
        if (expected.count > 0) {
            EXPECT_EQ(found.first, expected.first);
        }
    }
    // The same searches once more, now that every value of Pij has been read: the answer must not
    // depend on that.
    for (bool afterPress : {true, false}) {
        const NonFiniteCells found = findNonFinitePij(*s, afterPress);
        EXPECT_EQ(found.count, expected.count) << "after press: " << afterPress;
        if (expected.count > 0) {
            EXPECT_EQ(found.first, expected.first) << "after press: " << afterPress;
        }
    }
}

// GoogleTest wants unique names of letters, digits and underscores, so a PressCase name must have
// no spaces or hyphens. The case Clean on four threads gives a name that starts with Clean_ and
// ends in _4threads.
std::string caseName(const ::testing::TestParamInfo<NonFinitePijAfterPress::ParamType>& info) {
    const auto& [c, isa, threads] = info.param;
    return c.name + "_" + exact::isaName(isa) + "_" + std::to_string(threads) + "threads";
}

// Six cases, three instruction sets and two thread counts make 36 tests.
INSTANTIATE_TEST_SUITE_P(Cases, NonFinitePijAfterPress,
                         ::testing::Combine(::testing::ValuesIn(pressCases),
                                            ::testing::Values(Isa::portable, Isa::avx2,
                                                              Isa::avx512),
                                            ::testing::Values(1, 4)),
                         caseName);

// Once a cell has been written by hand, the caller has to pass false: what is known from the press
// no longer describes Pij.
TEST(NonFinitePij, ValuesWrittenAfterThePressAreFoundWhenThePressIsNotTheLastWriter) {
    auto s = syntheticState(regionalCounts(150, 14), 31);
    calibrateW(*s);
    ASSERT_EQ(findNonFinitePij(*s, true).count, 0u);
    s->Pij.element(20, 30, 4) = inf;
    s->Pij.element(90, 2, 1) = nan;
    const NonFiniteCells found = findNonFinitePij(*s, false);
    EXPECT_EQ(found.count, 2u);
    // Layers follow one another and each is stored row by row, so the NaN in layer 1 comes before
    // the infinity in layer 4, although it was written second.
    EXPECT_EQ(found.first, s->Pij.layerSize() + 90 * s->Pij.cols() + 2);
}

// The flag is true although no press has run; the cell written by hand must be found all the same.
TEST(NonFinitePij, BeforeAnyPressEveryLayerIsRead) {
    auto s = syntheticState(regionalCounts(60, 10), 5);
    s->Pij.element(1, 2, 3) = nan;
    EXPECT_EQ(findNonFinitePij(*s, true).count, 1u);
}

// Several blocks of the parallel scan: the count over all of them and the
// first in the lowest block that has one, whichever thread gets there first.
TEST(NonFiniteCellsScan, CountsAcrossBlocksAndGivesTheFirstPosition) {
    matrix m(700, 700, 5); // 2.45 million values
    // Deliberately out of order: the first position is the lowest index, not the first written.
    // 2,449,999 is the very last cell, so a scan that dropped its tail would count three. Odd
    // positions get NaN and even ones minus infinity.
    const std::size_t positions[] = {1'300'001, 2'449'999, 1'300'002, 2'000'000};
    for (std::size_t p : positions)
        m.data()[p] = p % 2 ? nan : -inf;
    for (int threads : {1, 7}) {
        setModelThreadCount(threads);
        const NonFiniteCells found = findNonFiniteCells(m);
        EXPECT_EQ(found.count, 4u);
        EXPECT_EQ(found.first, 1'300'001u);
    }
    setModelThreadCount(0);
    // The largest finite floats, of either sign, must not be counted; with three of the four cells
    // made finite, only the last cell of the matrix remains.
    m.data()[1'300'001] = std::numeric_limits<float>::max();
    m.data()[1'300'002] = 0.0f;
    m.data()[2'000'000] = -std::numeric_limits<float>::max();
    EXPECT_EQ(findNonFiniteCells(m).count, 1u);
    EXPECT_EQ(findNonFiniteCells(m).first, 2'449'999u);
}

} // namespace

} // namespace ombrive

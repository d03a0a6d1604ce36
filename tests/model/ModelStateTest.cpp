/*
 * Fills a synthetic state with recognisable values, copies it with copyModelState() and walks
 * matrixCatalogue() to compare the two matrix by matrix, with their row and layer labels. It then
 * writes to the copy and checks that the original has not moved.
 */
#include "model/ModelState.h"
#include "model/MatrixCatalogue.h"

#include "tests/support/SyntheticArea.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ombrive {

namespace {

TEST(ModelState, CopyIsEqualToTheBitAndIndependent) {
    auto s = syntheticState({6, 2, 1, 1, 1, 1, 1, 1, 2}, 7);
    // The value changes sign and grows by one part in ten thousand at each step, so neighbouring
    // cells differ and a shifted copy would show.
    float v = 0.37f;
    for (const MatrixEntry& e : matrixCatalogue()) // the working matrices too
        for (std::size_t n = 0; n < (s.get()->*e.values).size(); ++n)
            (s.get()->*e.values).data()[n] = (v *= -1.0001f);
    s->beta = 0.123f;
    s->stateFileName = "base.OMB";

    const std::unique_ptr<ModelState> copy = copyModelState(*s);
    for (const MatrixEntry& e : matrixCatalogue()) {
        SCOPED_TRACE(e.title);
        const matrix& original = s.get()->*e.values;
        const matrix& copied = copy.get()->*e.values;
        ASSERT_EQ(copied.size(), original.size());
        EXPECT_NE(copied.data(), original.data());
        // Bytes are compared, not floats: 0 and -0 would count as different, and a NaN as equal to
        // itself.
        EXPECT_EQ(std::memcmp(copied.data(), original.data(), original.size() * 4), 0);
        for (std::size_t n = 0; n < (s.get()->*e.rows).size(); ++n)
            EXPECT_EQ((copy.get()->*e.rows)[n], (s.get()->*e.rows)[n]);
        for (std::size_t n = 0; n < (s.get()->*e.layers).size(); ++n)
            EXPECT_EQ((copy.get()->*e.layers)[n], (s.get()->*e.layers)[n]);
    }
    EXPECT_EQ(copy->beta, 0.123f);
    EXPECT_EQ(copy->stateFileName, "base.OMB");
    EXPECT_EQ(copy->layout.sectStart, s->layout.sectStart);

    copy->E.element(0, 0, 0) = 99.0f;
    copy->ERows[0] = "changed";
    EXPECT_NE(s->E.element(0, 0, 0), 99.0f);
    EXPECT_NE(s->ERows[0], "changed");
}

} // namespace

} // namespace ombrive

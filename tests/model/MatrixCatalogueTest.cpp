/*
 * Checks the table that ties each ModelState matrix to its title, alias, axes, name lists and
 * button. Entries hold pointers to members, so every test builds a state and applies them to it.
 * The table is checked both by walking it and through the lookups by name and by button.
 */
#include "model/MatrixCatalogue.h"

#include "tests/support/SyntheticArea.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ombrive {

namespace {

// Counts that differ from each other, so that an axis of the wrong kind shows.
std::unique_ptr<ModelState> distinctState() {
    return std::make_unique<ModelState>(syntheticStudyArea({5, 2, 1, 1, 1, 1, 1, 1, 3}));
}

TEST(MatrixCatalogue, EveryEntryHasTheShapeAndNamesOfItsAxes) {
    auto s = distinctState();
    for (const MatrixEntry& e : matrixCatalogue()) {
        SCOPED_TRACE(e.title);
        const matrix& m = s.get()->*e.values;
        EXPECT_EQ(m.rows(), axisLength(e.rowAxis, s->layout));
        EXPECT_EQ(m.cols(), axisLength(e.colAxis, s->layout));
        EXPECT_EQ(m.layers(), axisLength(e.layerAxis, s->layout));
        EXPECT_EQ((s.get()->*e.rows).size(), static_cast<std::size_t>(m.rows()));
        EXPECT_EQ((s.get()->*e.cols).size(), static_cast<std::size_t>(m.cols()));
        EXPECT_EQ((s.get()->*e.layers).size(), static_cast<std::size_t>(m.layers()));
    }
}

TEST(MatrixCatalogue, NamesButtonsAndMembersAreEachUsedOnce) {
    auto s = distinctState();
    std::set<std::string> names;
    std::set<int> buttons;
    std::set<const matrix*> members;
    for (const MatrixEntry& e : matrixCatalogue()) {
        EXPECT_TRUE(names.insert(e.title).second) << e.title;
        // Titles and aliases go into one set, so an alias that repeats another entry's title fails
        // too.
        if (e.alias != nullptr) {
            EXPECT_TRUE(names.insert(e.alias).second) << e.alias;
        }
        // A buttonId of 0 stands for no button, so several entries may share it.
        if (e.buttonId != 0) {
            EXPECT_TRUE(buttons.insert(e.buttonId).second) << e.title;
            EXPECT_EQ(matrixEntryForButton(e.buttonId), &e);
        }
        // All addresses come from one state, so two entries naming the same member collide here.
        EXPECT_TRUE(members.insert(&(s.get()->*e.values)).second) << e.title;
    }
    EXPECT_EQ(members.size(), 17u);
    EXPECT_EQ(buttons.size(), editorTitles().size());
    EXPECT_EQ(names.size(), matrixNames().size());
}

TEST(MatrixCatalogue, LooksUpByTitleOrAlias) {
    auto s = distinctState();
    const auto byTitle = findMatrix(*s, "Pij (r)");
    const auto byAlias = findMatrix(*s, "PijR");
    ASSERT_TRUE(byTitle && byAlias);
    EXPECT_EQ(byTitle->values, &s->PijR);
    EXPECT_EQ(byAlias->values, &s->PijR);
    EXPECT_EQ(byAlias->title, "Pij (r)");
    EXPECT_EQ(findMatrix(*s, "Esim")->values, &s->Esim);
    // Case counts in a lookup, and neither a wrong nor an empty name may fall back to some entry.
    EXPECT_FALSE(findMatrix(*s, "pij"));
    EXPECT_FALSE(findMatrix(*s, ""));
    EXPECT_EQ(matrixEntryForButton(130), nullptr);
    // Must not return the first entry that has no button.
    EXPECT_EQ(matrixEntryForButton(0), nullptr);
}

TEST(MatrixCatalogue, OnlyCIsWrittenWithSixDecimals) {
    auto s = distinctState();
    for (const MatrixEntry& e : matrixCatalogue())
        EXPECT_EQ(namedMatrix(*s, e).highPrecision, std::string(e.title) == "C") << e.title;
}

} // namespace

} // namespace ombrive

/*
 * Compares the MAIN and MATRIXEDITOR dialog templates with tables of expected controls. Each
 * control is reduced to a row of id, kind, text and rectangle, and whole lists of rows are
 * compared, so a moved, missing or reordered control fails. Styles are left out of the rows and
 * checked apart. The last tests cover looking up templates and controls, and the rule that an id
 * belongs to one control of its dialog.
 */
#include "resources/DialogTemplate.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace ombrive {

namespace {

using Row = std::tuple<int, ControlKind, std::string, int, int, int, int>;

// Style is not part of the row: a wrong style shows up only in the tests that look at it directly.
Row rowOf(const ControlTemplate& c) {
    return {c.id, c.kind, c.text, c.x, c.y, c.width, c.height};
}

std::vector<Row> rowsOf(const DialogTemplate& t) {
    std::vector<Row> rows;
    for (const ControlTemplate& c : t.controls)
        rows.push_back(rowOf(c));
    return rows;
}

constexpr auto B = ControlKind::pushButton;
constexpr auto S = ControlKind::staticText;
constexpr auto E = ControlKind::edit;
// The id of labels that no code addresses; several controls of one template may carry it.
constexpr int none = unaddressedControlId;

TEST(MainTemplate, ControlsInTemplateOrder) {
    const DialogTemplate* t = findDialogTemplate("MAIN");
    ASSERT_NE(t, nullptr);
    // The order counts as well as the values: two controls swapped in the template make this
    // comparison fail.
    const std::vector<Row> expected = {
        {102, B, "Quit", 248, 128, 48, 24},
        {110, S, "Beta:", 184, 8, 40, 12},
        {113, E, "", 232, 8, 56, 12},
        {115, B, "LOAD", 248, 64, 48, 24},
        {116, B, "SAVE", 248, 96, 48, 24},
        {117, B, "Simula", 184, 64, 48, 24},
        {128, B, "E", 8, 16, 64, 20},
        {129, B, "Gamma", 8, 40, 64, 20},
        {131, B, "C", 8, 64, 64, 20},
        {133, B, "P", 8, 88, 64, 20},
        {134, B, "D", 8, 112, 64, 20},
        {135, B, "T", 8, 136, 64, 20},
        {136, B, "W", 8, 160, 64, 20},
        {137, B, "Cij", 88, 16, 64, 20},
        {138, B, "Delta", 88, 40, 64, 20},
        {139, B, "Tfr", 88, 64, 64, 20},
        {140, B, "Fij", 88, 88, 64, 20},
        {141, B, "Oi", 88, 112, 64, 20},
        {142, B, "Dj", 88, 136, 64, 20},
        {143, B, "Calib. Beta", 184, 96, 48, 24},
        {144, B, "Calib. W", 184, 128, 48, 24},
        {none, S, "cTot:", 184, 24, 40, 12},
        {none, S, "cTot (cal):", 184, 39, 44, 12},
        {1000, E, "", 232, 24, 56, 12},
        {1001, E, "", 232, 39, 56, 12},
        {145, B, "Pij (r)", 88, 160, 64, 20},
        {146, B, "Prob (ijg)", 184, 160, 48, 20},
    };
    EXPECT_EQ(rowsOf(*t), expected);
}

// Each box's label stands on the box's line, as tall as the box and centred.
TEST(MainTemplate, BoxLabelsShareTheirBoxesLines) {
    const DialogTemplate& t = *findDialogTemplate("MAIN");
    // Finds a label by its text, or any control by its id when text is null. With a text given the
    // id plays no part, and only static texts match, so a button with the same words is passed
    // over. When nothing matches it records a failure and returns an empty control, so the checks
    // after it can still run.
    const auto find = [&t](const char* text, int id) {
        for (const ControlTemplate& c : t.controls)
            if ((text && c.text == text && c.kind == S) || (!text && c.id == id))
                return c;
        ADD_FAILURE() << (text ? text : "") << id;
        return ControlTemplate{};
    };
    const std::pair<const char*, int> pairs[] = {
        {"Beta:", 113}, {"cTot:", 1000}, {"cTot (cal):", 1001}};
    for (const auto& [text, box] : pairs) {
        const ControlTemplate label = find(text, 0);
        const ControlTemplate edit = find(nullptr, box);
        EXPECT_EQ(label.y, edit.y) << text;
        EXPECT_EQ(label.height, edit.height) << text;
        EXPECT_TRUE(label.style & controlStyle::centreVertically) << text;
        // The label must end before its box begins: "Beta:" runs from 184 to 224 and its box
        // starts at 232, while "cTot (cal):" ends at 228.
        EXPECT_LT(label.x + label.width, edit.x) << text;
    }
}

TEST(MainTemplate, WindowAndStyles) {
    const DialogTemplate& t = *findDialogTemplate("MAIN");
    EXPECT_EQ(t.caption, "Ombrive'");
    EXPECT_EQ(std::make_tuple(t.x, t.y, t.width, t.height), std::make_tuple(28, 36, 300, 188));
    EXPECT_EQ(t.fontName, "MS Sans Serif");
    EXPECT_EQ(t.fontPointSize, 8);
    EXPECT_TRUE(t.style & dialogStyle::visible);
    EXPECT_TRUE(t.style & dialogStyle::caption);
    EXPECT_TRUE(t.style & dialogStyle::systemMenu);
    for (const ControlTemplate& c : t.controls) {
        // The Tab key is meant to stop at buttons and edit fields and to pass over labels, so the
        // flag is checked in both directions.
        const bool takesTab = c.kind == B || c.kind == E;
        EXPECT_EQ((c.style & controlStyle::tabStop) != 0, takesTab) << c.text << " " << c.id;
        EXPECT_FALSE(c.style & controlStyle::defaultButton) << c.text;
        if (c.kind == E) {
            EXPECT_TRUE(c.style & controlStyle::autoHScroll) << c.id;
        }
    }
}

TEST(MatrixEditorTemplate, CellsAreNumberedByGridPosition) {
    const DialogTemplate& t = *findDialogTemplate("MATRIXEDITOR");
    // One OK button, 9 rows of 5 cells, and the 25 controls that the next test lists. The size is
    // asserted first because the loop below indexes the list directly.
    ASSERT_EQ(t.controls.size(), 71u);
    EXPECT_EQ(rowsOf(t).front(), Row(1, B, "OK", 252, 180, 48, 24));
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 5; ++c) {
            // The cells follow the OK button row by row. For r = 2 and c = 3 the index is 1 + 10 +
            // 3 = 14, the id 303, and the corner 52 + 144 = 196 by 32 + 24 = 56.
            const ControlTemplate& cell = t.controls[static_cast<std::size_t>(1 + 5 * r + c)];
            EXPECT_EQ(rowOf(cell), Row(100 * (r + 1) + c, E, "", 52 + 48 * c, 32 + 12 * r, 48, 12));
            EXPECT_EQ(cell.style, controlStyle::tabStop | controlStyle::border) << cell.id;
        }
}

TEST(MatrixEditorTemplate, ControlsAfterTheGrid) {
    const DialogTemplate& t = *findDialogTemplate("MATRIXEDITOR");
    const std::vector<Row> all = rowsOf(t);
    // Skips the OK button and the 45 cells checked above.
    const std::vector<Row> tail(all.begin() + 46, all.end());
    std::vector<Row> expected = {{10011, ControlKind::horizontalScrollBar, "", 52, 140, 240, 10},
                                 {10012, ControlKind::verticalScrollBar, "", 292, 32, 10, 108}};
    // The column headings stand over the cells, with the same step of 48 units as the grid below
    // them.
    for (int c = 0; c < 5; ++c)
        expected.emplace_back(20000 + c, S, "Text", 52 + 48 * c, 16, 44, 8);
    // The row headings use ids 10000 to 10008 and the 12-unit step of the rows; the ids 10009 to
    // 10012 belong to the two arrow buttons and the scroll bars.
    for (int r = 0; r < 9; ++r)
        expected.emplace_back(10000 + r, S, "Text", 4, 32 + 12 * r, 44, 8);
    const std::vector<Row> rest = {
        {30000, S, "Text", 88, 160, 48, 8},          {10009, B, "<<", 52, 156, 16, 14},
        {10010, B, ">>", 68, 156, 16, 14},           {111, B, "Salva", 184, 176, 60, 14},
        {121, B, "Carica", 184, 192, 60, 14},        {1002, B, "Trasponi", 40, 176, 56, 16},
        {1004, B, "Tot. di riga", 112, 177, 64, 14}, {1005, B, "Tot. di colonna", 112, 194, 64, 15},
        {1006, B, "Copia 1^ el.", 40, 192, 56, 17}};
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(t.caption, "Dialog Title");
    EXPECT_EQ(std::make_tuple(t.x, t.y, t.width, t.height), std::make_tuple(6, 18, 314, 210));
    for (const ControlTemplate& c : t.controls) {
        EXPECT_EQ((c.style & controlStyle::tabStop) != 0, c.kind == B || c.kind == E) << c.id;
        EXPECT_FALSE(c.style & controlStyle::defaultButton) << c.id;
    }
}

TEST(DialogTemplates, LookupByName) {
    EXPECT_EQ(findDialogTemplate("MAIN")->name, "MAIN");
    EXPECT_EQ(findDialogTemplate("MATRIXEDITOR")->name, "MATRIXEDITOR");
    // Names are matched with their case, and an unknown name gives null, as an unknown control id
    // does further down.
    EXPECT_EQ(findDialogTemplate("main"), nullptr);
    EXPECT_EQ(findDialogTemplate(""), nullptr);
    EXPECT_EQ(findDialogTemplate("MAIN")->findControl(113)->kind, E);
    EXPECT_EQ(findDialogTemplate("MAIN")->findControl(999), nullptr);
}

TEST(DialogTemplates, ControlIdsAreUnique) {
    for (const char* name : {"MAIN", "MATRIXEDITOR"}) {
        std::set<int> seen;
        for (const ControlTemplate& c : findDialogTemplate(name)->controls)
            if (c.id != unaddressedControlId) {
                // insert reports false in second when the id was already there, so the message
                // names the second control to use it.
                EXPECT_TRUE(seen.insert(c.id).second) << name << " " << c.id;
            }
    }
}

} // namespace

} // namespace ombrive

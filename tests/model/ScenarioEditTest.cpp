/*
 * Checks edits of a scenario in their two steps: resolveEdit() turns labels and indices into row,
 * column and layer numbers or refuses with a message, and applyEdit() then writes the cells. The
 * helpers build a small state and take one outcome or the other from resolveEdit(). The tests
 * cover the arithmetic, the choice of cells and the wording of refusals.
 */
#include "model/ScenarioEdit.h"

#include "tests/support/SyntheticArea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

namespace ombrive {

namespace {

// The seed is fixed, so two calls give equal states; a test can edit one and keep the other as the
// values before.
std::unique_ptr<ModelState> smallState() {
    AreaCounts counts;
    counts.zones = 3;
    counts.ind = 2;
    counts.mot = 1;
    counts.porto = 1;
    counts.occup = 2;
    return syntheticState(counts, 7);
}

// Names the chosen items of an axis, as labels or zero-based indices. every has to be cleared,
// while an AxisPick left as {} takes the whole axis.
AxisPick pick(std::vector<std::variant<std::string, std::int64_t>> items) {
    AxisPick p;
    p.every = false;
    p.items = std::move(items);
    return p;
}

// For edits that must be accepted: a refusal fails the test with its own message.
ResolvedEdit resolved(ModelState& state, const MatrixEdit& edit) {
    auto result = resolveEdit(state, edit);
    if (!result)
        ADD_FAILURE() << result.message();
    return *result;
}

// For edits that must be refused. If one is accepted the result is empty, so the search for a
// fragment in the callers fails too.
std::string refusal(ModelState& state, const MatrixEdit& edit) {
    auto result = resolveEdit(state, edit);
    EXPECT_FALSE(result.ok());
    return result.ok() ? "" : result.message();
}

// The expected values are worked out in double and converted to float once at the end. Rounding
// the operand first could differ in the last bit: 0.1 and 1e-9 are not exact in either type.
TEST(ScenarioEdit, OperationsRoundOnceFromDouble) {
    auto state = smallState();
    const float before = state->D.element(1, 0, 0);
    const struct {
        EditOperation op;
        double value;
        float expected;
    } cases[] = {
        {EditOperation::set, 0.1, static_cast<float>(0.1)},
        {EditOperation::add, 1e-9, static_cast<float>(static_cast<double>(before) + 1e-9)},
        {EditOperation::scale, 1.5, static_cast<float>(static_cast<double>(before) * 1.5)},
    };
    for (const auto& c : cases) {
        // Each case starts again from the same value; otherwise scale would work on what add had
        // left.
        state->D.element(1, 0, 0) = before;
        // The braces give the matrix, rows, columns, layers, operation and value, in that order.
        MatrixEdit edit{"D", pick({std::int64_t{1}}), pick({std::int64_t{0}}), {}, c.op, c.value};
        applyEdit(*state, resolved(*state, edit));
        EXPECT_EQ(state->D.element(1, 0, 0), c.expected);
    }
}

TEST(ScenarioEdit, LabelsIndicesAndAbsentAxesPickTheBlock) {
    auto state = smallState();
    // Never edited: it holds the old values against which each cell is checked.
    auto copy = smallState();
    const std::string zone = state->ERows[2];
    const std::string sector = state->ECols[1];
    MatrixEdit edit{"E", pick({zone, std::int64_t{0}}), pick({sector}),
                    {},  EditOperation::scale,          2.0};
    const ResolvedEdit r = resolved(*state, edit);
    // The rows come out in the order asked for, 2 before 0, and not sorted; a label and an index
    // may be mixed on one axis.
    EXPECT_EQ(r.rows, (std::vector<std::int32_t>{2, 0}));
    EXPECT_EQ(r.cols, (std::vector<std::int32_t>{1}));
    applyEdit(*state, r);
    for (std::int32_t i = 0; i < state->E.rows(); ++i)
        for (std::int32_t j = 0; j < state->E.cols(); ++j) {
            // Only cells (2,1) and (0,1) are doubled. The others must be exactly as before, which
            // also catches an edit that spills over the block.
            const bool picked = (i == 2 || i == 0) && j == 1;
            const float old = copy->E.element(i, j, 0);
            EXPECT_EQ(state->E.element(i, j, 0),
                      picked ? static_cast<float>(static_cast<double>(old) * 2.0) : old)
                << i << "," << j;
        }

    // With all three axes absent the edit reaches the whole matrix.
    MatrixEdit everything{"W", {}, {}, {}, EditOperation::set, 3.0};
    applyEdit(*state, resolved(*state, everything));
    for (std::int32_t i = 0; i < state->W.rows(); ++i)
        for (std::int32_t j = 0; j < state->W.cols(); ++j)
            EXPECT_EQ(state->W.element(i, j, 0), 3.0f);
}

TEST(ScenarioEdit, LayerOfPijByLabel) {
    auto state = smallState();
    // The layers of Pij answer to the column labels of W, so the fourth label there must resolve
    // to layer 3.
    const std::string layer = state->WCols[3];
    MatrixEdit edit{"Pij",         pick({std::int64_t{0}}), pick({std::int64_t{1}}),
                    pick({layer}), EditOperation::set,      0.25};
    const ResolvedEdit r = resolved(*state, edit);
    EXPECT_EQ(r.layers, (std::vector<std::int32_t>{3}));
    applyEdit(*state, r);
    EXPECT_EQ(state->Pij.element(0, 1, 3), 0.25f);
    // The layer just before stays at zero, as in a state on which no press has run.
    EXPECT_EQ(state->Pij.element(0, 1, 2), 0.0f);
}

TEST(ScenarioEdit, RefusalsNameWhatIsWrong) {
    auto state = smallState();
    const struct {
        MatrixEdit edit;
        // A part of the message is enough, so the wording around it may change, but the name or
        // index at fault and its axis must appear.
        const char* fragment;
    } cases[] = {
        {{"Nessuna", {}, {}, {}, EditOperation::set, 1.0}, "matrice \"Nessuna\" sconosciuta"},
        {{"E", pick({std::string("Atlantide")}), {}, {}, EditOperation::set, 1.0},
         "etichetta \"Atlantide\" sconosciuta fra le righe di E"},
        {{"E", {}, pick({std::int64_t{99}}), {}, EditOperation::set, 1.0},
         "indice 99 fuori dalle colonne di E"},
        {{"E", pick({std::int64_t{-1}}), {}, {}, EditOperation::set, 1.0},
         "indice -1 fuori dalle righe di E"},
        {{"Cij", {}, {}, pick({std::int64_t{1}}), EditOperation::set, 1.0},
         "indice 1 fuori dagli strati"},
    };
    // The cases cover an unknown matrix, an unknown label, an index past the end, a negative
    // index, and layer 1 of Cij, which is refused because only layer 0 exists.
    for (const auto& c : cases)
        EXPECT_NE(refusal(*state, c.edit).find(c.fragment), std::string::npos)
            << refusal(*state, c.edit);
}

// The label now fits rows 0 and 1. The edit must be refused rather than applied to the first match
// or to both.
TEST(ScenarioEdit, RepeatedLabelIsAmbiguous) {
    auto state = smallState();
    state->ERows[1] = state->ERows[0];
    MatrixEdit edit{"E", pick({state->ERows[0]}), {}, {}, EditOperation::set, 1.0};
    EXPECT_NE(refusal(*state, edit).find("compare più volte"), std::string::npos);
}

} // namespace

} // namespace ombrive

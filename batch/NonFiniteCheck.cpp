/*
 * Searches the results a step may have changed for nan and infinities and words one Italian
 * warning for each matrix hit, plus one for beta. nonFiniteWarnings walks the table of checked
 * matrices, lets mayChange skip those the step leaves alone, and hands the first bad cell to
 * warningFor, which turns it into axis names. Nothing is remembered between calls, so a bad value
 * is reported again after the next step that may change the same matrix.
 */
#include "batch/NonFiniteCheck.h"

#include "model/MatrixCatalogue.h"
#include "model/NonFiniteCells.h"

#include <cmath>

namespace ombrive {

namespace {

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// An axis without labels gives a pair of empty quotes, so the sentence keeps its form.
std::string nameIn(const LabelArray* labels, std::size_t n) {
    return quoted(labels ? labels->labelOrEmpty(n) : std::string());
}

// The axes' words for the user: what a row, a column and a layer of the
// matrix are.
struct AxisWords {
    const char* name;
    const char *row, *column, *layer;
};

constexpr AxisWords checked[] = {
    {"E", "luogo", "settore", nullptr},
    {"P", "zona", "categoria", nullptr},
    {"W", "luogo", "settore", nullptr},
    {"Pij", "origine", "destinazione", "settore"},
};

std::string warningFor(const NamedMatrix& m, const AxisWords& words, const NonFiniteCells& found) {
    const std::size_t cols = static_cast<std::size_t>(m.values->cols());
    const std::size_t layerSize = m.values->layerSize();
    // Splits the flat index of the first bad cell, with rows stored one after another inside a
    // layer. With 3 rows, 4 columns and layers of 12 cells, index 17 is layer 1, row 5 / 4 = 1 and
    // column 17 % 4 = 1. The column needs no layer step because a layer is a whole number of rows.
    const std::size_t k = found.first / layerSize, i = found.first % layerSize / cols,
                      j = found.first % cols;
    std::string where = std::string(words.row) + " " + nameIn(m.rows, i) + ", " + words.column +
                        " " + nameIn(m.cols, j);
    if (words.layer)
        where += ", " + std::string(words.layer) + " " + nameIn(m.layers, k);
    return m.title + " ha " + std::to_string(found.count) +
           (found.count == 1 ? " valore non finito" : " valori non finiti") +
           " (nan o infinito); il primo: " + where + ".";
}

// Whether the step may change the matrix of the catalogue called name.
bool mayChange(const BatchStep& step, const std::string& name, ModelState& state) {
    switch (step.kind) {
    case StepKind::load:
        return name != "Pij";
    case StepKind::simulate:
    case StepKind::calibrateW:
        return true;
    case StepKind::importMatrix: {
        const auto named = findMatrix(state, step.matrixName);
        const auto target = findMatrix(state, name);
        // Compares the storage and not the names, so importing under another name of the same
        // matrix still counts. An unknown name matches nothing.
        return named && target && named->values == target->values;
    }
    default:
        return false;
    }
}

bool mayChangeBeta(const BatchStep& step) {
    return step.kind == StepKind::load || step.kind == StepKind::beta ||
           step.kind == StepKind::calibrateBeta || step.kind == StepKind::fitBeta;
}

} // namespace

std::vector<std::string> nonFiniteWarnings(ModelState& state, const BatchStep& step) {
    std::vector<std::string> warnings;
    for (const AxisWords& words : checked) {
        if (!mayChange(step, words.name, state))
            continue;
        const auto m = findMatrix(state, words.name);
        if (!m)
            continue;
        // A press's fill tells which layers of Pij it wrote finite.
        const bool pressed = step.kind == StepKind::simulate || step.kind == StepKind::calibrateW;
        const NonFiniteCells found = m->values == &state.Pij ? findNonFinitePij(state, pressed)
                                                             : findNonFiniteCells(*m->values);
        if (found.count > 0)
            warnings.push_back(warningFor(*m, words, found));
    }
    // beta is a single number outside the catalogue, so it has its own test and its own list of
    // steps that may change it.
    if (mayChangeBeta(step) && !std::isfinite(state.beta))
        warnings.push_back(std::string("beta non è finito (") +
                           (std::isnan(state.beta) ? "nan" : "infinito") + ").");
    return warnings;
}

} // namespace ombrive

#include "session/NonFiniteCheck.h"

#include "base/Quoting.h"

#include "base/Figures.h"
#include "base/NumberText.h"
#include "model/MatrixCatalogue.h"
#include "model/NonFiniteCells.h"

#include <cmath>

namespace ombrive {

namespace {

std::string nameIn(const LabelArray* labels, std::size_t n) {
    return inQuotes(labels ? labels->labelOrEmpty(n) : std::string());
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
bool mayChange(const StepEffect& step, const std::string& name, ModelState& state) {
    switch (step.kind) {
    case StepEffect::load:
        return name != "Pij";
    case StepEffect::simulate:
    case StepEffect::calibrateW:
        return true;
    case StepEffect::importMatrix: {
        const auto named = findMatrix(state, step.matrixName);
        const auto target = findMatrix(state, name);
        return named && target && named->values == target->values;
    }
    default:
        return false;
    }
}

bool mayChangeBeta(const StepEffect& step) {
    return step.kind == StepEffect::load || step.kind == StepEffect::beta ||
           step.kind == StepEffect::calibrateBeta || step.kind == StepEffect::fitBeta;
}

} // namespace

std::vector<std::string> nonFiniteWarnings(ModelState& state, const StepEffect& step) {
    std::vector<std::string> warnings;
    for (const AxisWords& words : checked) {
        if (!mayChange(step, words.name, state))
            continue;
        const auto m = findMatrix(state, words.name);
        if (!m)
            continue;
        // A press's fill tells which layers of Pij it wrote finite.
        const bool pressed =
            step.kind == StepEffect::simulate || step.kind == StepEffect::calibrateW;
        const NonFiniteCells found = m->values == &state.Pij ? findNonFinitePij(state, pressed)
                                                             : findNonFiniteCells(*m->values);
        if (found.count > 0)
            warnings.push_back(warningFor(*m, words, found));
    }
    if (mayChangeBeta(step) && !std::isfinite(state.beta))
        warnings.push_back(std::string("beta non è finito (") +
                           (std::isnan(state.beta) ? "nan" : "infinito") + ").");
    return warnings;
}

std::string pressLine(const PressRecord& r) {
    if (r.kind == PressKind::calibrateBeta)
        return "beta=" + r.betaText + " cTot=" + r.cTotText + " cTotCal=" + r.cTotCalText;
    if (r.kind == PressKind::fitBeta)
        return "eval=" + std::to_string(r.press) + " beta=" + r.betaText + " cTot=" + r.cTotText +
               " cTotCal=" + r.cTotCalText + " r=" + shortFigure(r.change);
    return "press=" + std::to_string(r.press) + " change=" + shortFigure(r.change);
}

// A press of Calib. Beta or of fit-beta whose figures are nan or infinite:
// the Beta box reads such a text back as 0, so the state alone no longer
// shows it.
bool nonFiniteFigures(const PressRecord& r) {
    auto finite = [](const std::optional<float>& v) { return !v || std::isfinite(*v); };
    // The box's text of a nan or an infinity ("nan", "-inf") is the only one
    // with letters in it.
    return !finite(r.cTot) || !finite(r.cTotCal) ||
           r.betaText.find_first_of("ni") != std::string::npos;
}

std::string nonFiniteFiguresWarning(const PressRecord& r) {
    return "alla pressione " + std::to_string(r.press) + " " + pressLine(r) +
           ": valori non finiti; il campo Beta li rilegge come numeri (beta " +
           formatFixed(r.beta, 6) + ").";
}

} // namespace ombrive

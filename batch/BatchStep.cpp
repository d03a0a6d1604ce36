/*
 * Spells a step back as command-line words, so that a message can show which step it is about.
 * BatchStep::describe starts with the name from stepName and adds the arguments that belong to the
 * kind, taking the form from formName and passing file names and free text through quotedIfNeeded.
 * The functions keep no state and only read the step.
 */
#include "BatchStep.h"

namespace {

// An empty word becomes "" so that it stays visible. Quotes and backslashes are escaped only when
// the word has to be quoted: a b"c becomes "a b\"c", while a\b has no blank or quote in it and
// comes back unchanged.
std::string quotedIfNeeded(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\"'") == std::string::npos)
        return word;
    std::string quoted = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

const char* stepName(StepKind kind) {
    switch (kind) {
    case StepKind::load:
        return "load";
    case StepKind::save:
        return "save";
    case StepKind::beta:
        return "beta";
    case StepKind::simulate:
        return "simulate";
    case StepKind::calibrateW:
        return "calibrate-w";
    case StepKind::calibrateBeta:
        return "calibrate-beta";
    case StepKind::importMatrix:
        return "import";
    case StepKind::exportMatrix:
        return "export";
    case StepKind::info:
        return "info";
    }
    return "?";
}

const char* formName(MatrixForm form) {
    switch (form) {
    case MatrixForm::matrix:
        return "matrix";
    case MatrixForm::vector:
        return "vector";
    case MatrixForm::csv:
        return "csv";
    case MatrixForm::omx:
        return "omx";
    }
    return "?";
}

std::string BatchStep::describe() const {
    std::string words = stepName(kind);
    switch (kind) {
    case StepKind::load:
    case StepKind::save:
        words += " " + quotedIfNeeded(file);
        break;
    case StepKind::beta:
        words += " " + quotedIfNeeded(text);
        break;
    case StepKind::simulate:
    case StepKind::calibrateW:
    case StepKind::calibrateBeta:
        words += " " + std::to_string(presses);
        break;
    case StepKind::importMatrix:
    case StepKind::exportMatrix:
        // With --all there is no single matrix to name, so the file follows the step name
        // directly.
        if (!allMatrices)
            words += " " + quotedIfNeeded(matrixName);
        words += " " + quotedIfNeeded(file) + " --form " + formName(form);
        // A csv step shows its layer in any case, an omx step only when one was chosen; for the
        // other forms the layer is left out.
        if (form == MatrixForm::csv || (form == MatrixForm::omx && layerChosen))
            words += " --layer " + std::to_string(layer);
        if (!omxName.empty())
            words += " --name " + quotedIfNeeded(omxName);
        if (byIndex)
            words += " --by-index";
        if (allMatrices)
            words += " --all";
        break;
    case StepKind::info:
        if (json)
            words += " --json";
        break;
    }
    return words;
}

/*
 * Writes a step back as the command line that would give it, for use in messages. describe starts
 * with the step's name and appends the fields that matter for its kind, leaving out options that
 * hold their "not given" value. Words are quoted where a space or quote would split them, and
 * numbers are written so that they read back to the same value. Nothing is checked here; the
 * fields are taken as they stand.
 */
#include "session/SessionStep.h"

#include <charconv>

namespace ombrive {

namespace {

// An empty word is quoted too, since it would otherwise vanish from the line. Inside the quotes a
// double quote or backslash gets a backslash before it: say "hi" becomes "say \"hi\"".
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

// A tolerance as it would be typed: the shortest text that reads back.
std::string numberText(double value) {
    // The shortest form of a double takes at most 24 characters, so 32 suffice and the error code
    // needs no look. to_chars writes no terminating zero, hence the length from result.ptr.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

// The parser finds a step by comparing words with these names, so changing one changes the command
// line as well as the messages.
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
    case StepKind::fitBeta:
        return "fit-beta";
    case StepKind::report:
        return "report";
    case StepKind::map:
        return "map";
    case StepKind::newArea:
        return "new-area";
    }
    return "?";
}

// The parser also compares the value of --form with these names.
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

// Each option brings its own leading space, so the result can be appended directly and is empty
// when neither is set.
std::string SessionStep::zoneWords() const {
    std::string words;
    if (!zonesFile.empty())
        words += " --zones " + quotedIfNeeded(zonesFile);
    if (!zoneField.empty())
        words += " --zone-field " + quotedIfNeeded(zoneField);
    return words;
}

std::string SessionStep::describe() const {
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
        // The two ways of pressing exclude each other: a set tolerance gives "calibrate-w --until
        // 1e-06 --max 100", otherwise the plain count follows, as in "calibrate-w 3".
        if (until)
            words += " --until " + numberText(*until) + " --max " + std::to_string(maxPresses);
        else
            words += " " + std::to_string(presses);
        break;
    case StepKind::fitBeta:
        words += " --tol " + numberText(tolerance) + " --max " + std::to_string(maxPresses);
        break;
    case StepKind::report:
        words += " " + quotedIfNeeded(file);
        if (!jsonFile.empty())
            words += " --json " + quotedIfNeeded(jsonFile);
        if (!observedFile.empty())
            words += " --observed " + quotedIfNeeded(observedFile);
        if (!costUnit.empty())
            words += " --cost-unit " + quotedIfNeeded(costUnit);
        words += zoneWords();
        break;
    case StepKind::map:
        words += " " + quotedIfNeeded(matrixName) + " " + quotedIfNeeded(file) + " --layer " +
                 std::to_string(layer);
        if (!column.empty())
            words += " --column " + quotedIfNeeded(column);
        words += zoneWords();
        break;
    case StepKind::newArea:
        // --sectors is written without a test because the parser requires it; file holds the
        // folder of the new area.
        words +=
            " " + quotedIfNeeded(file) + zoneWords() + " --sectors " + quotedIfNeeded(sectorsFile);
        if (!unitsFile.empty())
            words += " --units " + quotedIfNeeded(unitsFile);
        if (!occupationsFile.empty())
            words += " --occupations " + quotedIfNeeded(occupationsFile);
        break;
    case StepKind::importMatrix:
    case StepKind::exportMatrix:
        // With --all no matrix is named, so the single word left is the file.
        if (!allMatrices)
            words += " " + quotedIfNeeded(matrixName);
        words += " " + quotedIfNeeded(file);
        // Ends here because form does not describe a GeoPackage and the options below belong to
        // the other layouts.
        if (geoPackage) {
            words += " --form gpkg --layer " + std::to_string(layer) + zoneWords();
            break;
        }
        words += std::string(" --form ") + formName(form);
        if (longForm)
            words += " --long";
        // CSV shows the layer even when it was not typed, unless all layers are written. OMX shows
        // it only if chosen, because without it every layer is meant. The text forms hold a single
        // layer and show none.
        if ((form == MatrixForm::csv && !allLayers) || (form == MatrixForm::omx && layerChosen))
            words += " --layer " + std::to_string(layer);
        if (!omxName.empty())
            words += " --name " + quotedIfNeeded(omxName);
        if (!omxLookup.empty())
            words += " --lookup " + quotedIfNeeded(omxLookup);
        if (byIndex)
            words += " --by-index";
        if (allMatrices)
            words += " --all";
        // 0 stands for a separator that was not given, not for a character to print.
        if (separator != 0)
            words += std::string(" --sep \"") + separator + "\"";
        if (byPosition)
            words += " --by-position";
        if (allowNonFinite)
            words += " --allow-nonfinite";
        if (strict)
            words += " --strict";
        if (allLayers)
            words += " --all-layers";
        break;
    case StepKind::info:
        if (json)
            words += " --json";
        break;
    }
    return words;
}

} // namespace ombrive

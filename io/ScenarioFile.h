#pragma once

#include "base/FileError.h"
#include "model/ScenarioEdit.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ombrive {

// One what-if scenario: edits of the base state, an optional Beta-box text,
// then the batch tool's steps.
struct Scenario {
    std::string name;                    // unique; safe as a file name
    std::optional<std::string> betaText; // typed into the Beta box after the edits
    std::vector<MatrixEdit> edits;       // applied in order, before the steps
    std::vector<std::string> steps;      // the batch tool's command-line words
};

// A scenario file: the base state every scenario starts from, and the
// scenarios, each with its steps (the file's default where it gives none).
struct ScenarioSet {
    std::filesystem::path base; // relative to the scenario file's folder
    std::vector<Scenario> scenarios;
};

// Reads a scenario set from JSON text. folder is where a relative base is
// taken from. A fault gives the scenario's name and the edit's position.
FileResult<ScenarioSet> parseScenarioSet(const std::string& json,
                                         const std::filesystem::path& folder);

// Reads the scenario file at path (see parseScenarioSet).
FileResult<ScenarioSet> readScenarioFile(const std::filesystem::path& path);

// Letters, digits, '-', '_', '.' and '+' only, and not "." or "..".
bool isSafeScenarioName(const std::string& name);

} // namespace ombrive

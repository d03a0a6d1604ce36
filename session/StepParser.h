#pragma once

#include "base/FileError.h"
#include "session/SessionStep.h"

#include <optional>
#include <string>
#include <vector>

namespace ombrive {

// One word of a step's syntax: a positional (M, FILE, N) or an option
// (--until), with how help shows its value and what it says of it.
struct StepWordSyntax {
    const char* name;
    bool takesValue = true; // options only: false for a flag
    bool required = false;
    const char* valueText = ""; // the value as help and "manca il valore" show it
    const char* help = "";
};

// The words a step takes, in the order its help lists them.
struct StepSyntax {
    StepKind kind;
    const char* summary; // the line of the list of steps
    std::vector<StepWordSyntax> positionals, options;
};

// Every step, in the order of the list of steps.
const std::vector<StepSyntax>& stepSyntaxes();

// An option a front end reads itself anywhere among the steps (the batch
// tool's --dir); ending: the words after it are not read (--help).
struct OuterOption {
    const char* name;
    bool takesValue = false;
    bool ending = false;
};

// What the words said: the steps, left to right, and the front end's own
// options, in order, each followed by its value.
struct ParsedSteps {
    std::vector<SessionStep> steps;
    std::vector<std::string> outerWords;
    bool ended = false;              // an ending option was read
    std::optional<StepKind> endedIn; // the step it was read in; none: before any step
    std::string unexpected;          // the first word no step takes
    bool anyUnexpected = false;
};

// Reads step words as the batch tool's command line and a scenario's
// "steps" give them: a step's name, then its words; a step may appear any
// number of times. A fault in a step's words fails at once; a word that no
// step takes is kept in unexpected for stepListFault, since the front end's
// own options are checked before it.
FileResult<ParsedSteps> parseSteps(const std::vector<std::string>& words,
                                   const std::vector<OuterOption>& outer = {});

// What is still wrong with words read without fault: a word no step takes,
// no step at all, new-area beside other steps; empty when nothing is.
std::string stepListFault(const ParsedSteps& parsed);

} // namespace ombrive

#pragma once

#include "session/SessionStep.h"

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace CLI {
class App;
class ParseError;
} // namespace CLI

namespace ombrive {

// The result of reading the command line: either a plan to run, or an exit
// status (0 after --help, 2 for a command line that cannot be run).
struct CommandLineOutcome {
    bool run = false;
    int exitStatus = 0;
};

inline constexpr int badCommandLineStatus = 2;

// Everything the command line asks for.
struct BatchPlan {
    std::filesystem::path dir; // the study area folder; empty: the current directory
    std::vector<SessionStep> steps;
    std::string historyFile;   // --history: one CSV row per press; empty: none
    bool strictLabels = false; // --strict before the steps: label files must match their counts
};

// Reads "ombrive-batch [--dir DIR] STEP [STEP ...]" into plan. Nothing runs
// here: a fault anywhere on the line is reported before any step has had an
// effect. Help goes to out, errors to err.
CommandLineOutcome parseCommandLine(int argc, const char* const* argv, BatchPlan& plan,
                                    std::ostream& out, std::ostream& err);

// The parser's help in Italian: its headings and labels, for every command
// line of the tool (set before any subcommand is added).
void translateLabels(CLI::App& app);
// A parse error of the parser in Italian.
std::string parseErrorText(const CLI::ParseError& e);

} // namespace ombrive

#pragma once

#include "batch/BatchCommandLine.h"
#include "batch/SweepRun.h"

#include <iosfwd>

namespace ombrive {

// Whether the command line asks for a sweep ("[--dir DIR] sweep ...").
bool isSweepCommandLine(int argc, const char* const* argv);

// Reads "ombrive-batch [--dir DIR] sweep FILE --out DIR [options]".
CommandLineOutcome parseSweepCommandLine(int argc, const char* const* argv, SweepOptions& options,
                                         std::ostream& out, std::ostream& err);

} // namespace ombrive

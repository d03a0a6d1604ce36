#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

namespace ombrive {

// Many what-if scenarios, each run from a fresh copy of one base state and
// compared with a reference run: the base through the same steps without the
// scenario's edits, so that a figure shows the edits' effect alone.
struct SweepOptions {
    std::filesystem::path dir;    // the study area (--dir); empty: the current folder
    std::filesystem::path file;   // the scenario file
    std::filesystem::path out;    // the folder of the results
    int jobs = 0;                 // scenarios at a time; 0: what memory and cores allow
    int shard = 1, shards = 1;    // run the shard-th of shards slices
    bool resume = false;          // skip the scenarios already in the summary
    bool saveStates = false;      // also write out/states/NAME.OMB
    std::filesystem::path report; // the comparison page (HTML); empty: none
    std::string zones;            // the zones' geometry for its maps; empty: the study folder's
    std::string zoneField;        // the attribute naming each zone; empty: found from the labels
    bool compareWithBase = false; // compare with the loaded base, not with reference runs
    double minDifference = 0.0;   // leave out differences smaller than this
};

// The whole sweep; returns the exit status (0 when every scenario is ok, 3
// when some did not settle, 1 when one failed or the sweep could not run).
int runSweep(const SweepOptions& options, std::ostream& out, std::ostream& err);

} // namespace ombrive

#pragma once

#include "model/ModelState.h"
#include "session/SweepFolder.h"
#include "session/SweepTables.h"

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace ombrive {

// One row of a sweep as its runs know it.
struct SweepRunRow {
    std::string name;
    std::string reference; // the reference run it is compared with; empty: the loaded base
    bool isReference = false;
};

// The comparison of one row's state: with its reference run's state, or
// with the base when it has no reference run; a row whose reference run
// failed (reference null) gets none, and noComparison says why. A reference
// run itself is compared with nothing.
Comparison compareRow(const SweepRunRow& row, const ModelState& base, const ModelState* reference,
                      const ModelState& state, double minDifference, std::string& noComparison);

// Runs the front end's edits and steps of row n on state, a fresh copy of
// the base; what the steps print goes to log.
using SweepRowRunner =
    std::function<ScenarioResult(ModelState& state, std::size_t n, std::ostream& log)>;

// What a sweep's runs report as they go; the front end words it.
struct SweepProgress {
    std::size_t done = 0, total = 0;
    double elapsedSeconds = 0.0;
    std::optional<double> secondsLeft; // once a row has ended, until the last
};

class SweepEvents {
  public:
    virtual ~SweepEvents() = default;
    // A row has ended and is written; noComparison says why it has no
    // differences when its reference run failed.
    virtual void rowEnded(const ScenarioResult& result, const std::string& noComparison) = 0;
    // A row could not be written: the sweep stops.
    virtual void writeFailed(const std::string& message) = 0;
    // At most once a second, and at the end (last).
    virtual void progress(const SweepProgress& progress, bool last) = 0;
    // The rows at once were fewer than asked, for memory.
    virtual void jobsLowered(int asked, int fit, double bytesEach, double bytesLeft) = 0;
};

// How many rows run at once: what was asked, or what the cores allow, within
// what memory holds at bytesEach each; 0 when not even one fits (fit then
// says how many would).
struct JobCount {
    int jobs = 0, fit = 0;
    double bytesLeft = 0.0;
};
JobCount jobsThatFit(int asked, double bytesEach, std::size_t rows);

// Runs the rows to run (reference runs among them first), the first alone to
// measure what one takes, then as many at a time as memory and the cores
// hold (asked: the count the user gave, 0 for automatic); each row is
// compared with its reference run's state, and written to folder when its
// name is in toWrite. guess: the bytes one row was thought to take before
// any ran.
struct SweepRunPlan {
    const ModelState& base;
    SweepFolder& folder;
    std::vector<SweepRunRow> rows;
    std::vector<std::size_t> references, scenarios; // positions in rows, in order
    std::vector<std::string> toWrite;
    int asked = 0;
    double guess = 0.0, minDifference = 0.0;
};
struct SweepRunOutcome {
    bool anyFailed = false, anyUnsettled = false;
};
SweepRunOutcome runSweepRows(const SweepRunPlan& plan, const SweepRowRunner& runRow,
                             SweepEvents& events);

} // namespace ombrive

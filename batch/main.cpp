/*
 * Hands the command line to one of two tools: the sweep if isSweepCommandLine accepts it, the
 * batch run otherwise. The chosen parser fills the options first; unless its outcome says run,
 * that outcome's status becomes the exit status and nothing is run.
 */
#include "batch/BatchCommandLine.h"
#include "batch/BatchRun.h"
#include "batch/SweepCommandLine.h"
#include "batch/SweepRun.h"

#include <iostream>

namespace ombrive {

using namespace ombrive;

} // namespace ombrive

using namespace ombrive;

int main(int argc, char** argv) {
    if (isSweepCommandLine(argc, argv)) {
        SweepOptions options;
        const CommandLineOutcome outcome =
            parseSweepCommandLine(argc, argv, options, std::cout, std::cerr);
        if (!outcome.run)
            return outcome.exitStatus;
        return runSweep(options, std::cout, std::cerr);
    }
    BatchPlan plan;
    const CommandLineOutcome outcome = parseCommandLine(argc, argv, plan, std::cout, std::cerr);
    if (!outcome.run)
        return outcome.exitStatus;
    return runBatch(plan, std::cout, std::cerr);
}

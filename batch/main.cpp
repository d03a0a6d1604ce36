#include "BatchCommandLine.h"
#include "BatchRunner.h"

#include <iostream>

int main(int argc, char** argv) {
    BatchPlan plan;
    const CommandLineOutcome outcome = parseCommandLine(argc, argv, plan, std::cout, std::cerr);
    if (!outcome.run)
        return outcome.exitStatus;
    return runBatch(plan, std::cout, std::cerr);
}

#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace ombrive {

// The console's report, keeping each benchmark's fastest time in seconds
// for the table a benchmark prints at the end: the "min" of its
// repetitions, or its one run when it has a single repetition.
class FastestTimesReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
            const bool best = r.run_type == Run::RT_Aggregate && r.aggregate_name == "min";
            if (single || best)
                seconds[r.run_name.function_name] = r.GetAdjustedRealTime() / 1e3;
        }
        ConsoleReporter::ReportRuns(runs);
    }

  protected:
    // The fastest time of the benchmark of that name; 0 where it did not run.
    double find(const std::string& name) const {
        const auto it = seconds.find(name);
        return it == seconds.end() ? 0.0 : it->second;
    }

  private:
    std::map<std::string, double> seconds;
};

} // namespace ombrive

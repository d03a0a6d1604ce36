// The sweep's runs: the reference runs, then the scenarios, as many at a
// time as memory and cores allow, each written to the folder as it ends.
#include "session/SweepRunner.h"

#include "io/SweepFiles.h"
#include "model/ModelOperations.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

namespace ombrive {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int cores() {
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// How far the sweep is: the runs finished, how long they took, and when the
// running ones started.
struct Progress {
    std::size_t done = 0, total = 0;
    double finishedSeconds = 0.0;
    std::map<std::size_t, Clock::time_point> running;
    int jobs = 1;
    Clock::time_point start = Clock::now(), shown{};

    void report(SweepEvents& events, bool last) {
        const auto now = Clock::now();
        if (!last && now - shown < std::chrono::seconds(1))
            return;
        shown = now;
        SweepProgress p{done, total, secondsSince(start), {}};
        if (done > 0 && done < total) {
            const double mean = finishedSeconds / static_cast<double>(done);
            double ran = 0.0;
            for (const auto& [id, since] : running)
                ran += std::min(mean, secondsSince(since));
            p.secondsLeft = secondsLeft(mean, total - done, jobs, ran);
        }
        events.progress(p, last);
    }
};

// Scenarios that run at once share the cores: each one's operations get
// their share of the model's threads, rather than every one a pool of all
// the cores (whose stacks alone may not fit in the address space left).
void shareCores(int jobs, std::size_t rows) {
    if (rows < 2 || modelThreadCount() < 2)
        return;
    const auto all = static_cast<std::size_t>(cores());
    const std::size_t atOnce =
        std::min({all, rows, jobs > 0 ? static_cast<std::size_t>(jobs) : all});
    setModelThreadCount(static_cast<int>(std::max<std::size_t>(1, all / atOnce)));
}

class Runs {
  public:
    Runs(const SweepRunPlan& p, const SweepRowRunner& r, SweepEvents& e)
        : plan(p), runRow(r), events(e), toWrite(p.toWrite.begin(), p.toWrite.end()) {}

    // Runs the rows of a list, jobs at a time.
    void runAll(const std::vector<std::size_t>& list, int jobs) {
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t n = next.fetch_add(1); n < list.size() && !stopped;
                 n = next.fetch_add(1))
                runOne(list[n]);
        };
        std::vector<std::thread> workers;
        try {
            for (int n = 1; n < jobs; ++n)
                workers.emplace_back(work);
        } catch (const std::system_error&) {
            // Out of threads: the ones made, and this one, do the work.
        }
        work();
        for (std::thread& t : workers)
            t.join();
    }

    // Runs one row on a thread of its own and returns the address space it
    // took while its state was alive, at the end or at its peak.
    std::uint64_t runMeasured(std::size_t row) {
        const std::uint64_t before = addressSpaceInUse(), peakBefore = addressSpacePeak();
        std::uint64_t took = 0;
        auto measured = [&] {
            runOne(row, [&] {
                const std::uint64_t now = addressSpaceInUse(), peak = addressSpacePeak();
                took = std::max(now > before ? now - before : 0,
                                peak > peakBefore && peak > before ? peak - before : 0);
            });
        };
        try {
            std::thread(measured).join();
        } catch (const std::system_error&) {
            measured(); // no thread to spare: here, the measure without a thread's own
        }
        return took;
    }

    Progress progress;
    std::atomic<bool> anyFailed{false}, anyUnsettled{false}, stopped{false};

  private:
    void runOne(std::size_t n, const std::function<void()>& whileAlive = {}) {
        const SweepRunRow& row = plan.rows[n];
        {
            std::lock_guard<std::mutex> lock(mutex);
            progress.running[n] = Clock::now();
        }
        const Clock::time_point started = Clock::now();
        std::ostringstream log;
        ScenarioResult result;
        std::unique_ptr<ModelState> state;
        Comparison comparison;
        std::string noComparison;
        try {
            state = copyModelState(plan.base);
            result = runRow(*state, n, log);
            if (result.status != ScenarioStatus::failed)
                comparison = compareRow(
                    row, plan.base, row.reference.empty() ? nullptr : referenceState(row.reference),
                    *state, plan.minDifference, noComparison);
        } catch (const std::bad_alloc&) {
            result = failedScenario(plan.base, row.name,
                                    "memoria insufficiente per lo stato dello scenario.");
            comparison = {};
        }
        if (whileAlive)
            whileAlive();
        if (result.status == ScenarioStatus::failed)
            log << "ombrive-batch: " << result.message << '\n';
        IoResult written = IoResult();
        if (toWrite.count(row.name))
            written = plan.folder.write(result, comparison, log.str(), state.get());
        if (row.isReference && result.status != ScenarioStatus::failed) {
            std::lock_guard<std::mutex> lock(mutex);
            references[row.name] = std::move(state);
        }
        std::lock_guard<std::mutex> lock(mutex);
        progress.running.erase(n);
        if (!written) {
            events.writeFailed(written.message());
            stopped = true;
            anyFailed = true;
            return;
        }
        anyFailed = anyFailed || result.status == ScenarioStatus::failed;
        anyUnsettled = anyUnsettled || result.status == ScenarioStatus::notSettled;
        events.rowEnded(result, noComparison);
        ++progress.done;
        progress.finishedSeconds += secondsSince(started);
        progress.report(events, false);
    }

    const ModelState* referenceState(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = references.find(name);
        return found == references.end() ? nullptr : found->second.get();
    }

    const SweepRunPlan& plan;
    const SweepRowRunner& runRow;
    SweepEvents& events;
    std::set<std::string> toWrite;
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<ModelState>> references;
};

} // namespace

Comparison compareRow(const SweepRunRow& row, const ModelState& base, const ModelState* reference,
                      const ModelState& state, double minDifference, std::string& noComparison) {
    if (row.isReference)
        return {};
    if (row.reference.empty())
        return compareStates(base, state, row.name, "base", minDifference);
    if (!reference) {
        noComparison = "nessun confronto: il riferimento \"" + row.reference + "\" è fallito.";
        return {};
    }
    return compareStates(*reference, state, row.name, row.reference, minDifference);
}

JobCount jobsThatFit(int asked, double bytesEach, std::size_t rows) {
    JobCount count;
    const double room = static_cast<double>(availableMemoryBytes()) * 0.9;
    count.bytesLeft = room / 0.9;
    count.fit = room > 0 ? static_cast<int>(std::min(room / bytesEach, 4096.0)) : cores();
    if (count.fit < 1 || asked > count.fit)
        return count;
    const int wanted = asked > 0 ? asked : std::min(cores(), count.fit);
    count.jobs = std::max(1, std::min(wanted, static_cast<int>(std::max<std::size_t>(rows, 1))));
    return count;
}

SweepRunOutcome runSweepRows(const SweepRunPlan& plan, const SweepRowRunner& runRow,
                             SweepEvents& events) {
    Runs runs(plan, runRow, events);
    // The first run alone, on a thread of its own, to measure what one takes
    // when it starts beside the others: its state, its thread's stack, the
    // allocator's room for a new thread, the steps' working memory. (A
    // second run alone would reuse the first one's allocator room, which
    // rows that run at once cannot.)
    std::vector<std::size_t> queue = plan.references;
    queue.insert(queue.end(), plan.scenarios.begin(), plan.scenarios.end());
    runs.progress.total = queue.size();
    shareCores(plan.asked, queue.size());
    double each = plan.guess;
    if (!queue.empty())
        each = std::max(each, static_cast<double>(runs.runMeasured(queue.front())));
    // Then the other reference runs, and the scenarios compared with them.
    const auto measured = static_cast<long>(queue.empty() ? 0 : 1);
    const auto referencesLeft =
        static_cast<long>(plan.references.empty() ? 0 : plan.references.size() - 1);
    const std::vector<std::size_t> references(queue.begin() + measured,
                                              queue.begin() + measured + referencesLeft);
    const std::vector<std::size_t> scenarios(queue.begin() + measured + referencesLeft,
                                             queue.end());
    JobCount count = jobsThatFit(plan.asked, each, references.size() + scenarios.size());
    if (count.jobs == 0) {
        // One has just run, alone: as many as fit, and at least that one.
        const int fit = std::max(1, count.fit);
        if (plan.asked > fit)
            events.jobsLowered(plan.asked, fit, each, count.bytesLeft);
        count.jobs = std::min(
            fit, static_cast<int>(std::max<std::size_t>(references.size() + scenarios.size(), 1)));
    }
    runs.progress.jobs = count.jobs;
    runs.runAll(references, count.jobs);
    runs.runAll(scenarios, count.jobs);
    runs.progress.report(events, true);
    return {runs.anyFailed, runs.anyUnsettled};
}

} // namespace ombrive

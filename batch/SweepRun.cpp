// The sweep as a whole: the reference runs, then the scenarios, as many at a
// time as memory and cores allow, each written to the folder as it ends.
#include "base/NumberText.h"
#include "batch/BatchRunner.h"
#include "batch/Sweep.h"
#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "io/SweepReportHtml.h"
#include "model/ModelOperations.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>

namespace ombrive {

namespace {

using Clock = std::chrono::steady_clock;

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

std::string gib(double bytes) {
    return formatFixed(bytes / (1024.0 * 1024.0 * 1024.0), 2) + " GiB";
}

std::string clockText(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Column totals of a one-layer matrix in double, rows ascending.
std::vector<double> totalsByColumn(const matrix& m) {
    std::vector<double> totals(static_cast<std::size_t>(m.cols()), 0.0);
    for (std::int32_t i = 0; i < m.rows(); ++i)
        for (std::int32_t j = 0; j < m.cols(); ++j)
            totals[static_cast<std::size_t>(j)] += m.element(i, j, 0);
    return totals;
}

// How far the sweep is: the runs finished, how long they took, and when the
// running ones started.
struct Progress {
    std::size_t done = 0, total = 0;
    double finishedSeconds = 0.0;
    std::map<std::size_t, Clock::time_point> running;
    int jobs = 1;
    Clock::time_point start = Clock::now(), shown{};

    void print(std::ostream& err, bool last) {
        const auto now = Clock::now();
        if (!last && now - shown < std::chrono::seconds(1))
            return;
        shown = now;
        err << "ombrive-batch: sweep: " << done << "/" << total << " scenari, "
            << clockText(secondsSince(start)) << " trascorsi";
        if (done > 0 && done < total) {
            const double mean = finishedSeconds / static_cast<double>(done);
            double ran = 0.0;
            for (const auto& [id, since] : running)
                ran += std::min(mean, secondsSince(since));
            err << ", circa " << clockText(secondsLeft(mean, total - done, jobs, ran))
                << " restanti";
        }
        err << '\n' << std::flush;
    }
};

class SweepRun {
  public:
    SweepRun(const SweepOptions& o, const ModelState& b, SweepFolder& f, std::ostream& e)
        : options(o), base(b), folder(f), err(e) {}

    // Runs the rows of a list, jobs at a time; the first alone when measure
    // is set, to learn what one takes in memory.
    void runAll(const std::vector<const PreparedScenario*>& list, int jobs) {
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t n = next.fetch_add(1); n < list.size() && !stopped;
                 n = next.fetch_add(1))
                runOne(*list[n]);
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
    std::uint64_t runMeasured(const PreparedScenario& p) {
        const std::uint64_t before = addressSpaceInUse(), peakBefore = addressSpacePeak();
        std::uint64_t took = 0;
        auto measured = [&] {
            runOne(p, [&] {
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

    const SweepOptions& options;
    const ModelState& base;
    SweepFolder& folder;
    std::ostream& err;
    std::set<std::string> rowsToWrite;
    Progress progress;
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<ModelState>> references;
    std::atomic<bool> anyFailed{false}, anyUnsettled{false}, stopped{false};

  private:
    void runOne(const PreparedScenario& p, const std::function<void()>& whileAlive = {}) {
        const auto id = reinterpret_cast<std::uintptr_t>(&p);
        {
            std::lock_guard<std::mutex> lock(mutex);
            progress.running[id] = Clock::now();
        }
        const Clock::time_point started = Clock::now();
        std::ostringstream log;
        ScenarioResult result;
        std::unique_ptr<ModelState> state;
        Comparison comparison;
        std::string noComparison;
        try {
            state = copyModelState(base);
            result = runScenario(*state, p, log);
            if (result.status != ScenarioStatus::failed && !p.reference.empty()) {
                const ModelState* reference = referenceState(p.reference);
                if (reference)
                    comparison = compareStates(*reference, *state, p.scenario.name, p.reference,
                                               options.minDifference);
                else
                    noComparison =
                        "nessun confronto: il riferimento " + inQuotes(p.reference) + " è fallito.";
            } else if (result.status != ScenarioStatus::failed && !isReference(p)) {
                comparison =
                    compareStates(base, *state, p.scenario.name, "base", options.minDifference);
            }
        } catch (const std::bad_alloc&) {
            result = failedScenario(base, p.scenario.name,
                                    "memoria insufficiente per lo stato dello scenario.");
            comparison = {};
        }
        if (whileAlive)
            whileAlive();
        if (result.status == ScenarioStatus::failed)
            log << "ombrive-batch: " << result.message << '\n';
        IoResult written = IoResult();
        if (rowsToWrite.count(p.scenario.name))
            written = folder.write(result, comparison, log.str(), state.get());
        if (isReference(p) && result.status != ScenarioStatus::failed) {
            std::lock_guard<std::mutex> lock(mutex);
            references[p.scenario.name] = std::move(state);
        }
        std::lock_guard<std::mutex> lock(mutex);
        progress.running.erase(id);
        if (!written) {
            err << "ombrive-batch: sweep: " << written.message() << '\n';
            stopped = true;
            anyFailed = true;
            return;
        }
        const std::string who = "ombrive-batch: scenario " + inQuotes(result.name) + ": ";
        if (result.status == ScenarioStatus::failed) {
            anyFailed = true;
            err << who << result.message << '\n';
        }
        if (result.status == ScenarioStatus::notSettled) {
            anyUnsettled = true;
            err << who << "non si è assestato.\n";
        }
        if (!noComparison.empty())
            err << who << noComparison << '\n';
        ++progress.done;
        progress.finishedSeconds += secondsSince(started);
        progress.print(err, false);
    }

    bool isReference(const PreparedScenario& p) const {
        return referenceNames.count(p.scenario.name);
    }

    const ModelState* referenceState(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = references.find(name);
        return found == references.end() ? nullptr : found->second.get();
    }

  public:
    std::set<std::string> referenceNames;
};

SweepFigures figuresOf(const ModelState& base, const PreparedSweep& sweep) {
    SweepFigures f;
    f.baseFile = base.stateFileName;
    for (std::int32_t j = 0; j < base.E.cols(); ++j)
        f.sectors.push_back(base.ECols.labelOrEmpty(static_cast<std::size_t>(j)));
    for (std::int32_t j = 0; j < base.P.cols(); ++j)
        f.categories.push_back(base.PCols.labelOrEmpty(static_cast<std::size_t>(j)));
    f.baseActivities = totalsByColumn(base.E);
    f.baseResidents = totalsByColumn(base.P);
    for (const PreparedScenario& s : sweep.scenarios)
        f.referenceOf[s.scenario.name] = s.reference;
    return f;
}

// Scenarios at a time: what was asked, or what the cores allow, within what
// memory holds at per bytes each; 0 when not even one fits.
int chooseJobs(int asked, double per, std::size_t count, std::ostream& err, bool refuse) {
    const double room = static_cast<double>(availableMemoryBytes()) * 0.9;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int fit = room > 0 ? static_cast<int>(std::min(room / per, 4096.0)) : cores;
    if (fit < 1 && !refuse)
        return 1; // one has just run: it fits, if only alone
    if (fit < 1) {
        err << "ombrive-batch: sweep: uno scenario richiede " << gib(per)
            << " di memoria, ma ne restano disponibili " << gib(room / 0.9) << ".\n";
        return 0;
    }
    if (asked > fit) {
        err << "ombrive-batch: sweep: " << asked << " scenari alla volta richiedono "
            << gib(per * asked) << " di memoria, ma ne restano disponibili " << gib(room / 0.9)
            << " (ne stanno " << fit << ")";
        if (refuse) {
            err << "; usare --jobs " << fit << ".\n";
            return 0;
        }
        err << ": se ne eseguono " << fit << " alla volta.\n";
    }
    const int wanted = asked > 0 ? std::min(asked, fit) : std::min(cores, fit);
    return std::max(1, std::min(wanted, static_cast<int>(std::max<std::size_t>(count, 1))));
}

// Scenarios that run at once share the cores: each one's operations get
// their share of the model's threads, rather than every one a pool of all
// the cores (whose stacks alone may not fit in the address space left).
void shareCores(int jobs, std::size_t rows) {
    if (rows < 2 || modelThreadCount() < 2)
        return;
    const auto cores = static_cast<std::size_t>(std::max(1u, std::thread::hardware_concurrency()));
    const std::size_t atOnce =
        std::min({cores, rows, jobs > 0 ? static_cast<std::size_t>(jobs) : cores});
    setModelThreadCount(static_cast<int>(std::max<std::size_t>(1, cores / atOnce)));
}

std::filesystem::path inStudyArea(const std::filesystem::path& dir,
                                  const std::filesystem::path& path) {
    return path.empty() || path.is_absolute() ? path : dir / path;
}

} // namespace

int runSweep(const SweepOptions& options, std::ostream& out, std::ostream& err) {
    (void)out;
    auto fail = [&err](const std::string& message) {
        err << "ombrive-batch: sweep: " << message << '\n';
        return stepFailedStatus;
    };
    if (IoResult checked = checkStudyAreaFolder(options.dir); !checked)
        return fail(checked.message());
    const std::filesystem::path file = inStudyArea(options.dir, options.file);
    const std::filesystem::path outDir = inStudyArea(options.dir, options.out);
    const std::filesystem::path reportFile = inStudyArea(options.dir, options.report);
    auto set = readScenarioFile(file);
    if (!set)
        return fail(set.message());
    const ScenarioSet& scenarios = *set;

    std::unique_ptr<ModelState> base;
    try {
        base = std::make_unique<ModelState>(readStudyArea(options.dir));
    } catch (const StudyAreaError& e) {
        return fail(std::string("etichette: ") + e.what());
    } catch (const std::bad_alloc&) {
        return fail("memoria insufficiente per le matrici dell'area di studio.");
    }
    // As LOAD loads it, so that a scenario without edits starts from the bits
    // the desktop program and the batch tool start from.
    if (IoResult loaded = loadStateLikeDesktop(*base, scenarios.base.string()); !loaded)
        return fail("base: " + loaded.message());

    auto prepared = prepareSweep(*base, scenarios, {options.dir, outDir}, options.compareWithBase);
    if (!prepared)
        return fail(prepared.message());
    const PreparedSweep& sweep = *prepared;
    for (const std::string& warning : sweep.warnings)
        err << "ombrive-batch: sweep: attenzione: " << warning << '\n';

    // Before anything is written: a --jobs that cannot fit is refused.
    const double guess = static_cast<double>(scenarioBytes(*base));
    const std::size_t runs = sweep.references.size() + sweep.scenarios.size();
    if (chooseJobs(options.jobs, guess, runs, err, true) == 0)
        return stepFailedStatus;

    SweepFolder folder;
    const SweepFolder::Settings settings{outDir,         file.string(),  options.shard,
                                         options.shards, options.resume, options.saveStates};
    if (IoResult opened = folder.open(settings, *base, sweepRows(sweep)); !opened)
        return fail(opened.message());

    SweepRun run(options, *base, folder, err);
    std::map<std::string, const PreparedScenario*> byName;
    for (const auto* list : {&sweep.references, &sweep.scenarios})
        for (const PreparedScenario& p : *list)
            byName[p.scenario.name] = &p;
    for (const PreparedScenario& r : sweep.references)
        run.referenceNames.insert(r.scenario.name);
    std::vector<const PreparedScenario*> scenarioRuns, first;
    for (const std::string& name : folder.todo()) {
        run.rowsToWrite.insert(name);
        if (!run.referenceNames.count(name))
            scenarioRuns.push_back(byName.at(name));
    }
    for (const std::string& name : folder.referencesNeeded())
        first.push_back(byName.at(name));
    if (first.empty() && !scenarioRuns.empty()) {
        first.push_back(scenarioRuns.front());
        scenarioRuns.erase(scenarioRuns.begin());
    }
    run.progress.total = first.size() + scenarioRuns.size();

    // The first run alone, on a thread of its own, to measure what one takes
    // when it starts beside the others: its state, its thread's stack, the
    // allocator's room for a new thread, the steps' working memory. (A
    // second run alone would reuse the first one's allocator room, which
    // scenarios that run at once cannot.)
    std::vector<const PreparedScenario*> queue = first;
    queue.insert(queue.end(), scenarioRuns.begin(), scenarioRuns.end());
    shareCores(options.jobs, queue.size());
    double per = guess;
    const std::size_t measured = queue.empty() ? 0 : 1;
    if (measured)
        per = std::max(guess, static_cast<double>(run.runMeasured(*queue.front())));
    const std::size_t referencesLeft = first.size() > measured ? first.size() - measured : 0;
    first.assign(queue.begin() + static_cast<long>(measured),
                 queue.begin() + static_cast<long>(measured + referencesLeft));
    scenarioRuns.assign(queue.begin() + static_cast<long>(measured + referencesLeft), queue.end());
    const int jobs = chooseJobs(options.jobs, per, first.size() + scenarioRuns.size(), err, false);
    run.progress.jobs = jobs;
    run.runAll(first, jobs);
    run.runAll(scenarioRuns, jobs);
    run.progress.print(err, true);
    if (!reportFile.empty())
        if (IoResult written =
                writeSweepReport(folder.summaryPath(), folder.differencesPath(), folder.zonesPath(),
                                 figuresOf(*base, sweep), reportFile);
            !written)
            return fail("--report: " + written.message());
    if (run.anyFailed)
        return stepFailedStatus;
    return run.anyUnsettled ? unsettledStatus : 0;
}

} // namespace ombrive

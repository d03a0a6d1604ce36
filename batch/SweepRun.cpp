// "ombrive-batch sweep": the files of the command line, the scenarios
// checked, the session's runs of them printed on stderr, and the report.
#include "batch/SweepRun.h"
#include "base/NumberText.h"
#include "base/Quoting.h"
#include "batch/BatchRun.h"
#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "io/SweepReportHtml.h"
#include "io/ZoneGeometryFile.h"
#include "session/MapSteps.h"
#include "session/PreparedSweep.h"
#include "session/SweepRunner.h"
#include "session/SweepTables.h"

#include <ostream>

namespace ombrive {

namespace {

// Takes a double so that callers can pass a product such as each * asked without integer overflow;
// 1610612736 bytes become 1.5 before formatting.
std::string gib(double bytes) {
    return formatFixed(bytes / (1024.0 * 1024.0 * 1024.0), 2) + " GiB";
}

// Rounds to the nearest second, then splits: 3725.6 becomes 3726 and prints 1:02:06. Hours are not
// wrapped into days, so 90000 seconds print 25:00:00.
std::string clockText(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

// The sweep's events as the batch tool prints them on stderr.
class PrintedEvents : public SweepEvents {
  public:
    // Only a reference is kept, so the stream must outlive this object.
    explicit PrintedEvents(std::ostream& stream) : err(stream) {}

    void rowEnded(const ScenarioResult& result, const std::string& noComparison) override {
        const std::string who = "ombrive-batch: scenario " + inQuotes(result.name) + ": ";
        if (result.status == ScenarioStatus::failed)
            err << who << result.message << '\n';
        if (result.status == ScenarioStatus::notSettled)
            err << who << "non si è assestato.\n";
        // Tested apart from the status, so a failed or unsettled row can print a second line, and
        // an ok row prints one only here.
        if (!noComparison.empty())
            err << who << noComparison << '\n';
    }

    void writeFailed(const std::string& message) override {
        err << "ombrive-batch: sweep: " << message << '\n';
    }

    void progress(const SweepProgress& p, bool) override {
        err << "ombrive-batch: sweep: " << p.done << "/" << p.total << " scenari, "
            << clockText(p.elapsedSeconds) << " trascorsi";
        // The remaining time is optional; without it the line ends after the elapsed time.
        if (p.secondsLeft)
            err << ", circa " << clockText(*p.secondsLeft) << " restanti";
        // Flushed so that progress shows at once even when the stream is buffered.
        err << '\n' << std::flush;
    }

    // The first figure is the memory for all the jobs asked: 8 jobs of 2 GiB each are reported as
    // 16 GiB, against what is left.
    void jobsLowered(int asked, int fit, double each, double left) override {
        err << "ombrive-batch: sweep: " << asked << " scenari alla volta richiedono "
            << gib(each * asked) << " di memoria, ma ne restano disponibili " << gib(left)
            << " (ne stanno " << fit << "): se ne eseguono " << fit << " alla volta.\n";
    }

  private:
    std::ostream& err;
};

// Before anything is written: a --jobs that cannot fit, by the first
// estimate, is refused; false when it is, having said so.
bool jobsCanFit(int asked, double each, std::size_t rows, std::ostream& err) {
    const JobCount count = jobsThatFit(asked, each, rows);
    if (count.jobs > 0)
        return true;
    // With fit below 1 not even one scenario has room, so there is no smaller --jobs to suggest;
    // otherwise the message offers fit itself.
    if (count.fit < 1)
        err << "ombrive-batch: sweep: uno scenario richiede " << gib(each)
            << " di memoria, ma ne restano disponibili " << gib(count.bytesLeft) << ".\n";
    else
        err << "ombrive-batch: sweep: " << asked << " scenari alla volta richiedono "
            << gib(each * asked) << " di memoria, ma ne restano disponibili "
            << gib(count.bytesLeft) << " (ne stanno " << count.fit << "); usare --jobs "
            << count.fit << ".\n";
    return false;
}

// The comparison page, with a map of each scenario's change by zone when
// the study folder has its zones' geometry.
IoResult writeReport(ModelState& base, const PreparedSweep& sweep, const SweepFolder& folder,
                     const SweepOptions& options, const std::filesystem::path& target,
                     std::ostream& err) {
    const std::filesystem::path& dir = options.dir;
    SweepFigures figures = sweepFigures(base, sweep);
    MapSteps maps(base, dir);
    // Starts as a failure with no text and stays so when no geometry is asked for or found; the
    // page is then written without maps and without a warning.
    FileResult<ZoneGeometry> geometry = fileFailure("");
    // An explicit --zones skips the search, so a file that cannot be used is reported below
    // instead of being passed over. An empty dir is searched as the current folder.
    if (!options.zones.empty() ||
        findZoneGeometryFile(dir.empty() ? std::filesystem::path(".") : dir)) {
        geometry = maps.geometry({options.zones, options.zoneField});
        for (const std::string& warning : maps.takeWarnings())
            err << "ombrive-batch: sweep: attenzione: --report: " << warning << '\n';
        if (geometry) {
            // figures points into the local geometry, and moving figures moves only the pointer,
            // so geometry must live until writeSweepReport returns.
            figures.geometry = &*geometry;
            const PlaceLabels places = placeLabels(base);
            figures.zoneLabels = places.zones;
            figures.unitLabels = places.units;
        } else {
            err << "ombrive-batch: sweep: attenzione: --report: nessuna mappa: "
                << geometry.message() << '\n';
        }
    }
    // The page is given the paths of the sweep's three tables, so this has to come after the run.
    // Trouble with the maps only warns; the result returned is that of writing the page.
    return writeSweepReport(folder.summaryPath(), folder.differencesPath(), folder.zonesPath(),
                            std::move(figures), target);
}

std::filesystem::path inStudyArea(const std::filesystem::path& dir,
                                  const std::filesystem::path& path) {
    // An empty path stays empty, which lets runSweep still see that no --report was given. With
    // dir "area", "out" becomes "area/out" and an absolute path is left alone.
    return path.empty() || path.is_absolute() ? path : dir / path;
}

} // namespace

// Works in a fixed order: resolve the paths, read the scenarios, load the base, prepare, check
// memory, open the results folder, run, write the report. Each stage uses what the earlier ones
// produced, and the first that fails ends the sweep with stepFailedStatus.
int runSweep(const SweepOptions& options, std::ostream& out, std::ostream& err) {
    (void)out;
    auto fail = [&err](const std::string& message) {
        err << "ombrive-batch: sweep: " << message << '\n';
        return stepFailedStatus;
    };
    if (IoResult checked = checkStudyAreaFolder(options.dir); !checked)
        return fail(checked.message());
    // Relative paths are taken from the study area, not from the folder the program was started
    // in.
    const std::filesystem::path file = inStudyArea(options.dir, options.file);
    const std::filesystem::path outDir = inStudyArea(options.dir, options.out);
    const std::filesystem::path reportFile = inStudyArea(options.dir, options.report);
    auto set = readScenarioFile(file);
    if (!set)
        return fail(set.message());
    const ScenarioSet& scenarios = *set;

    // Declared outside the try because the base is used until the end of the function, by the runs
    // and by the report.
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

    // The base must already hold its loaded state here, since the scenarios are prepared against
    // it.
    auto prepared = prepareSweep(*base, scenarios, {options.dir, outDir}, options.compareWithBase);
    if (!prepared)
        return fail(prepared.message());
    const PreparedSweep& sweep = *prepared;
    for (const std::string& warning : sweep.warnings)
        err << "ombrive-batch: sweep: attenzione: " << warning << '\n';

    // Before anything is written: a --jobs that cannot fit is refused.
    const double guess = static_cast<double>(scenarioBytes(*base));
    // Reference runs take a turn like the scenarios: 10 scenarios with 2 references count as 12
    // runs.
    const std::size_t runs = sweep.references.size() + sweep.scenarios.size();
    // jobsCanFit has already printed the reason, so this returns the status without going through
    // fail.
    if (!jobsCanFit(options.jobs, guess, runs, err))
        return stepFailedStatus;

    SweepFolder folder;
    const SweepFolder::Settings settings{outDir,         file.string(),  options.shard,
                                         options.shards, options.resume, options.saveStates};
    if (IoResult opened = folder.open(settings, *base, sweepRows(sweep)); !opened)
        return fail(opened.message());

    PrintedEvents events(err);
    const SweepRunOutcome outcome = runPreparedSweep(
        *base, folder, sweep, {options.jobs, guess, options.minDifference}, events);
    // The report is written even when some scenarios failed or did not settle; if writing it
    // fails, that decides the exit status.
    if (!reportFile.empty())
        if (IoResult written = writeReport(*base, sweep, folder, options, reportFile, err);
            !written)
            return fail("--report: " + written.message());
    // A failure outranks an unsettled scenario: with one of each, the status is stepFailedStatus.
    if (outcome.anyFailed)
        return stepFailedStatus;
    return outcome.anyUnsettled ? unsettledStatus : 0;
}

} // namespace ombrive

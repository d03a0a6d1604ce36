// The batch tool's run of its command line: the state built from the study
// folder, the steps checked and run by the session's runner, and what they
// say printed on stdout and stderr.
#include "batch/BatchRun.h"

#include "base/Quoting.h"
#include "io/StudyAreaFiles.h"
#include "session/MapSteps.h"
#include "session/StepRunner.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <ostream>
#include <system_error>

namespace ombrive {

namespace {

// The folder must be one the process may enter, as the desktop program
// started there would.
IoResult checkFolder(const std::filesystem::path& dir) {
    // One return serves two cases: a folder that failed the check, and an empty path, which means
    // the current directory and leaves nothing to enter.
    if (IoResult checked = checkStudyAreaFolder(dir); !checked || dir.empty())
        return checked;
    // For a directory X_OK is the permission to pass through it. The test leaves the working
    // directory unchanged, so the folder has to be handed on to whatever opens files.
    if (access(dir.c_str(), X_OK) != 0) {
        // errno is copied at once, before the string building below can overwrite it.
        const std::error_code error(errno, std::generic_category());
        return fileFailure("impossibile entrare nella cartella " + inQuotes(dir.string()) + " (" +
                           error.message() + ").");
    }
    return IoResult();
}

} // namespace

// Goes through folder check, new-area shortcut, state, history file, step checks and steps, in
// that order. Each failure prints one line on err and ends the run with stepFailedStatus.
int runBatch(const BatchPlan& plan, std::ostream& out, std::ostream& err) {
    auto fail = [&err](const std::string& where, const std::string& message) {
        err << "ombrive-batch: " << where << message << '\n';
        return stepFailedStatus;
    };
    if (IoResult entered = checkFolder(plan.dir); !entered)
        return fail("--dir: ", entered.message());
    // Decided before the state is built, because new-area works from the analyst's files and not
    // from existing labels. It also comes before the warning about absent label files, which would
    // make no sense here.
    if (plan.steps.size() == 1 && plan.steps.front().kind == StepKind::newArea)
        return runNewArea(plan.steps.front(), plan.dir, out, err);
    if (!hasLabelFiles(plan.dir))
        err << "ombrive-batch: attenzione: " << noLabelFilesWarning(plan.dir) << '\n';

    std::unique_ptr<ModelState> state;
    try {
        std::vector<FileError> warnings;
        // Label warnings are printed only once the state is complete; if the reading throws, only
        // the error is reported.
        state = std::make_unique<ModelState>(readStudyArea(plan.dir, &warnings, plan.strictLabels));
        for (const FileError& warning : warnings)
            err << "ombrive-batch: attenzione: " << describe(warning) << '\n';
    } catch (const StudyAreaError& e) {
        return fail("etichette: ", e.what());
    } catch (const std::bad_alloc&) {
        return fail("etichette: ", studyAreaMemoryMessage());
    }

    // The state is declared before the runner, so it is destroyed after it.
    StepRunner runner(*state, out, plan.dir);
    if (!plan.historyFile.empty())
        if (IoResult opened = runner.keepHistoryIn(plan.historyFile); !opened)
            return fail("--history: ", opened.message());
    // Steps are counted from 0 in the vector and from 1 in messages: n = 0 gives "passo 1 (...):
    // ".
    auto where = [&plan](std::size_t n) {
        return "passo " + std::to_string(n + 1) + " (" + plan.steps[n].describe() + "): ";
    };
    // A loop of its own, ahead of the running one: if step 3 is refused, steps 1 and 2 have not
    // run either.
    for (std::size_t n = 0; n < plan.steps.size(); ++n)
        if (IoResult checked = runner.check(plan.steps[n]); !checked)
            return fail(where(n), checked.message());
    for (std::size_t n = 0; n < plan.steps.size(); ++n) {
        IoResult result = runner.run(plan.steps[n]);
        // Flushed before anything goes to err, so that a step's output comes ahead of its warnings
        // when both streams reach the same terminal.
        out.flush();
        // Warnings come before the result is tested, because they may explain the failure reported
        // next.
        for (const std::string& warning : runner.takeWarnings())
            err << "ombrive-batch: attenzione: " << where(n) << warning << '\n';
        if (!result)
            return fail(where(n), result.message());
        if (const std::string notice = runner.takeNotice(); !notice.empty())
            err << "ombrive-batch: " << where(n) << notice << '\n';
        for (const std::string& warning : runner.nonFiniteWarnings(plan.steps[n]))
            err << "ombrive-batch: attenzione: " << where(n) << warning << '\n';
    }
    // Reached only when no step failed, so an unsettled run gives 3 and not 1.
    return runner.unsettled() ? unsettledStatus : 0;
}

int runNewArea(const SessionStep& step, const std::filesystem::path& folder, std::ostream& out,
               std::ostream& err) {
    NewAreaSources sources{step.zonesFile, step.zoneField, step.sectorsFile, step.unitsFile,
                           step.occupationsFile};
    NewAreaSummary summary;
    // A failure still leaves the summary's warnings to print, so the result is tested only after
    // the loop below.
    const IoResult made = newStudyArea(folder, step.file, sources, summary);
    for (const std::string& w : summary.warnings)
        err << "ombrive-batch: attenzione: " << w << '\n';
    if (!made) {
        err << "ombrive-batch: passo 1 (" << step.describe() << "): " << made.message() << '\n';
        return stepFailedStatus;
    }
    out << "new-area: " << step.file << ": " << summary.zones << " zone, " << summary.sectors
        << " settori, " << summary.units << " unità puntuali, " << summary.occupations
        << " categorie di occupati; etichette e " << newAreaStateFile << " scritti"
        << (summary.geometryWritten ? ", geometria in zone.gpkg" : "") << '\n';
    return 0;
}

} // namespace ombrive

/*
 * Runs many scenarios from one base state, several at a time, and adds the results to CSV tables.
 * parseSweepCommandLine fills the options; runSweep then loads the base, has prepareScenarios
 * check every scenario before any runs, and picks the ones still to do. Worker threads draw them
 * from a shared counter in SweepRun, and each scenario gets its own copy of the base, which stays
 * unchanged while they run. The summary table doubles as the record of what is finished, which is
 * what --resume reads.
 */
#include "batch/Sweep.h"

#include "base/NumberText.h"
#include "base/Utf8Text.h"
#include "batch/BatchRunner.h"
#include "io/CsvTable.h"
#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "io/SweepFiles.h"
#include "io/SweepReportHtml.h"
#include "model/BetaBox.h"
#include "model/MatrixCatalogue.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace ombrive {

namespace {

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

std::string field(const std::string& label) {
    return csvField(utf8Label(label));
}

const char* statusName(ScenarioStatus status) {
    switch (status) {
    case ScenarioStatus::ok:
        return "ok";
    case ScenarioStatus::notSettled:
        return "not-settled";
    case ScenarioStatus::failed:
        return "failed";
    }
    return "failed";
}

std::string gib(double bytes) {
    return formatFixed(bytes / (1024.0 * 1024.0 * 1024.0), 2) + " GiB";
}

// Whether word is the global option of the study area, and how many words it takes.
int dirOptionWords(const char* word) {
    // The separate form takes its value from the next word, hence 2; "--dir=x" carries it along,
    // hence 1. Zero means that the word is something else.
    if (std::strcmp(word, "--dir") == 0)
        return 2;
    if (std::strncmp(word, "--dir=", 6) == 0)
        return 1;
    return 0;
}

// Column totals of a one-layer matrix in double, rows ascending.
std::vector<double> columnTotals(const matrix& m) {
    std::vector<double> totals(static_cast<std::size_t>(m.cols()), 0.0);
    for (std::int32_t i = 0; i < m.rows(); ++i)
        for (std::int32_t j = 0; j < m.cols(); ++j)
            totals[static_cast<std::size_t>(j)] += m.element(i, j, 0);
    return totals;
}

double sum(const std::vector<double>& values) {
    double total = 0.0;
    for (const double v : values)
        total += v;
    return total;
}

// Builds the line that belongs under summaryHeader, so order and number of fields must change in
// both together. The status has to be final before the call, because it decides whether figures
// are written at all.
std::string summaryRow(const ModelState& state, const ScenarioResult& result) {
    std::string row =
        field(result.name) + "," + statusName(result.status) + "," + std::to_string(result.presses);
    if (result.status == ScenarioStatus::failed) {
        // A failed scenario leaves its figures empty but keeps the width of the table. With 2
        // sectors and 3 categories the 8 commas add 8 empty fields to the first three, matching
        // the 11 names of the header. Only the column counts of state are used here, so any state
        // of the same shape will do.
        const std::size_t blanks = 3 + static_cast<std::size_t>(state.E.cols() + state.P.cols());
        return row + std::string(blanks, ',') + "\r\n";
    }
    const std::vector<double> e = columnTotals(state.E), p = columnTotals(state.P);
    row +=
        "," + roundTripText(state.beta) + "," + roundTripText(sum(e)) + "," + roundTripText(sum(p));
    for (const double v : e)
        row += "," + roundTripText(v);
    for (const double v : p)
        row += "," + roundTripText(v);
    return row + "\r\n";
}

void addDifferences(std::string& rows, const std::string& scenario, const char* name,
                    const matrix& base, const matrix& now, const LabelArray& rowLabels,
                    const LabelArray& colLabels) {
    // Reads base with the indices of now, so both must have the same shape; that holds because the
    // scenario's state starts as a copy of the base.
    for (std::int32_t i = 0; i < now.rows(); ++i)
        for (std::int32_t j = 0; j < now.cols(); ++j) {
            const float b = base.element(i, j, 0), s = now.element(i, j, 0);
            // Compares bits and not values: a nan left untouched is no difference, although nan !=
            // nan, while 0 turned into -0 is one.
            if (std::memcmp(&b, &s, sizeof b) == 0)
                continue;
            // The difference is taken in double from the two floats, so it does not suffer a
            // second rounding to float.
            rows += field(scenario) + "," + name + "," +
                    field(rowLabels.labelOrEmpty(static_cast<std::size_t>(i))) + "," +
                    field(colLabels.labelOrEmpty(static_cast<std::size_t>(j))) + "," +
                    roundTripText(b) + "," + roundTripText(s) + "," +
                    roundTripText(static_cast<double>(s) - static_cast<double>(b)) + "\r\n";
        }
}

// The words of a scenario's steps read as the batch tool reads its command line.
std::variant<std::vector<BatchStep>, std::string> readSteps(const std::vector<std::string>& words) {
    // The parser expects the program name in front, as main receives it. The other pointers refer
    // to the strings in words, which must stay unchanged until parsing is over.
    std::vector<const char*> argv = {"ombrive-batch"};
    for (const std::string& w : words) {
        // The study area is chosen once for the whole sweep, and runSweep enters its folder for
        // the entire process, so a single scenario cannot have its own.
        if (dirOptionWords(w.c_str()) > 0)
            return std::string("--dir non è ammesso fra i passi di uno scenario.");
        argv.push_back(w.c_str());
    }
    // A scenario may consist of edits alone, so an empty list is answered here and not given to
    // the parser.
    if (words.empty())
        return std::vector<BatchStep>{};
    BatchPlan plan;
    std::ostringstream help, errors;
    const CommandLineOutcome outcome =
        parseCommandLine(static_cast<int>(argv.size()), argv.data(), plan, help, errors);
    // The parser also declines to run when a step asks for help; errors is then empty and the help
    // text serves as the message. Only the first line is kept, without the program's prefix, since
    // the message ends up inside another one that already has it.
    if (!outcome.run) {
        std::string text = errors.str().empty() ? help.str() : errors.str();
        text = text.substr(0, text.find('\n'));
        const std::string prefix = "ombrive-batch: ";
        if (text.rfind(prefix, 0) == 0)
            text = text.substr(prefix.size());
        return "passi non validi: " + text;
    }
    return plan.steps;
}

struct Progress {
    std::mutex mutex;
    std::size_t done = 0, total = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(), shown{};
};

std::string clock(double seconds) {
    // Rounds to whole seconds before splitting, so the parts agree with each other: 3725.4 becomes
    // 3725 and then 1:02:05.
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

// Prints at most about one line a second unless last is set. It changes progress without locking,
// so the workers call it while holding errMutex, and runSweep calls it once more after they have
// been joined.
void report(Progress& progress, std::ostream& err, bool last) {
    const auto now = std::chrono::steady_clock::now();
    if (!last && now - progress.shown < std::chrono::seconds(1))
        return;
    progress.shown = now;
    const double elapsed = std::chrono::duration<double>(now - progress.start).count();
    err << "ombrive-batch: sweep: " << progress.done << "/" << progress.total << " scenari, "
        << clock(elapsed) << " trascorsi";
    // Assumes that the remaining scenarios take as long as the average so far: 4 of 10 done in 60
    // seconds gives 15 each and 90 to go. Nothing is estimated before the first one is done, which
    // would divide by zero.
    if (progress.done > 0 && progress.done < progress.total)
        err << ", circa "
            << clock(elapsed / static_cast<double>(progress.done) *
                     static_cast<double>(progress.total - progress.done))
            << " restanti";
    err << '\n' << std::flush;
}

IoResult makeFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // A folder that already exists is no error, so a sweep can be continued in its old output
    // folder.
    std::filesystem::create_directories(folder, error);
    if (error)
        return fileFailure("impossibile creare la cartella " + inQuotes(folder.string()) + " (" +
                           error.message() + ").");
    return IoResult();
}

} // namespace

bool isSweepCommandLine(int argc, const char* const* argv) {
    // Steps over leading --dir options, so that "--dir X sweep" is recognised as well as "sweep".
    // A --dir without its value moves n past the end, which the test below catches.
    int n = 1;
    while (n < argc && dirOptionWords(argv[n]) > 0)
        n += dirOptionWords(argv[n]);
    return n < argc && std::strcmp(argv[n], "sweep") == 0;
}

// Returns whether to go on and, if not, the exit status: 0 after printing help,
// badCommandLineStatus after an error. The options bound directly to the parser may already have
// been written when it fails, so options is meaningful only if the result says to run.
CommandLineOutcome parseSweepCommandLine(int argc, const char* const* argv, SweepOptions& options,
                                         std::ostream& out, std::ostream& err) {
    CLI::App app("Esegue molti scenari \"what-if\" da uno stesso stato di base.", "ombrive-batch");
    translateLabels(app);
    app.set_help_flag("-h,--help", "Mostra questo aiuto ed esce");
    std::string dir;
    app.add_option("--dir", dir, "La cartella dell'area di studio");
    CLI::App* sweep = app.add_subcommand("sweep", "Esegue gli scenari di FILE");
    sweep->set_help_flag("-h,--help", "Mostra questo aiuto ed esce");
    std::string file, outDir, shard;
    sweep->add_option("FILE", file, "Il file degli scenari (JSON)")->required();
    sweep->add_option("--out", outDir, "La cartella dei risultati")->required();
    sweep
        ->add_option("--jobs", options.jobs,
                     "Scenari alla volta (predefinito: quanti ne "
                     "stanno in memoria e nei processori)")
        ->check(CLI::Range(1, 4096));
    sweep->add_option("--shard", shard, "Esegue la K-esima di M parti (K/M)");
    sweep->add_flag("--resume", options.resume, "Salta gli scenari già nel riepilogo");
    sweep->add_flag("--save-states", options.saveStates,
                    "Scrive anche lo stato di ogni scenario in DIR/states/NOME.OMB");
    std::string report;
    sweep->add_option("--report", report,
                      "Scrive alla fine il confronto degli scenari in una pagina HTML");
    sweep->footer(R"guide(
Ogni scenario parte da una copia nuova dello stato di base: applica le modifiche,
scrive il testo Beta, esegue i passi. Scrive DIR/summary.csv (una riga per scenario:
name, status ok|not-settled|failed, presses, beta, E_total, P_total, poi i totali di E
per settore e di P per categoria), DIR/differences.csv (le celle di E e P diverse dalla
base) e DIR/logs/NOME.txt (ciò che stampano i passi).
Stato di uscita: 0 se ogni scenario è ok, 3 se qualcuno non si è assestato, 1 se uno
scenario fallisce o il sweep non può partire, 2 per una riga di comando non valida.
es.: ombrive-batch --dir examples/sample sweep scenari.json --out risultati --jobs 4)guide");
    app.require_subcommand(1, 1);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // Shows the help of the subcommand once the word sweep has been read, otherwise that of
        // the program.
        out << (sweep->parsed() ? sweep->help() : app.help());
        return {false, 0};
    } catch (const CLI::ParseError& e) {
        err << "ombrive-batch: sweep: " << parseErrorText(e) << '\n';
        return {false, badCommandLineStatus};
    }
    if (!shard.empty()) {
        int k = 0, m = 0;
        char tail = 0;
        // The extra character catches anything after the second number: "2/5" converts two values
        // and is accepted, "2/5x" converts three and is refused, as is "6/5" by the range test.
        if (std::sscanf(shard.c_str(), "%d/%d%c", &k, &m, &tail) != 2 || m < 1 || k < 1 || k > m) {
            err << "ombrive-batch: sweep: --shard vuole K/M con 1 <= K <= M, non "
                << inQuotes(shard) << ".\n";
            return {false, badCommandLineStatus};
        }
        options.shard = k;
        options.shards = m;
    }
    options.dir = dir;
    options.file = file;
    options.out = outDir;
    options.report = report;
    return {true, 0};
}

// Resolves the edits and parses and checks the steps of the whole set before anything runs, so a
// mistake in the last scenario shows at once and not after hours of work. The first problem ends
// it, with edits and steps counted from 1 in the message. The runner here is used only for check,
// so its output stream stays unused.
FileResult<std::vector<PreparedScenario>> prepareScenarios(ModelState& base,
                                                           const ScenarioSet& set) {
    std::vector<PreparedScenario> prepared;
    std::ostringstream ignored;
    BatchRunner checker(base, ignored);
    for (const Scenario& scenario : set.scenarios) {
        const std::string where = "scenario " + inQuotes(scenario.name) + ": ";
        PreparedScenario p{scenario, {}, {}};
        for (std::size_t n = 0; n < scenario.edits.size(); ++n) {
            auto edit = resolveEdit(base, scenario.edits[n]);
            if (!edit)
                return fileFailure(FileErrorKind::badScenario, where + "modifica " +
                                                                   std::to_string(n + 1) + ": " +
                                                                   edit.message());
            p.edits.push_back(*edit);
        }
        auto steps = readSteps(scenario.steps);
        if (auto* message = std::get_if<std::string>(&steps))
            return fileFailure(FileErrorKind::badScenario, where + *message);
        p.steps = std::get<std::vector<BatchStep>>(steps);
        for (std::size_t n = 0; n < p.steps.size(); ++n)
            if (IoResult checked = checker.check(p.steps[n]); !checked)
                return fileFailure(FileErrorKind::badScenario,
                                   where + "passo " + std::to_string(n + 1) + " (" +
                                       p.steps[n].describe() + "): " + checked.message());
        prepared.push_back(std::move(p));
    }
    return prepared;
}

// Expects state to be a fresh copy of base and changes it in place: first the edits, then the beta
// text, then the steps, so the steps see the edited values. A failing step ends the scenario but
// is reported in the result, not thrown.
ScenarioResult runScenario(const ModelState& base, ModelState& state,
                           const PreparedScenario& prepared, std::ostream& log) {
    ScenarioResult result;
    result.name = prepared.scenario.name;
    for (const ResolvedEdit& edit : prepared.edits)
        applyEdit(state, edit);
    if (prepared.scenario.betaText)
        readBackBeta(state, *prepared.scenario.betaText);
    BatchRunner runner(state, log);
    for (std::size_t n = 0; n < prepared.steps.size(); ++n) {
        const BatchStep& step = prepared.steps[n];
        IoResult outcome = IoResult();
        try {
            outcome = runner.run(step);
        } catch (const std::bad_alloc&) {
            outcome = fileFailure("memoria insufficiente.");
        }
        // Read before the outcome is tested, so the presses of a step that failed are counted too.
        const StepTally tally = runner.lastTally();
        result.presses += tally.presses;
        // Moves only from ok to notSettled; the steps that follow still run, and a later failure
        // replaces this status.
        if (tally.unsettled && result.status == ScenarioStatus::ok)
            result.status = ScenarioStatus::notSettled;
        if (!outcome) {
            result.status = ScenarioStatus::failed;
            result.message = "passo " + std::to_string(n + 1) + " (" + step.describe() +
                             "): " + outcome.message();
            break;
        }
    }
    result.summary = summaryRow(state, result);
    // The differences of a failed scenario stay empty, because its state stopped halfway and
    // compares with nothing useful.
    if (result.status != ScenarioStatus::failed) {
        addDifferences(result.differences, result.name, "E", base.E, state.E, state.ERows,
                       state.ECols);
        addDifferences(result.differences, result.name, "P", base.P, state.P, state.PRows,
                       state.PCols);
    }
    return result;
}

std::string summaryHeader(const ModelState& base) {
    std::string header = "name,status,presses,beta,E_total,P_total";
    for (std::int32_t j = 0; j < base.E.cols(); ++j)
        header += "," + field(base.ECols.labelOrEmpty(static_cast<std::size_t>(j)));
    for (std::int32_t j = 0; j < base.P.cols(); ++j)
        header += "," + field(base.PCols.labelOrEmpty(static_cast<std::size_t>(j)));
    return header + "\r\n";
}

std::string differencesHeader() {
    return "scenario,matrix,location,column,base_value,scenario_value,difference\r\n";
}

// The matrices of one state plus 1 MiB for everything else a scenario holds. chooseJobs divides
// the available memory by this figure.
std::uint64_t scenarioBytes(const ModelState& base) {
    return static_cast<std::uint64_t>(matrixBytes(base.layout)) + (1u << 20);
}

// Gives the half-open range of shard k, counted from 1. The end of one shard is computed like the
// start of the next, so they neither overlap nor leave gaps: 10 scenarios in 3 shards are 0 to 3,
// 3 to 6 and 6 to 10. With fewer scenarios than shards some ranges are empty.
std::pair<std::size_t, std::size_t> shardRange(std::size_t count, int shard, int shards) {
    const auto m = static_cast<std::size_t>(shards), k = static_cast<std::size_t>(shard);
    return {(k - 1) * count / m, k * count / m};
}

namespace {

// What the workers share. The references must outlive the threads, which runSweep ensures by
// joining them before it reads the results. errMutex guards err and progress; the flags and the
// counter are atomic because work reads and changes them without the lock.
struct SweepRun {
    const SweepOptions& options;
    const ModelState& base;
    const std::vector<PreparedScenario>& scenarios;
    // Indices into scenarios, not positions in a shard.
    std::vector<std::size_t> todo;
    AppendedTable summary, differences;
    std::ostream& err;
    Progress progress;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> anyFailed{false}, anyUnsettled{false}, stopped{false};
    std::mutex errMutex;

    void runOne(const PreparedScenario& prepared) {
        std::ostringstream log;
        ScenarioResult result;
        // Declared outside the try block because the state is needed again below for
        // --save-states. It stays null when the copy itself ran out of memory.
        std::unique_ptr<ModelState> state;
        try {
            state = copyModelState(base);
            result = runScenario(base, *state, prepared, log);
        } catch (const std::bad_alloc&) {
            result = ScenarioResult{prepared.scenario.name,
                                    ScenarioStatus::failed,
                                    0,
                                    "memoria insufficiente per lo stato dello scenario.",
                                    {},
                                    {}};
            // There may be no state of the scenario at this point. The base can stand in, since
            // the row of a failed scenario takes only the number of columns from it.
            result.summary = summaryRow(base, result);
        }
        if (result.status == ScenarioStatus::failed)
            log << "ombrive-batch: " << result.message << '\n';
        IoResult written = writeLog(prepared.scenario.name, log.str());
        if (written && options.saveStates && state && result.status != ScenarioStatus::failed)
            written = saveStateFile(
                *state, (options.out / "states" / (prepared.scenario.name + ".OMB")).string());
        // The differences go first and the summary row last, because that row marks the scenario
        // as finished. If the run is interrupted in between, --resume sees it as not done, drops
        // its differences and runs it again.
        if (written)
            written = differences.append(result.differences);
        if (written)
            written = summary.append(result.summary);
        std::lock_guard<std::mutex> lock(errMutex);
        if (!written) {
            err << "ombrive-batch: sweep: " << written.message() << '\n';
            // A result that cannot be written ends the sweep: the other workers finish the
            // scenario they are on but take no new one. A scenario that merely fails does not stop
            // the rest.
            stopped = true;
            anyFailed = true;
            return;
        }
        if (result.status == ScenarioStatus::failed) {
            anyFailed = true;
            err << "ombrive-batch: scenario " << inQuotes(result.name) << ": " << result.message
                << '\n';
        }
        if (result.status == ScenarioStatus::notSettled) {
            anyUnsettled = true;
            err << "ombrive-batch: scenario " << inQuotes(result.name) << ": non si è assestato.\n";
        }
        // Failed scenarios count as done as well, otherwise the progress would not reach the
        // total.
        ++progress.done;
        report(progress, err, false);
    }

    IoResult writeLog(const std::string& name, const std::string& text) {
        std::ofstream file(options.out / "logs" / (name + ".txt"), std::ios::binary);
        file << text;
        // Closed before the test so that an error while flushing the last bytes, such as a full
        // disk, is noticed too.
        file.close();
        if (!file)
            return fileFailure("impossibile scrivere il registro dello scenario " + inQuotes(name) +
                               ".");
        return IoResult();
    }

    void work() {
        // fetch_add hands every index to one worker only, so no scenario runs twice. Drawing one
        // at a time keeps the threads busy when some scenarios take much longer than others.
        for (std::size_t n = next.fetch_add(1); n < todo.size() && !stopped; n = next.fetch_add(1))
            runOne(scenarios[todo[n]]);
    }
};

SweepFigures figuresOf(const ModelState& base, const std::filesystem::path& baseFile) {
    SweepFigures f;
    f.baseFile = baseFile.string();
    for (std::int32_t j = 0; j < base.E.cols(); ++j)
        f.sectors.push_back(base.ECols.labelOrEmpty(static_cast<std::size_t>(j)));
    for (std::int32_t j = 0; j < base.P.cols(); ++j)
        f.categories.push_back(base.PCols.labelOrEmpty(static_cast<std::size_t>(j)));
    f.baseActivities = columnTotals(base.E);
    f.baseResidents = columnTotals(base.P);
    return f;
}

// Returns how many scenarios run at once, or 0 after saying on err why none can. An explicit
// --jobs that does not fit is refused and not lowered. With 2 GiB each and 10 GiB available, 9 GiB
// may be used and 4 fit; on 8 cores that means 4 jobs, or 3 if only 3 scenarios are left.
int chooseJobs(const SweepOptions& options, const ModelState& base, std::size_t count,
               std::ostream& err) {
    const double per = static_cast<double>(scenarioBytes(base));
    const double room = static_cast<double>(availableMemoryBytes()) * 0.9;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // No figure for the available memory means no limit from it, and the cores decide. The cap of
    // 4096, the upper end of --jobs, also keeps the conversion to int in range.
    const int fit = room > 0 ? static_cast<int>(std::min(room / per, 4096.0)) : cores;
    if (fit < 1) {
        err << "ombrive-batch: sweep: uno scenario richiede " << gib(per)
            << " di memoria, ma ne restano disponibili " << gib(room / 0.9) << ".\n";
        return 0;
    }
    if (options.jobs > fit) {
        err << "ombrive-batch: sweep: " << options.jobs << " scenari alla volta richiedono "
            << gib(per * options.jobs) << " di memoria, ma ne restano disponibili "
            << gib(room / 0.9) << " (ne stanno " << fit << "); usare --jobs " << fit << ".\n";
        return 0;
    }
    const int wanted = options.jobs > 0 ? options.jobs : std::min(cores, fit);
    // At least one even when nothing is left to do, because 0 tells runSweep that the sweep cannot
    // start.
    return std::max(1, std::min(wanted, static_cast<int>(std::max<std::size_t>(count, 1))));
}

} // namespace

int runSweep(const SweepOptions& options, std::ostream& out, std::ostream& err) {
    (void)out;
    auto fail = [&err](const std::string& message) {
        err << "ombrive-batch: sweep: " << message << '\n';
        return stepFailedStatus;
    };
    std::error_code error;
    if (!options.dir.empty()) {
        // Changes the folder of the whole process, so it comes before any file is opened and
        // before threads exist. Relative names of the scenario file, the output folder and the
        // report are taken from there.
        std::filesystem::current_path(options.dir, error);
        if (error)
            return fail("impossibile entrare nella cartella " + inQuotes(options.dir.string()) +
                        " (" + error.message() + ").");
    }
    auto set = readScenarioFile(options.file);
    if (!set)
        return fail(set.message());
    const ScenarioSet& scenarios = *set;

    std::unique_ptr<ModelState> base;
    try {
        base = std::make_unique<ModelState>(readStudyArea({}));
    } catch (const StudyAreaError& e) {
        return fail(std::string("etichette: ") + e.what());
    } catch (const std::bad_alloc&) {
        return fail("memoria insufficiente per le matrici dell'area di studio.");
    }
    // As LOAD loads it, so that a scenario without edits starts from the bits
    // the desktop program and the batch tool start from.
    if (IoResult loaded = loadStateLikeDesktop(*base, scenarios.base.string()); !loaded)
        return fail("base: " + loaded.message());

    // Done before the output folders are made, so a set with a mistake in it leaves nothing on
    // disk.
    auto prepared = prepareScenarios(*base, scenarios);
    if (!prepared)
        return fail(prepared.message());
    const auto& all = *prepared;

    // The empty name stands for the output folder itself.
    for (const char* sub : {"", "logs", "states"})
        if (IoResult made = makeFolder(options.out / sub); !made)
            return fail(made.message());
    const std::filesystem::path summaryPath = options.out / "summary.csv";
    const std::filesystem::path differencesPath = options.out / "differences.csv";
    // Scenarios with a row in the summary count as finished, whatever their status, so --resume
    // does not repeat failed ones. names must stay alive because done refers to it.
    TableNames names = readTableNames(summaryPath);
    if (!names.result)
        return fail(names.result.message());
    const std::set<std::string>& done = names.names;
    const auto [first, last] = shardRange(all.size(), options.shard, options.shards);
    std::vector<std::size_t> todo;
    // Looks only at the scenarios of this shard, so rows from other shards in the same summary do
    // not count as a clash.
    for (std::size_t n = first; n < last; ++n) {
        const bool finished = done.count(all[n].scenario.name) > 0;
        if (finished && !options.resume)
            return fail(inQuotes(summaryPath.string()) + " ha già lo scenario " +
                        inQuotes(all[n].scenario.name) +
                        ": usare --resume per continuare, o un'altra cartella.");
        if (!finished)
            todo.push_back(n);
    }
    // Removes the differences of scenarios that have no summary row, which would otherwise appear
    // twice once those scenarios run again.
    if (options.resume)
        if (IoResult kept = keepTableRows(differencesPath, done); !kept)
            return fail(kept.message());

    SweepRun run{options, *base, all, std::move(todo), {}, {}, err, {}, {}, {}, {}, {}, {}};
    // Settled before the tables are opened, so a sweep that does not fit in memory adds nothing to
    // them.
    const int jobs = chooseJobs(options, *base, run.todo.size(), err);
    if (jobs == 0)
        return stepFailedStatus;
    if (IoResult opened = run.summary.open(summaryPath, summaryHeader(*base)); !opened)
        return fail(opened.message());
    if (IoResult opened = run.differences.open(differencesPath, differencesHeader()); !opened)
        return fail(opened.message());

    run.progress.total = run.todo.size();
    std::vector<std::thread> workers;
    // Starts one thread fewer than jobs, since the calling thread works through the list as well.
    for (int n = 1; n < jobs; ++n)
        workers.emplace_back([&run] { run.work(); });
    run.work();
    // After the joins no worker writes any more, so the last progress line, the HTML report and
    // the flags see the final results.
    for (std::thread& t : workers)
        t.join();
    report(run.progress, err, true);
    if (!options.report.empty())
        if (IoResult written =
                writeSweepReport(summaryPath, differencesPath,
                                 figuresOf(*base, base->stateFileName), options.report);
            !written)
            return fail("--report: " + written.message());
    // A failure outranks a scenario that did not settle when both occurred.
    if (run.anyFailed)
        return stepFailedStatus;
    return run.anyUnsettled ? 3 : 0;
}

} // namespace ombrive

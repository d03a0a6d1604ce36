/*
 * Lets Python run a scenario sweep whose rows are computed by separate workers. A SweepPlan parses
 * the scenario text and checks its rows against a loaded base; a PythonSweepFolder opened from
 * that plan tells which rows are still to do. runRow then computes one row from its definition
 * text and a base and returns a dict, which write puts into the folder. A reference run has to
 * come before the scenarios compared with it, because its dict carries the model state that their
 * comparison reads. A fault in the text raises, while a run that fails comes back as a dict with a
 * failed status.
 */
#include "python/SweepBindings.h"

#include "io/ScenarioFile.h"
#include "io/TextFileAccess.h"
#include "python/PythonErrors.h"
#include "python/PythonModel.h"
#include "session/PreparedSweep.h"
#include "session/SweepRunner.h"

#include <pybind11/stl.h>

#include <sstream>

namespace ombrive {

namespace py = pybind11;

namespace {

// Relies on raiseValueError not returning: the result is dereferenced right after the check.
ScenarioSet setOrRaise(const std::string& text, const std::string& folder) {
    auto set = parseScenarioSet(text, folder);
    if (!set)
        raiseValueError(set.message());
    // The set is part of the parse result, not a local of its own, so without the move it would be
    // copied.
    return std::move(*set);
}

// A scenario file's text, opened as the batch tool opens it: a pipe or a
// device is refused at once instead of blocking the caller.
py::bytes scenarioFileText(const std::string& path) {
    std::string text;
    if (IoResult read = readWholeFile(path, text); !read)
        raiseFailure(read.error(), read.message(), path);
    // Bytes rather than str: pybind11 decodes a std::string as UTF-8 and raises when that fails,
    // so a file in another encoding could not be returned at all. Decoding is left to the caller.
    return py::bytes(text);
}

// Reads back the status text that runRow put in its dict. A text other than the two names tested
// here counts as failed, an unknown one included.
ScenarioStatus statusOf(const std::string& name) {
    return name == "ok"            ? ScenarioStatus::ok
           : name == "not-settled" ? ScenarioStatus::notSettled
                                   : ScenarioStatus::failed;
}

// Every row of one sweep, checked against its base as the batch tool checks
// them, with what each worker needs to run one of them.
class SweepPlan {
  public:
    // The text is parsed among the initialisers, so a fault in it raises before the model is
    // locked.
    SweepPlan(PythonModel& model, const std::string& text, const std::string& fileFolder,
              const std::string& studyArea, const std::string& out, bool compareWithBase)
        : base(model), set(setOrRaise(text, fileFolder)), folders{studyArea, out} {
        // The check needs the model state, hence the lock; its failure is carried out of the
        // callback as a value and raised afterwards.
        auto prepared = base.locked(
            [&](ModelState& state) { return prepareSweep(state, set, folders, compareWithBase); });
        if (!prepared)
            raiseValueError(prepared.message());
        sweep = std::move(*prepared);
    }

    const PreparedSweep& rows() const { return sweep; }
    const std::vector<std::string>& warnings() const { return sweep.warnings; }

    std::vector<std::string> referenceNames() const {
        std::vector<std::string> names;
        for (const PreparedScenario& r : sweep.references)
            names.push_back(r.scenario.name);
        return names;
    }

    // (name, reference) of every scenario in the file's order; the reference
    // is "base" when the scenarios are compared with the loaded base.
    std::vector<std::pair<std::string, std::string>> scenarios() const {
        std::vector<std::pair<std::string, std::string>> rows;
        // An empty reference is spelled out as "base" because runRow takes an empty reference to
        // mean a reference run. A scenario A without a reference gives (A, base); one compared
        // with R gives (A, R).
        for (const PreparedScenario& s : sweep.scenarios)
            rows.emplace_back(s.scenario.name, s.reference.empty() ? "base" : s.reference);
        return rows;
    }

    // The text a worker runs the row called name from.
    std::string definition(const std::string& name) const {
        // Reference runs are searched first, so a name present in both lists gives the definition
        // of the reference run.
        for (const auto* rows : {&sweep.references, &sweep.scenarios})
            for (const PreparedScenario& p : *rows)
                if (p.scenario.name == name)
                    return p.scenario.definition;
        // Reached for a name in neither list. No return follows, so raiseValueError must throw.
        raiseValueError("nessuna riga \"" + name + "\" nello sweep.");
    }

    std::string summaryHeaderText() const { return summaryHeader(base.fixedParts()); }
    std::uint64_t bytesPerScenario() const { return scenarioBytes(base.fixedParts()); }
    const std::filesystem::path& studyArea() const { return folders.studyArea; }
    const std::filesystem::path& out() const { return folders.out; }

    // Not owned: the keep_alive of the Python constructor holds the model for as long as the plan.
    // Public because PythonSweepFolder locks the same model to open its folder.
    PythonModel& base;

  private:
    ScenarioSet set;
    SweepFolders folders;
    PreparedSweep sweep;
};

// The results folder as the batch tool writes it, for the rows the workers
// send back.
class PythonSweepFolder {
  public:
    PythonSweepFolder(SweepPlan& plan, const std::string& scenarioFile, bool resume) {
        SweepFolder::Settings settings{plan.out(), scenarioFile, 1, 1, resume, false};
        IoResult opened = plan.base.locked([&](ModelState& state) {
            return folder.open(settings, state, sweepRows(plan.rows()));
        });
        if (!opened)
            raiseValueError(opened.message());
    }

    const std::vector<std::string>& todo() const { return folder.todo(); }
    const std::vector<std::string>& referencesNeeded() const { return folder.referencesNeeded(); }

    void write(const py::dict& row) {
        // Every value is cast to a C++ one while the GIL is still held, as reading a Python object
        // requires it. A missing key or a wrong type therefore raises before anything is written.
        // The state a reference run sends along is not read here.
        ScenarioResult result{row["name"].cast<std::string>(),
                              statusOf(row["status"].cast<std::string>()),
                              row["presses"].cast<int>(), row["message"].cast<std::string>(),
                              row["summary"].cast<std::string>()};
        const Comparison comparison{row["differences"].cast<std::string>(),
                                    row["zones"].cast<std::string>()};
        const std::string log = row["log"].cast<std::string>();
        IoResult written = IoResult();
        {
            // Other Python threads can go on during the disk work, which uses just the C++ copies
            // made above. The inner block ends before the result is tested, so the GIL is held
            // again when an error is raised.
            py::gil_scoped_release released;
            written = folder.write(result, comparison, log, nullptr);
        }
        if (!written)
            raiseValueError(written.message());
    }

    std::string summaryPath() const { return folder.summaryPath().string(); }

  private:
    SweepFolder folder;
};

// Runs one row on a fresh copy of base, on a worker. reference: "" for a
// reference run (its state comes back as "state"), "base" to compare with
// the base, else the name of the reference run whose result dict is
// referenceRow.
py::dict runRow(PythonModel& base, const py::object& referenceRow, const std::string& definition,
                const std::string& studyArea, const std::string& out, const std::string& reference,
                double minDifference) {
    // The definition is wrapped into a set of one scenario so that the usual parser reads it:
    // {"name": "A"} becomes {"base": "-", "scenarios": [{"name": "A"}]}. The "-" merely fills the
    // base entry, which is not used below; the state comes from the base argument.
    const ScenarioSet set =
        setOrRaise("{\"base\": \"-\", \"scenarios\": [" + definition + "]}", {});
    const ModelState* referenceState = nullptr;
    // Shares ownership of the reference model, so that referenceState stays valid until the
    // comparison is over.
    std::shared_ptr<PythonModel> referenceModel;
    if (!reference.empty() && reference != "base" && !referenceRow.is_none()) {
        const py::object state = referenceRow.cast<py::dict>()["state"];
        // A reference run that failed has None as its state. referenceState then stays null and is
        // passed on to compareRow like that.
        if (!state.is_none()) {
            referenceModel = state.cast<std::shared_ptr<PythonModel>>();
            referenceState = &referenceModel->fixedParts();
        }
    }
    std::string log, noComparison;
    std::unique_ptr<ModelState> kept;
    Comparison comparison;
    // The callback spans the check, the copy, the run and the comparison, since compareRow reads
    // the base state again after the run.
    const ScenarioResult result = base.locked([&](ModelState& state) {
        auto prepared = prepareScenario(state, set.scenarios.front(), {studyArea, out});
        // A row that fails the check becomes a failed result instead of an exception, so the
        // caller gets a dict it can write like the others. Its log stays empty, as nothing has
        // run.
        if (!prepared)
            return failedScenario(state, set.scenarios.front().name, prepared.message());
        // The run works on this copy, which leaves the base as it was for the comparison below and
        // for the next row.
        std::unique_ptr<ModelState> copy = copyModelState(state);
        std::ostringstream printed;
        ScenarioResult r = runScenario(*copy, *prepared, printed);
        if (r.status == ScenarioStatus::failed)
            printed << "ombrive-batch: " << r.message << '\n';
        // Taken before the early return, so that a failed run still brings back its log, with the
        // cause as its last line.
        log = printed.str();
        // A failed run is neither compared nor kept. One that has not settled goes on and is
        // compared.
        if (r.status == ScenarioStatus::failed)
            return r;
        // Undoes the spelling used by SweepPlan::scenarios. Reference "" gives {name, "", true}, a
        // reference run; "base" gives {name, "", false}; "R" gives {name, "R", false}.
        const SweepRunRow row{r.name, reference == "base" ? std::string() : reference,
                              reference.empty()};
        comparison = compareRow(row, state, referenceState, *copy, minDifference, noComparison);
        // Has to follow compareRow, which still reads the copy: the move leaves it null.
        if (reference.empty())
            kept = std::move(copy);
        return r;
    });
    py::dict row;
    row["name"] = result.name;
    row["status"] = scenarioStatusName(result.status);
    row["presses"] = result.presses;
    // The run's own message comes first; without one, the text compareRow left about a missing
    // comparison takes its place.
    row["message"] = result.message.empty() ? noComparison : result.message;
    row["summary"] = result.summary;
    row["differences"] = comparison.differences;
    row["zones"] = comparison.zones;
    row["log"] = log;
    // Set for a reference run that did not fail, None otherwise. This is the entry that a later
    // call reads from its referenceRow.
    row["state"] =
        kept ? py::cast(std::make_shared<PythonModel>(std::move(kept), base.folder())) : py::none();
    return row;
}

// Parses the whole text, so a fault among the scenarios raises here too, not just one in the base.
std::string scenarioBase(const std::string& text, const std::string& folder) {
    return setOrRaise(text, folder).base.string();
}

} // namespace

void addSweepBindings(py::module_& module) {
    module.def("_scenario_file_text", &scenarioFileText, py::arg("path"),
               "The bytes of the scenario file at path; FileError for what cannot be opened or "
               "is not a regular file.");
    module.def("_scenario_base", &scenarioBase, py::arg("text"), py::arg("folder"),
               "The base state of a scenario set, a relative one taken from folder; ValueError "
               "for a fault of the text, at its place in that text.");
    // keep_alive<1, 2> ties the first constructor argument to the new object: the plan holds a
    // plain reference to the model, which Python could otherwise free while the plan still uses
    // it.
    py::class_<SweepPlan>(module, "_SweepPlan",
                          "Every row of one sweep, checked against its base as ombrive-batch "
                          "sweep checks them; ValueError names the scenario and the edit or step "
                          "at fault.")
        .def(py::init<PythonModel&, const std::string&, const std::string&, const std::string&,
                      const std::string&, bool>(),
             py::arg("base"), py::arg("text"), py::arg("file_folder"), py::arg("study_area"),
             py::arg("out"), py::arg("compare_with_base"), py::keep_alive<1, 2>())
        .def_property_readonly("warnings", &SweepPlan::warnings,
                               "What the check warns about, one text each.")
        .def_property_readonly("references", &SweepPlan::referenceNames,
                               "The names of the reference runs.")
        .def_property_readonly("scenarios", &SweepPlan::scenarios,
                               "(name, reference) of every scenario, in the file's order.")
        .def("definition", &SweepPlan::definition, py::arg("name"),
             "The text a worker runs the row called name from.")
        .def_property_readonly("summary_header", &SweepPlan::summaryHeaderText,
                               "The header line of summary.csv.")
        .def_property_readonly("scenario_bytes", &SweepPlan::bytesPerScenario,
                               "Bytes one scenario needs in memory.");
    // The folder keeps its plan alive, and the plan its base, so one reference to the folder holds
    // the whole chain.
    py::class_<PythonSweepFolder>(module, "_SweepFolder",
                                  "The results folder of a sweep, as ombrive-batch writes it.")
        .def(py::init<SweepPlan&, const std::string&, bool>(), py::arg("plan"),
             py::arg("scenario_file"), py::arg("resume"), py::keep_alive<1, 2>())
        .def_property_readonly("todo", &PythonSweepFolder::todo,
                               "The rows still to write, in the file's order.")
        .def_property_readonly("references_needed", &PythonSweepFolder::referencesNeeded,
                               "The reference runs the rows still to write need.")
        .def("write", &PythonSweepFolder::write, py::arg("row"),
             "Writes one row as a worker sent it back.")
        .def_property_readonly("summary_path", &PythonSweepFolder::summaryPath);
    // The argument names must stay in the order of runRow's parameters. None of them has a
    // default, so a caller without a reference result passes None as reference_row.
    module.def("_run_row", &runRow, py::arg("base"), py::arg("reference_row"),
               py::arg("definition"), py::arg("study_area"), py::arg("out"), py::arg("reference"),
               py::arg("min_difference"),
               "Runs one row of a sweep on a fresh copy of base; a dict with its summary row, "
               "its rows of differences and zones and its log, as ombrive-batch sweep writes "
               "them, and for a reference run its state.");
}

} // namespace ombrive

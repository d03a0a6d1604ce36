#include "python/SweepBindings.h"

#include "batch/Sweep.h"
#include "io/ScenarioFile.h"
#include "io/TextFileAccess.h"
#include "python/PythonErrors.h"
#include "python/PythonModel.h"

#include <pybind11/stl.h>

#include <sstream>

namespace ombrive {

namespace py = pybind11;

namespace {

std::vector<PreparedScenario> preparedOrRaise(PythonModel& base, const std::string& setJson) {
    auto set = parseScenarioSet(setJson, {});
    if (!set)
        raiseValueError(set.message());
    auto prepared =
        base.locked([&set](ModelState& state) { return prepareScenarios(state, *set); });
    if (!prepared)
        raiseValueError(prepared.message());
    return std::move(*prepared);
}

void checkScenarios(PythonModel& base, const std::string& setJson) {
    preparedOrRaise(base, setJson);
}

// A scenario file's text, opened as the batch tool opens it: a pipe or a
// device is refused at once instead of blocking the caller.
py::bytes scenarioFileText(const std::string& path) {
    std::string text;
    if (IoResult read = readWholeFile(path, text); !read)
        raiseFailure(read.error(), read.message(), path);
    return py::bytes(text);
}

const char* statusText(ScenarioStatus status) {
    return status == ScenarioStatus::ok           ? "ok"
           : status == ScenarioStatus::notSettled ? "not-settled"
                                                  : "failed";
}

py::dict runOneScenario(PythonModel& base, const std::string& setJson) {
    const std::vector<PreparedScenario> prepared = preparedOrRaise(base, setJson);
    if (prepared.size() != 1)
        raiseValueError("serve esattamente uno scenario.");
    std::string log;
    const ScenarioResult result = base.locked([&](ModelState& state) {
        std::unique_ptr<ModelState> copy = copyModelState(state);
        std::ostringstream out;
        ScenarioResult r = runScenario(state, *copy, prepared.front(), out);
        log = out.str();
        return r;
    });
    py::dict row;
    row["name"] = result.name;
    row["status"] = statusText(result.status);
    row["presses"] = result.presses;
    row["message"] = result.message;
    row["summary"] = result.summary;
    row["differences"] = result.differences;
    row["log"] = log;
    return row;
}

} // namespace

void addSweepBindings(py::module_& module) {
    module.def("_check_scenarios", &checkScenarios, py::arg("base"), py::arg("set_json"),
               "Checks every scenario of a scenario set against base; ValueError names the "
               "scenario and the edit or step at fault.");
    module.def("_run_scenario", &runOneScenario, py::arg("base"), py::arg("set_json"),
               "Runs the one scenario of set_json on a fresh copy of base; a dict with its "
               "summary row and its rows of differences, as ombrive-batch sweep writes them.");
    module.def("_scenario_file_text", &scenarioFileText, py::arg("path"),
               "The bytes of the scenario file at path; FileError for what cannot be opened or "
               "is not a regular file.");
    module.def(
        "_summary_header", [](PythonModel& base) { return summaryHeader(base.fixedParts()); },
        py::arg("base"), "The header line of summary.csv for base's study area.");
    module.def(
        "_scenario_bytes", [](PythonModel& base) { return scenarioBytes(base.fixedParts()); },
        py::arg("base"), "Bytes one scenario of base's study area needs in memory.");
}

} // namespace ombrive

// How well the model fits: the report's figures and files.
#include "python/BindingHelpers.h"
#include "python/MapBindings.h"
#include "python/PythonErrors.h"
#include "python/PythonModel.h"

#include "base/Utf8Text.h"
#include "io/FitReportFiles.h"
#include "io/MatrixFiles.h"
#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "model/BetaBox.h"
#include "model/FitDiagnostics.h"
#include "model/MatrixCatalogue.h"
#include "model/ModelOperations.h"
#include "model/ModelRuns.h"
#include "session/RunTexts.h"
#include "session/StudySession.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <variant>
#include <vector>

namespace ombrive {

namespace py = pybind11;

namespace {

// The figures of the report at the current state, against the state's own E,
// P and Fij or those of the state file observed.
FitDiagnostics fitFigures(PythonModel& model,
                          const std::optional<std::filesystem::path>& observed) {
    // None becomes an empty name, which selects the state's own E, P and Fij. The conversion is
    // done before the lock, so the work below handles plain C++ strings only.
    const std::string file = observed ? observed->string() : std::string();
    // A failure comes out of the lock as a value and is raised below, because raising needs the
    // GIL that locked has released.
    FileResult<FitDiagnostics> figures = model.locked(
        [&](ModelState& s) { return StudySession(s, model.history()).fitFigures(file); });
    if (!figures)
        raiseFailure(figures.error(), figures.message(), file);
    return std::move(*figures);
}

ReportSource sourceOf(PythonModel& model, const std::optional<std::filesystem::path>& observed,
                      const std::string& costUnit = {}) {
    // The members are filled by position, with the third left empty, so a change to the order of
    // ReportSource must be followed here. Only the state file name needs the lock.
    return {model.locked([](ModelState& s) { return s.stateFileName; }),
            observed ? observed->string() : std::string(),
            {},
            costUnit};
}

// The JSON of the report as the package's Figures: a dict that a notebook
// shows as a table.
py::object figuresObject(const FitDiagnostics& figures, const ReportSource& source) {
    // The figures pass through the JSON text, so keys and nesting come from fitReportJson alone
    // and there is no second mapping to keep in step. Needs the GIL, hence it runs after the
    // figures are computed.
    return py::module_::import("ombrive._figures")
        .attr("Figures")(py::module_::import("json").attr("loads")(fitReportJson(figures, source)));
}

py::object diagnosticsOf(PythonModel& model, const std::optional<std::filesystem::path>& observed) {
    const FitDiagnostics figures = fitFigures(model, observed);
    return figuresObject(figures, sourceOf(model, observed));
}

// Computes the figures once and uses that one set for the warning, the maps, the files and the
// returned object, so they agree with each other. The order is: figures, warning, maps, files.
py::object writeReport(PythonModel& model, const std::filesystem::path& html,
                       const std::optional<std::filesystem::path>& json,
                       const std::optional<std::filesystem::path>& observed,
                       const std::optional<std::string>& costUnitGiven) {
    const FitDiagnostics figures = fitFigures(model, observed);
    // Without a cost unit this is the same empty text that diagnosticsOf gets from the default of
    // sourceOf.
    const std::string costUnit = costUnitGiven.value_or("");
    const ReportSource source = sourceOf(model, observed, costUnit);
    // Given before anything is written: if warnings are errors this throws, and neither file is
    // touched.
    if (const std::string lost = reportLostTotalsText(figures); !lost.empty())
        warnLostDigits(lost);
    const std::string htmlFile = html.string();
    const std::string observedFile = observed ? observed->string() : std::string();
    // An empty name stands for no JSON file.
    const std::string jsonFile = json ? json->string() : std::string();
    // Built before the lock is taken. Work inside locked may not touch Python objects, and
    // std::mutex cannot be taken twice by one thread, so a call that is handed the whole
    // PythonModel does not belong in there.
    std::string maps = reportMapSection(model, figures);
    const IoResult written = model.locked([&](ModelState& s) {
        StudySession session(s, model.history());
        // The session is new for this call, so maps and cost unit have to be set before
        // writeReport. The maps are moved in and must not be used afterwards.
        session.setReportMaps(std::move(maps));
        session.setReportCostUnit(costUnit);
        return session.writeReport(figures, observedFile, htmlFile, jsonFile);
    });
    // The error's own path wins, so a failure that names the JSON file is reported for that file;
    // without one the HTML path is given.
    if (!written)
        raiseFailure(written.error(), written.message(),
                     written.error().path.empty() ? htmlFile : written.error().path);
    return figuresObject(figures, source);
}

} // namespace

void declareReports(ModelClass& model) {
    // The optional argument takes None through pybind11/stl.h, and a str or a pathlib path through
    // stl/filesystem.h.
    model.def("diagnostics", &diagnosticsOf, py::arg("observed") = py::none(), R"doc(
How well the model fits, as a dict with the keys of ``ombrive-batch report
--json``: "beta", "cTot", "cTotCal" (the button's float totals),
"cTot_accurate", "cTotCal_accurate" (the same in double, which the figures
use), "flows" (observed Fij against Calib. Beta's modelled flows at the
current beta: totals, mean costs, "srmse", "r2" = 1 - SSres/SStot,
"r2_correlation", "common_part", "sorensen", "cost_bands",
"largest_residuals"), "commuting" (the same against Pij (r) summed over the
categories), "zones", "unread_coefficients", "activities" and "residents"
(observed E and P against one run of Calib. W's steps, per sector and
occupation), "history" (``m.history()``) and "observed". Each figure is
defined in docs/calibration.md. An ``ombrive.Figures``, which a notebook shows as a table of the figures
with their definitions. ``observed`` names a state file of the same
area whose E, P and Fij are the observed data instead of the model's own.
Nothing a state file holds changes, nor Esim or Psim; Pij and Pij (r) are left
as that run makes them. Costs about one Simula and one Calib. Beta.
)doc");
    // The names are matched to the parameters of writeReport by position, after the model itself.
    // Their order here must stay that of the function, or json and observed, which have the same
    // type, would change places without a compile error.
    model.def("report", &writeReport, py::arg("path"), py::arg("json") = py::none(),
              py::arg("observed") = py::none(), py::arg("cost_unit") = py::none(), R"doc(
Writes the calibration report: one self-contained HTML page at ``path`` and,
with ``json``, the same figures as JSON, as ``ombrive-batch report``
(``cost_unit`` as its ``--cost-unit``). Each file is complete or not written.
Returns the figures as ``diagnostics()`` does. A LostDigitsWarning says when
the button's float totals differ from the double ones.
)doc");
}

} // namespace ombrive

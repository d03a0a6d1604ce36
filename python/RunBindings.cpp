// Beta, the presses, the runs until settled and the fit of beta, with the GIL released.
#include "python/BindingHelpers.h"
#include "python/PythonErrors.h"
#include "python/PythonModel.h"

#include "base/TypedNumber.h"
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
#include "session/NonFiniteCheck.h"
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

// Zero passes; only a negative count is refused.
void checkPresses(int presses) {
    if (presses < 0)
        raiseValueError(
            "il numero di pressioni non può essere negativo: " + std::to_string(presses) + ".");
}

// NaN marks a missing figure and becomes None. An infinity is passed on as a Python float.
py::object figureOrNone(double value) {
    return std::isnan(value) ? py::none() : py::object(py::float_(value));
}

// An empty optional and a NaN both give None. The float is widened to double without rounding, so
// a stored 0.1 shows in Python as 0.10000000149011612.
py::object optionalFigure(const std::optional<float>& value) {
    return value ? figureOrNone(*value) : py::none();
}

// Keeps the figures as the texts of the boxes, so that trailing zeros such as those in
// "381140.250" survive.
py::dict boxTexts(const std::string& beta, const std::string& cTot, const std::string& cTotCal) {
    py::dict texts;
    texts["beta"] = beta;
    texts["cTot"] = cTot;
    texts["cTotCal"] = cTotCal;
    return texts;
}

// One press as a history row of the JSON report.
py::dict pressRow(const PressRecord& r) {
    // The keys are what scripts read from m.history(), so renaming one breaks them. The total
    // figures are optional because not every kind of press has them.
    py::dict row;
    row["step"] = pressStepName(r.kind);
    row["press"] = r.press;
    row["beta"] = figureOrNone(r.beta);
    row["cTot"] = optionalFigure(r.cTot);
    row["cTotCal"] = optionalFigure(r.cTotCal);
    row["change"] = figureOrNone(r.change);
    return row;
}

// Scripts compare these words, so they are part of the package's interface. The switch has no
// default, which lets a compiler that checks switches point out a new RunStop without a name; such
// a value would give "?".
const char* stopName(RunStop stop) {
    switch (stop) {
    case RunStop::done:
        return "done";
    case RunStop::settled:
        return "settled";
    case RunStop::fixedPoint:
        return "fixed_point";
    case RunStop::cycle:
        return "cycle";
    case RunStop::maxReached:
        return "max_reached";
    case RunStop::cancelled:
        return "cancelled";
    case RunStop::unreachable:
        return "unreachable";
    case RunStop::halted:
        return "halted";
    }
    return "?";
}

py::list unreachableColumns(const RunOutcome& o) {
    py::list columns;
    for (const UnreachableColumn& c : o.unreachable) {
        py::dict column;
        // pybind11 decodes a std::string as UTF-8 and throws on other bytes, so the label is
        // converted first.
        column["name"] = utf8Label(c.name);
        column["column"] = c.column;
        column["resident"] = c.resident;
        column["factor"] = figureOrNone(c.factor);
        column["reached"] = figureOrNone(c.reached);
        columns.append(column);
    }
    return columns;
}

// The same for a fit; the type of the argument selects the overload.
const char* stopName(FitStop stop) {
    switch (stop) {
    case FitStop::found:
        return "found";
    case FitStop::closest:
        return "closest";
    case FitStop::maxReached:
        return "max_reached";
    case FitStop::noFlows:
        return "no_flows";
    case FitStop::noRoot:
        return "no_root";
    case FitStop::cancelled:
        return "cancelled";
    }
    return "?";
}

// Turns the three arguments into one of two modes, which outcomeOf later tells apart by whether a
// tolerance is set. simulate(5) gives no tolerance and 5 presses; simulate(until=0.001, max=20)
// gives the tolerance 0.001 and at most 20 presses. With until, n is still checked but otherwise
// ignored.
RunLimits runLimits(int presses, const std::optional<double>& until, int maxPresses) {
    checkPresses(presses);
    // max has no meaning without until and is not looked at.
    if (!until)
        return RunLimits{std::nullopt, presses};
    // Written as !(x > 0.0) so that NaN is refused too, since a comparison with NaN is false.
    // Infinity passes that test and is caught by isfinite.
    if (!(*until > 0.0) || !std::isfinite(*until))
        raiseValueError("until deve essere un numero positivo, non " + shortestText(*until) + ".");
    if (maxPresses < 1)
        raiseValueError("max deve essere almeno 1, non " + std::to_string(maxPresses) + ".");
    return RunLimits{until, maxPresses};
}

// Runs the presses under the lock; every press goes into the model's history
// and, with the GIL taken for a moment, Ctrl-C cancels the run between
// presses (and raises KeyboardInterrupt afterwards).
template <typename Run> auto runWithHistory(PythonModel& model, Run run) {
    // Set by the observer and read once locked has returned. The KeyboardInterrupt itself stays
    // pending in the Python thread state meanwhile.
    bool interrupted = false;
    auto result = model.locked([&](ModelState& s) {
        StudySession session(s, model.history());
        // Called while the model is locked and the GIL released. Threads waiting for this model
        // gave up the GIL before they queued for the lock, so they do not block the acquire here.
        const PressObserver observer = [&](const PressRecord&) {
            py::gil_scoped_acquire python;
            // Runs the pending Python signal handlers; nonzero means that one of them raised.
            // Python runs handlers only in its main thread, so a run started from another thread
            // is not stopped this way.
            if (PyErr_CheckSignals() != 0) {
                interrupted = true;
                return PressAnswer::cancel;
            }
            return PressAnswer::goOn;
        };
        return run(session, observer);
    });
    // Throws the exception the handler left, now that the GIL is back. The result of the run is
    // dropped, and the callers' later warnings are skipped with it.
    if (interrupted)
        throw py::error_already_set();
    return result;
}

// Builds what the Python call returns: None for a fixed number of presses, a dict for a run with
// until. It also gives the warning about a run that did not settle, so it needs the GIL and comes
// last in the callers.
py::object outcomeOf(const RunOutcome& o, const RunLimits& limits) {
    if (!limits.tolerance) {
        // A fixed number of presses has no aim to miss, so only a halted run is worth a warning.
        // The 0.0 fills the place of the tolerance, which does not exist in this mode.
        if (o.stop == RunStop::halted)
            warnNotSettled(runNotSettledWarning(o, 0.0, limits.maxPresses));
        return py::none();
    }
    py::dict run;
    run["stop"] = stopName(o.stop);
    run["presses"] = o.presses;
    run["change"] = figureOrNone(o.lastChange);
    run["settled"] = !o.unsettled();
    // The length is given only for the two stops that come from a repeated state; other runs lack
    // the key, so scripts must test for it.
    if (o.stop == RunStop::cycle || o.stop == RunStop::fixedPoint)
        run["cycle_length"] = o.cycleLength;
    if (!o.unreachable.empty())
        run["unreachable"] = unreachableColumns(o);
    if (o.unsettled()) {
        const std::string reason = runNotSettledWarning(o, *limits.tolerance, limits.maxPresses);
        // Put into the dict as well as into the warning, so the reason can be read even where
        // warnings are filtered out. If warnings are errors the next call throws and the dict is
        // not returned, while the model keeps its presses.
        run["reason"] = reason;
        warnNotSettled(reason);
    }
    return run;
}

// The batch tool's warnings after a step of this kind: the results it may
// have changed that hold nan or an infinity.
void warnAboutNonFinite(PythonModel& model, StepEffect::Kind kind) {
    StepEffect step;
    step.kind = kind;
    // The texts are collected under the lock and given after it, because warnNonFinite needs the
    // GIL.
    const std::vector<std::string> warnings = model.locked(
        [&](ModelState& s) { return StudySession(s, model.history()).nonFiniteWarnings(step); });
    // If warnings are errors, the first one throws and the others are not given.
    for (const std::string& w : warnings)
        warnNonFinite(w);
}

// The batch tool's warning for the first press since history entry first
// whose figures are nan or infinite.
void warnAboutFigures(PythonModel& model, std::size_t first) {
    // The return type is spelled out because the two returns, a text and std::nullopt, would not
    // deduce to one type.
    const std::optional<std::string> warning =
        model.locked([&](ModelState&) -> std::optional<std::string> {
            const std::vector<PressRecord>& h = model.history();
            // Starts at the first press of this call, so older entries do not warn again; if no
            // press was made the loop is empty. It returns at the first hit, so a long run that
            // went to nan gives one warning and not one for each press.
            for (std::size_t k = first; k < h.size(); ++k)
                if (nonFiniteFigures(h[k]))
                    return nonFiniteFiguresWarning(h[k]);
            return std::nullopt;
        });
    if (warning)
        warnNonFinite(*warning);
}

// The order matters. The arguments are checked first, so a bad one leaves the model as it was; the
// warning on coefficients comes next, so that with warnings as errors no press is made. The
// results are checked for nan only after the run, and outcomeOf comes last because it may throw
// for its own warning.
py::object simulateRun(PythonModel& model, int n, const std::optional<double>& until, int max) {
    const RunLimits limits = runLimits(n, until, max);
    warnAboutCoefficients(model);
    const RunOutcome o = runWithHistory(model, [&](StudySession& s, const PressObserver& observer) {
        return s.run(PressKind::simulate, limits, observer);
    });
    warnAboutNonFinite(model, StepEffect::simulate);
    return outcomeOf(o, limits);
}

// Takes the same path as simulateRun. PressKind says what is pressed and StepEffect which results
// are checked afterwards, so the two have to be changed together.
py::object calibrateWRun(PythonModel& model, int n, const std::optional<double>& until, int max) {
    const RunLimits limits = runLimits(n, until, max);
    warnAboutCoefficients(model);
    const RunOutcome o = runWithHistory(model, [&](StudySession& s, const PressObserver& observer) {
        return s.run(PressKind::calibrateW, limits, observer);
    });
    warnAboutNonFinite(model, StepEffect::calibrateW);
    return outcomeOf(o, limits);
}

// Returns a list of box texts for a fixed number of presses and a dict for a run with until.
// Unlike the other two runs it reads the history entries it has made, both for the texts and for
// the warnings.
py::object calibrateBetaRun(PythonModel& model, int n, const std::optional<double>& until,
                            int max) {
    const RunLimits limits = runLimits(n, until, max);
    // The length of the history before the run is the index of its first press. With 3 earlier
    // entries and 2 new presses first is 3, and the loop below handles entries 3 and 4.
    const std::size_t first = model.locked([&](ModelState&) { return model.history().size(); });
    const RunOutcome o = runWithHistory(model, [&](StudySession& s, const PressObserver& observer) {
        return s.run(PressKind::calibrateBeta, limits, observer);
    });
    warnAboutFigures(model, first);
    warnAboutNonFinite(model, StepEffect::calibrateBeta);
    py::list shown;
    std::string lost;
    // Reads the history in place, which needs the lock, and builds Python objects, which needs the
    // GIL; so the GIL is taken back inside the lock. It is released again before the lock is, as
    // the inner object is destroyed first.
    model.locked([&](ModelState&) {
        const std::vector<PressRecord>& h = model.history();
        py::gil_scoped_acquire python;
        for (std::size_t k = first; k < h.size(); ++k) {
            shown.append(boxTexts(h[k].betaText, h[k].cTotText, h[k].cTotCalText));
            // Keeps the text of the first press that lost digits, so the whole run gives one
            // warning.
            if (lost.empty())
                lost = lostTotalsText(h[k]);
        }
    });
    // Waits until the lock is released, since a warning can run Python code, and that code may use
    // this same model.
    if (!lost.empty())
        warnLostDigits(lost);
    // None marks the mode without a tolerance, where the list is the whole answer. Otherwise run
    // is the dict, and the list is added to it.
    py::object run = outcomeOf(o, limits);
    if (run.is_none())
        return shown;
    run["shown"] = shown;
    return run;
}

// Differs from the press runs in that a failed fit is an exception and not a result. The checks
// come first, so a bad tol or max leaves state and history alone.
py::dict fitBetaRun(PythonModel& model, double tolerance, int maxEvaluations) {
    if (!(tolerance > 0.0) || !std::isfinite(tolerance))
        raiseValueError("tol deve essere un numero positivo, non " + shortestText(tolerance) + ".");
    if (maxEvaluations < 1)
        raiseValueError("max deve essere almeno 1, non " + std::to_string(maxEvaluations) + ".");
    const std::size_t first = model.locked([&](ModelState&) { return model.history().size(); });
    const BetaFit fit = runWithHistory(model, [&](StudySession& s, const PressObserver& observer) {
        return s.fitBeta(FitLimits{tolerance, maxEvaluations}, observer);
    });
    warnAboutFigures(model, first);
    warnAboutNonFinite(model, StepEffect::fitBeta);
    // A fit that set no beta has no figures to return, so it ends here with FitError. A fit
    // stopped by Ctrl-C does not get this far, because runWithHistory has thrown already.
    if (!fit.changedState())
        raiseFitError(fitFailureText(fit));
    py::dict result;
    result["stop"] = stopName(fit.stop);
    result["evaluations"] = fit.evaluations;
    result["beta"] = figureOrNone(fit.beta);
    result["cTot"] = figureOrNone(fit.cTot);
    result["cTotCal"] = figureOrNone(fit.cTotCal);
    result["r"] = figureOrNone(fit.r);
    result["cTot_accurate"] = figureOrNone(fit.cTotAccurate);
    result["cTotCal_accurate"] = figureOrNone(fit.cTotCalAccurate);
    // The rounded texts of the boxes stand beside the unrounded numbers above, so a script can
    // compare with the program's display.
    result["shown"] = boxTexts(fit.betaText, fit.cTotText, fit.cTotCalText);
    if (const std::string lost = fitLostTotalsText(fit, pythonFitName); !lost.empty())
        warnLostDigits(lost);
    // Only running out of evaluations warns; "closest" is returned without a warning, so a script
    // that needs the tolerance met should look at "stop".
    if (fit.stop == FitStop::maxReached)
        warnNotSettled(fitNotSettledWarning(fit, tolerance, maxEvaluations));
    return result;
}

py::list historyRows(PythonModel& model) {
    // Copies the history under the lock and makes the rows from the copy. A run on another thread
    // may add entries meanwhile, which could move the vector's storage during the loop.
    const std::vector<PressRecord> h = model.locked([&](ModelState&) { return model.history(); });
    py::list rows;
    for (const PressRecord& r : h)
        rows.append(pressRow(r));
    return rows;
}

// Hands over text and not the double, so the value takes the same way through readBackBeta as text
// typed with set_beta_text. For 0.1 the text is "0.1".
void setBeta(PythonModel& model, double value) {
    if (!std::isfinite(value))
        raiseValueError("beta deve essere un numero finito, non " + shortestText(value) + ".");
    const std::string text = shortestText(value);
    model.locked([&](ModelState& s) { readBackBeta(s, text); });
}

} // namespace

void declareRuns(ModelClass& model) {
    // Reading beta takes the lock too, so it waits for a run on another thread to end.
    model.def_property(
        "beta", [](PythonModel& m) { return m.locked([](ModelState& s) { return s.beta; }); },
        &setBeta, R"doc(
The distance-decay parameter, a 32-bit float.

Setting it behaves as typing the value's shortest text into the Beta box:
``m.beta = 0.1`` stores the float nearest to 0.1. A value that is not finite
raises ValueError (the box would read it as 0).
)doc");
    model.def(
        "set_beta_text",
        [](PythonModel& m, const std::string& text) {
            // The text is parsed before the lock is taken; if it is no number the raise leaves the
            // state untouched.
            const auto number = typedNumberText(text);
            if (!number)
                raiseValueError(notANumberMessage(text));
            m.locked([&](ModelState& s) { readBackBeta(s, *number); });
            // Has to follow the locked call and not move into it: it locks the model itself, and
            // std::mutex cannot be taken twice by one thread.
            warnAboutNonFinite(m, StepEffect::beta);
        },
        py::arg("text"), R"doc(
Types ``text`` into the Beta box: one number, with ',' or '.' for its
decimals ("2,5" gives 2.5, "0,12" gives 0.12, "1e-3" gives 0.001), rounded to
a float. Any other text ("abc", "2,5x", "") raises ValueError and beta keeps
its value.
)doc");

    // until and max are keyword only, so simulate(5, 0.01) is a TypeError and the 0.01 cannot be
    // taken for a tolerance by accident.
    model.def("simulate", &simulateRun, py::arg("n") = 1, py::kw_only(),
              py::arg("until") = py::none(), py::arg("max") = 100, R"doc(
Presses "Simula": each press computes Pij, the activities and the residents,
and replaces E and P by the simulated values.

``m.simulate(n)`` presses n times and returns None. ``m.simulate(until=TOL,
max=N)`` presses until the change of a press (the largest |new - old| /
max(|old|, 1) over E and P) is at most TOL, or N times (default 100), as
``ombrive-batch simulate --until TOL --max N``, and returns the run:
``{"stop": "settled" or "max_reached", "presses": k, "change": c, "settled":
bool}``. A run that did not settle also gives a NotSettledWarning.

Either way the state is bit for bit that of pressing the button as many
times. Runs without the GIL on the model's threads; Ctrl-C stops the run
between presses (KeyboardInterrupt). Every press goes into ``m.history()``.
)doc");
    model.def("calibrate_w", &calibrateWRun, py::arg("n") = 1, py::kw_only(),
              py::arg("until") = py::none(), py::arg("max") = 100, R"doc(
Presses "Calib. W": each press runs the model on the observed E and P and
multiplies every weight by observed over simulated. ``n`` and ``until``/``max``
as for ``simulate``; the change of a press is the largest |new - old| / |old|
over the weights that were not 0.0 before it.
)doc");
    model.def("calibrate_beta", &calibrateBetaRun, py::arg("n") = 1, py::kw_only(),
              py::arg("until") = py::none(), py::arg("max") = 100, R"doc(
Presses "Calib. Beta". As in the desktop program beta then holds the value the
Beta box shows ("%.3f").

``m.calibrate_beta(n)`` presses n times and returns, for each press, what the
three boxes show: ``{"beta": "0.112", "cTot": "381140.250", "cTotCal":
"283565.219"}``. ``m.calibrate_beta(until=TOL, max=N)`` presses until
|cTotCal / cTot - 1| is at most TOL or the Beta box shows a text it showed
before in this run ("fixed_point" for the previous press's text, else
"cycle", which has not settled), or N times, and returns the run as
``simulate`` does, with the box texts of every press under "shown".
)doc");
    // There is no kw_only here, so fit_beta(1e-4, 30) is accepted with tol first and max second.
    model.def("fit_beta", &fitBetaRun, py::arg("tol") = 1e-6, py::arg("max") = 60, R"doc(
Finds the beta in [-10, 10] at which the modelled total cost equals the
observed one, |cTotCal / cTot - 1| <= tol, with at most max evaluations of
Calib. Beta's cost at a six-decimal beta, as ``ombrive-batch fit-beta``.
Afterwards Oi and Dj hold the totals of Fij and beta the six-decimal value the
Beta box shows. Returns ``{"stop": "found", "closest" or "max_reached",
"evaluations", "beta", "cTot", "cTotCal", "r", "shown": {box texts}}``
("max_reached" also warns). When there are no flows to fit or no beta in the
range reaches the observed cost, raises FitError and changes nothing.
)doc");
    // A method and not a property: each call builds a new list, so changing the returned rows does
    // not change the model's history.
    model.def("history", &historyRows, R"doc(
Every press made on this model through the package, in order, as the rows of
the report's history: ``{"step", "press", "beta", "cTot", "cTotCal",
"change"}`` (None where a press has no such figure).
)doc");
}

} // namespace ombrive

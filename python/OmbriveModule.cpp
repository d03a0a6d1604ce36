// The Python module ombrive._core: the model state and its operations as the
// desktop program and the batch tool run them, with the matrices as numpy
// arrays over the model's own storage.
#include "python/PythonErrors.h"
#include "python/PythonModel.h"
#include "python/SweepBindings.h"

#include "batch/NonFiniteCheck.h"
#include "io/BetaBox.h"
#include "io/FileNames.h"
#include "io/FitReportFiles.h"
#include "io/LabelFile.h"
#include "io/MatrixFiles.h"
#include "io/RunTexts.h"
#include "io/StateFile.h"
#include "io/StudyAreaFiles.h"
#include "io/Utf8Text.h"
#include "model/FitDiagnostics.h"
#include "model/MatrixCatalogue.h"
#include "model/ModelOperations.h"
#include "model/ModelRuns.h"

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
#include <unistd.h>
#include <variant>
#include <vector>

namespace ombrive {

namespace py = pybind11;

namespace {

using ModelPointer = std::shared_ptr<PythonModel>;

// Names are bytes from the label files: UTF-8 as it is, anything else read
// as Windows-1252, as every output that promises text has them.
py::str labelText(const std::string& bytes) {
    return py::str(utf8Label(bytes));
}

py::list labelList(const LabelArray& labels, std::int32_t count) {
    py::list names;
    for (std::int32_t n = 0; n < count; ++n)
        names.append(labelText(labels.labelOrEmpty(static_cast<std::size_t>(n))));
    return names;
}

NamedMatrix namedOrRaise(PythonModel& model, const std::string& name) {
    std::optional<NamedMatrix> named = findMatrix(model.storage(), name);
    if (!named)
        raiseUnknownMatrix(unknownMatrixMessage(name));
    return *named;
}

// PijR and Pij have a layer per resident category or extended sector; every
// other matrix has one layer whatever the label files say.
bool isLayered(const std::string& name) {
    return findMatrixEntry(name)->layerAxis != MatrixAxis::single;
}

void checkLayer(const NamedMatrix& named, int layer) {
    if (layer < 0 || layer >= named.values->layers())
        raiseLayerError(missingLayerMessage(named, layer));
}

void checkPresses(int presses) {
    if (presses < 0)
        raiseValueError(
            "il numero di pressioni non può essere negativo: " + std::to_string(presses) + ".");
}

// A zero-copy view of the matrix's storage; base (the Python model) is kept
// alive by the array, and the storage never moves while the model lives.
py::array matrixView(const py::object& self, const std::string& name) {
    PythonModel& model = self.cast<PythonModel&>();
    const NamedMatrix named = namedOrRaise(model, name);
    matrix& m = *named.values;
    const auto rows = static_cast<py::ssize_t>(m.rows());
    const auto cols = static_cast<py::ssize_t>(m.cols());
    const auto item = static_cast<py::ssize_t>(sizeof(float));
    if (isLayered(name))
        return py::array_t<float>({static_cast<py::ssize_t>(m.layers()), rows, cols},
                                  {rows * cols * item, cols * item, item}, m.data(), self);
    return py::array_t<float>({rows, cols}, {cols * item, item}, m.data(), self);
}

py::object frame(PythonModel& model, const std::string& name, int layer) {
    const NamedMatrix named = namedOrRaise(model, name);
    checkLayer(named, layer);
    const matrix& m = *named.values;
    py::array_t<float> values(
        {static_cast<py::ssize_t>(m.rows()), static_cast<py::ssize_t>(m.cols())});
    float* target = values.mutable_data();
    model.locked([&](ModelState&) {
        std::memcpy(target, m.layerData(layer), m.layerSize() * sizeof(float));
    });
    const py::module_ pandas = py::module_::import("pandas");
    const py::object index =
        pandas.attr("Index")(labelList(*named.rows, m.rows()), py::arg("dtype") = "object");
    const py::object columns =
        pandas.attr("Index")(labelList(*named.cols, m.cols()), py::arg("dtype") = "object");
    return pandas.attr("DataFrame")(values, py::arg("index") = index, py::arg("columns") = columns,
                                    py::arg("copy") = false);
}

py::dict axes(PythonModel& model) {
    py::dict labels;
    for (const std::string& title : editorTitles()) {
        const NamedMatrix m = namedOrRaise(model, title);
        py::dict axis;
        axis["rows"] = labelList(*m.rows, m.values->rows());
        axis["columns"] = labelList(*m.cols, m.values->cols());
        axis["layers"] = labelList(*m.layers, m.values->layers());
        labels[py::str(title)] = axis;
    }
    return labels;
}

py::dict info(PythonModel& model) {
    const SectorLayout& l = model.fixedParts().layout;
    py::dict counts;
    counts["nZones"] = l.nZones;
    counts["nInd"] = l.nInd;
    counts["nMot"] = l.nMot;
    counts["nEnel"] = l.nEnel;
    counts["nPorto"] = l.nPorto;
    counts["nSimp"] = l.nSimp;
    counts["nSimppop"] = l.nSimppop;
    counts["nSpop"] = l.nSpop;
    counts["nPA"] = l.nPA;
    counts["nOccup"] = l.nOccup;
    counts["nNonOcc"] = l.nNonOcc;
    py::dict all;
    all["counts"] = counts;
    all["nLoc"] = l.nLoc;
    all["nSect"] = l.nSect;
    all["nSectExt"] = l.nSectExt;
    all["nOccExt"] = l.nOccExt;
    all["locStart"] = py::cast(std::vector<std::int32_t>(l.locStart.begin(), l.locStart.end()));
    all["sectStart"] = py::cast(std::vector<std::int32_t>(l.sectStart.begin(), l.sectStart.end()));
    all["sectLast"] = l.sectLast;
    all["labels"] = axes(model);
    return all;
}

// The shortest text that reads back to value, as typed into the Beta box.
std::string shortestText(double value) {
    std::array<char, 64> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::string(text.data(), end);
}

// ------------------------------------------------------------ presses and runs

py::object figureOrNone(double value) {
    return std::isnan(value) ? py::none() : py::object(py::float_(value));
}

py::object optionalFigure(const std::optional<float>& value) {
    return value ? figureOrNone(*value) : py::none();
}

py::dict boxTexts(const std::string& beta, const std::string& cTot, const std::string& cTotCal) {
    py::dict texts;
    texts["beta"] = beta;
    texts["cTot"] = cTot;
    texts["cTotCal"] = cTotCal;
    return texts;
}

// One press as a history row of the JSON report.
py::dict pressRow(const PressRecord& r) {
    py::dict row;
    row["step"] = pressStepName(r.kind);
    row["press"] = r.press;
    row["beta"] = figureOrNone(r.beta);
    row["cTot"] = optionalFigure(r.cTot);
    row["cTotCal"] = optionalFigure(r.cTotCal);
    row["change"] = figureOrNone(r.change);
    return row;
}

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
    }
    return "?";
}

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

// The change of a press, in three significant digits, for warnings.
std::string shortFigure(double value) {
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value,
                                   std::chars_format::scientific, 3)
                         .ptr;
    return std::string(text.data(), end);
}

RunLimits runLimits(int presses, const std::optional<double>& until, int maxPresses) {
    checkPresses(presses);
    if (!until)
        return RunLimits{std::nullopt, presses};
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
    bool interrupted = false;
    auto result = model.locked([&](ModelState& s) {
        const PressObserver observer = [&](const PressRecord& r) {
            model.history().push_back(r);
            py::gil_scoped_acquire python;
            if (PyErr_CheckSignals() != 0) {
                interrupted = true;
                return PressAnswer::cancel;
            }
            return PressAnswer::goOn;
        };
        return run(s, observer);
    });
    if (interrupted)
        throw py::error_already_set();
    return result;
}

// The batch tool's warnings after a step of this kind: the results it may
// have changed that hold nan or an infinity.
void warnAboutNonFinite(PythonModel& model, StepKind kind) {
    BatchStep step;
    step.kind = kind;
    const std::vector<std::string> warnings =
        model.locked([&](ModelState& s) { return nonFiniteWarnings(s, step); });
    for (const std::string& w : warnings)
        warnNonFinite(w);
}

// The batch tool's warning for the first press since history entry first
// whose figures are nan or infinite.
void warnAboutFigures(PythonModel& model, std::size_t first) {
    const std::optional<std::string> warning =
        model.locked([&](ModelState&) -> std::optional<std::string> {
            const std::vector<PressRecord>& h = model.history();
            for (std::size_t k = first; k < h.size(); ++k)
                if (nonFiniteFigures(h[k]))
                    return nonFiniteFiguresWarning(h[k]);
            return std::nullopt;
        });
    if (warning)
        warnNonFinite(*warning);
}

py::object outcomeOf(const RunOutcome& o, const RunLimits& limits) {
    if (!limits.tolerance)
        return py::none();
    py::dict run;
    run["stop"] = stopName(o.stop);
    run["presses"] = o.presses;
    run["change"] = figureOrNone(o.lastChange);
    run["settled"] = !o.unsettled();
    if (o.stop == RunStop::cycle)
        run["cycle_length"] = o.cycleLength;
    if (o.unsettled())
        warnNotSettled("non stabile dopo " + std::to_string(o.presses) +
                       (o.stop == RunStop::cycle
                            ? " pressioni: il campo Beta ripete il testo di " +
                                  std::to_string(o.cycleLength) + " pressioni prima"
                            : " pressioni (max " + std::to_string(limits.maxPresses) + ")") +
                       "; variazione " + shortFigure(o.lastChange) + " > " +
                       shortFigure(*limits.tolerance) + ".");
    return run;
}

py::object simulateRun(PythonModel& model, int n, const std::optional<double>& until, int max) {
    const RunLimits limits = runLimits(n, until, max);
    const RunOutcome o = runWithHistory(model, [&](ModelState& s, const PressObserver& observer) {
        return runSimulate(s, limits, observer);
    });
    warnAboutNonFinite(model, StepKind::simulate);
    return outcomeOf(o, limits);
}

py::object calibrateWRun(PythonModel& model, int n, const std::optional<double>& until, int max) {
    const RunLimits limits = runLimits(n, until, max);
    const RunOutcome o = runWithHistory(model, [&](ModelState& s, const PressObserver& observer) {
        return runCalibrateW(s, limits, observer);
    });
    warnAboutNonFinite(model, StepKind::calibrateW);
    return outcomeOf(o, limits);
}

py::object calibrateBetaRun(PythonModel& model, int n, const std::optional<double>& until,
                            int max) {
    const RunLimits limits = runLimits(n, until, max);
    const std::size_t first = model.locked([&](ModelState&) { return model.history().size(); });
    const RunOutcome o = runWithHistory(model, [&](ModelState& s, const PressObserver& observer) {
        return runCalibrateBeta(s, betaBoxRule(), limits, observer);
    });
    warnAboutFigures(model, first);
    warnAboutNonFinite(model, StepKind::calibrateBeta);
    py::list shown;
    model.locked([&](ModelState&) {
        const std::vector<PressRecord>& h = model.history();
        py::gil_scoped_acquire python;
        for (std::size_t k = first; k < h.size(); ++k)
            shown.append(boxTexts(h[k].betaText, h[k].cTotText, h[k].cTotCalText));
    });
    py::object run = outcomeOf(o, limits);
    if (run.is_none())
        return shown;
    run["shown"] = shown;
    return run;
}

py::dict fitBetaRun(PythonModel& model, double tolerance, int maxEvaluations) {
    if (!(tolerance > 0.0) || !std::isfinite(tolerance))
        raiseValueError("tol deve essere un numero positivo, non " + shortestText(tolerance) + ".");
    if (maxEvaluations < 1)
        raiseValueError("max deve essere almeno 1, non " + std::to_string(maxEvaluations) + ".");
    const std::size_t first = model.locked([&](ModelState&) { return model.history().size(); });
    const BetaFit fit = runWithHistory(model, [&](ModelState& s, const PressObserver& observer) {
        return fitBeta(s, betaBoxRule(), FitLimits{tolerance, maxEvaluations}, observer);
    });
    warnAboutFigures(model, first);
    warnAboutNonFinite(model, StepKind::fitBeta);
    if (!fit.changedState())
        raiseFitError(fitFailureText(fit));
    py::dict result;
    result["stop"] = stopName(fit.stop);
    result["evaluations"] = fit.evaluations;
    result["beta"] = figureOrNone(fit.beta);
    result["cTot"] = figureOrNone(fit.cTot);
    result["cTotCal"] = figureOrNone(fit.cTotCal);
    result["r"] = figureOrNone(fit.r);
    result["shown"] = boxTexts(fit.betaText, fit.cTotText, fit.cTotCalText);
    if (fit.stop == FitStop::maxReached)
        warnNotSettled("non stabile dopo " + std::to_string(fit.evaluations) +
                       " valutazioni (max " + std::to_string(maxEvaluations) + "): r " +
                       shortFigure(fit.r) + " > " + shortFigure(tolerance) + "; beta resta " +
                       fit.betaText + ", il migliore trovato.");
    return result;
}

py::list historyRows(PythonModel& model) {
    const std::vector<PressRecord> h = model.locked([&](ModelState&) { return model.history(); });
    py::list rows;
    for (const PressRecord& r : h)
        rows.append(pressRow(r));
    return rows;
}

void setBeta(PythonModel& model, double value) {
    if (!std::isfinite(value))
        raiseValueError("beta deve essere un numero finito, non " + shortestText(value) + ".");
    const std::string text = shortestText(value);
    model.locked([&](ModelState& s) { readBackBeta(s, text); });
}

void checkFolder(const std::filesystem::path& folder) {
    const IoResult checked = checkStudyAreaFolder(folder);
    if (!checked) {
        std::error_code error;
        raiseFileError(checked.message(), std::filesystem::exists(folder, error) ? ENOTDIR : ENOENT,
                       folder.string());
    }
    if (!hasLabelFiles(folder))
        warnStudyArea(noLabelFilesWarning(folder));
}

ModelPointer openModel(const std::filesystem::path& folder, bool strict = false) {
    checkFolder(folder);
    try {
        std::vector<FileError> warnings;
        auto state = std::make_unique<ModelState>(readStudyArea(folder, &warnings, strict));
        // Worded as the batch tool's warnings.
        for (const FileError& warning : warnings)
            warnStudyArea(describe(warning));
        return std::make_shared<PythonModel>(std::move(state), folder);
    } catch (const StudyAreaError& e) {
        raiseStudyAreaError(e.what());
    } catch (const std::bad_alloc&) {
        PyErr_SetString(PyExc_MemoryError, studyAreaMemoryMessage().c_str());
        throw py::error_already_set();
    }
}

void loadInto(PythonModel& model, const std::filesystem::path& path) {
    std::vector<std::string> warnings;
    const IoResult result = model.locked(
        [&](ModelState& s) { return loadStateLikeDesktop(s, path.string(), &warnings); });
    if (!result)
        raiseFailure(result.error(), result.message(),
                     withDefaultExtension(path.string(), stateFileExtension));
    for (const std::string& w : warnings)
        warnNonFinite(w);
}

void saveFrom(PythonModel& model, const std::filesystem::path& path) {
    if (!namesAFile(path.string()))
        raiseValueError(noFileNameMessage(path.string()));
    const IoResult result =
        model.locked([&](ModelState& s) { return saveStateLikeDesktop(s, path.string()); });
    if (!result)
        raiseFailure(result.error(), result.message(),
                     withDefaultExtension(path.string(), stateFileExtension));
}

// A relative state file is taken from the study area folder, as the batch
// tool's "--dir folder load file" takes it; the ".OMB" rule applies to the
// name as given.
ModelPointer openWithState(const std::filesystem::path& folder,
                           const std::filesystem::path& stateFile, bool strict) {
    ModelPointer model = openModel(folder, strict);
    const std::filesystem::path named =
        withDefaultExtension(stateFile.string(), stateFileExtension);
    loadInto(*model, named.is_absolute() ? named : folder / named);
    return model;
}

MatrixFileForm formOf(const std::optional<std::string>& form, const std::string& path) {
    if (!form)
        return formForFileName(path);
    if (*form == "matrix")
        return MatrixFileForm::matrix;
    if (*form == "vector")
        return MatrixFileForm::vector;
    if (*form == "csv")
        return MatrixFileForm::csv;
    if (*form == "omx")
        return MatrixFileForm::omx;
    raiseValueError("forma sconosciuta \"" + *form +
                    "\": le forme sono \"matrix\", \"vector\", \"csv\" e \"omx\".");
}

// The file, form and layer an import or export works on. Without a layer the
// text forms and CSV take layer 0, OMX every layer (-1).
struct FileChoice {
    std::string file;
    MatrixFileForm form = MatrixFileForm::matrix;
    std::int32_t layer = 0;
};

FileChoice chooseFile(const NamedMatrix& named, const std::filesystem::path& path,
                      const std::optional<std::string>& form, const std::optional<int>& layer) {
    if (!namesAFile(path.string()))
        raiseValueError(noFileNameMessage(path.string()));
    FileChoice choice;
    choice.form = formOf(form, path.string());
    const bool omx = choice.form == MatrixFileForm::omx;
    if (layer && *layer != 0 && choice.form != MatrixFileForm::csv && !omx)
        raiseLayerError("i file di testo hanno solo lo strato 0; layer vale per form=\"csv\" e "
                        "\"omx\".");
    choice.layer = layer.value_or(omx ? -1 : 0);
    if (layer || !omx)
        checkLayer(named, choice.layer);
    choice.file = withFormExtension(path.string(), choice.form);
    return choice;
}

// OMX failures carry only their message: an import is the file's fault when
// the file is there to read, anything else is a file that cannot be reached.
[[noreturn]] void raiseOmxFailure(const IoResult& result, const std::string& message,
                                  const std::string& path, bool reading) {
    std::error_code error;
    if (reading && std::filesystem::is_regular_file(path, error) && access(path.c_str(), R_OK) == 0)
        raiseFileFormatError(message, path, 0);
    raiseFailure(result.error(), message, path);
}

void importMatrix(PythonModel& model, const std::string& name, const std::filesystem::path& path,
                  const std::optional<std::string>& form, const std::optional<int>& layer,
                  const std::optional<std::string>& omxName, bool byIndex) {
    const NamedMatrix named = namedOrRaise(model, name);
    const FileChoice choice = chooseFile(named, path, form, layer);
    if (choice.form != MatrixFileForm::omx) {
        if (omxName || byIndex)
            raiseValueError("omx_name e by_index valgono solo per i file omx.");
        const TextFileResult result = model.locked([&](ModelState&) {
            return loadMatrixFile(named, choice.file, choice.form, choice.layer);
        });
        if (!result)
            raiseFailure(result.error(), matrixFileFailureText(result, choice.file, named),
                         choice.file);
        return;
    }
    OmxImportOptions options;
    options.layer = choice.layer;
    options.name = omxName.value_or("");
    options.byIndex = byIndex;
    const OmxLoadResult result = model.locked([&](ModelState&) {
        return loadMatrixOmx(*named.values, omxViewOf(named), choice.file, options);
    });
    if (result)
        return;
    std::string message = result.message();
    if (result.labelsDiffer())
        message += " Per leggere i valori per posizione, senza confrontare le etichette: "
                   "by_index=True.";
    raiseOmxFailure(result.outcome(), message, choice.file, true);
}

void exportNamed(PythonModel& model, const NamedMatrix& named, const std::filesystem::path& path,
                 const std::optional<std::string>& form, const std::optional<int>& layer) {
    const FileChoice choice = chooseFile(named, path, form, layer);
    if (choice.form == MatrixFileForm::omx) {
        const IoResult saved = model.locked([&](ModelState&) {
            return saveMatrixOmx(choice.file, {{named.values, omxViewOf(named), choice.layer}});
        });
        if (!saved)
            raiseOmxFailure(saved, saved.message(), choice.file, false);
        return;
    }
    const TextFileResult result = model.locked(
        [&](ModelState&) { return saveMatrixFile(named, choice.file, choice.form, choice.layer); });
    if (!result)
        raiseFailure(result.error(), matrixFileFailureText(result, choice.file, named),
                     choice.file);
}

// Several matrices of one shape into one OMX file, every layer of each.
void exportSeveral(PythonModel& model, const std::vector<std::string>& names,
                   const std::filesystem::path& path, const std::optional<std::string>& form,
                   const std::optional<int>& layer) {
    // Only OMX holds several matrices: a name without any "." is one.
    const bool hasDot = path.string().find('.') != std::string::npos;
    if (((form || hasDot) && formOf(form, path.string()) != MatrixFileForm::omx) || layer)
        raiseValueError("più matrici si scrivono solo in un file omx, ogni strato di ognuna.");
    std::vector<OmxExport> sources;
    for (const std::string& name : names) {
        const NamedMatrix named = namedOrRaise(model, name);
        sources.push_back({named.values, omxViewOf(named), -1});
    }
    if (!namesAFile(path.string()))
        raiseValueError(noFileNameMessage(path.string()));
    const std::string file = withFormExtension(path.string(), MatrixFileForm::omx);
    const IoResult saved = model.locked([&](ModelState&) { return saveMatrixOmx(file, sources); });
    if (!saved)
        raiseOmxFailure(saved, saved.message(), file, false);
}

void exportMatrix(PythonModel& model,
                  const std::variant<std::string, std::vector<std::string>>& names,
                  const std::filesystem::path& path, const std::optional<std::string>& form,
                  const std::optional<int>& layer) {
    if (const auto* several = std::get_if<std::vector<std::string>>(&names)) {
        exportSeveral(model, *several, path, form, layer);
        return;
    }
    const std::string& name = std::get<std::string>(names);
    if (name != modelledFlowsName) {
        exportNamed(model, namedOrRaise(model, name), path, form, layer);
        return;
    }
    // Computed for this export only, with the names of Fij.
    NamedMatrix flows = namedOrRaise(model, "Fij");
    matrix values(flows.values->rows(), flows.values->cols(), 1);
    model.locked([&](ModelState& s) { computeFijCal(s, values); });
    flows.values = &values;
    flows.title = modelledFlowsName;
    exportNamed(model, flows, path, form, layer);
}

// ------------------------------------------------------------ how well it fits

// The figures of the report at the current state, against the state's own E,
// P and Fij or those of the state file observed.
FitDiagnostics fitFigures(PythonModel& model,
                          const std::optional<std::filesystem::path>& observed) {
    ObservedMatrices base;
    if (observed) {
        const IoResult loaded = model.locked(
            [&](ModelState& s) { return loadObservedBase(s, observed->string(), base); });
        if (!loaded)
            raiseFailure(loaded.error(), loaded.message(), observed->string());
    }
    return model.locked([&](ModelState& s) {
        return computeFitDiagnostics(s, {base.E.get(), base.P.get(), base.Fij.get()},
                                     model.history());
    });
}

ReportSource sourceOf(PythonModel& model, const std::optional<std::filesystem::path>& observed) {
    return {model.locked([](ModelState& s) { return s.stateFileName; }),
            observed ? observed->string() : std::string()};
}

py::object diagnosticsOf(PythonModel& model, const std::optional<std::filesystem::path>& observed) {
    const FitDiagnostics figures = fitFigures(model, observed);
    return py::module_::import("json").attr("loads")(
        fitReportJson(figures, sourceOf(model, observed)));
}

py::object writeReport(PythonModel& model, const std::filesystem::path& html,
                       const std::optional<std::filesystem::path>& json,
                       const std::optional<std::filesystem::path>& observed) {
    const FitDiagnostics figures = fitFigures(model, observed);
    const ReportSource source = sourceOf(model, observed);
    const std::string htmlFile = html.string();
    const std::string jsonFile = json ? json->string() : std::string();
    const IoResult written = model.locked(
        [&](ModelState&) { return saveFitReport(figures, source, htmlFile, jsonFile); });
    if (!written)
        raiseFailure(written.error(), written.message(),
                     written.error().path.empty() ? htmlFile : written.error().path);
    return py::module_::import("json").attr("loads")(fitReportJson(figures, source));
}

// Calib. Beta's modelled flows at the current beta, computed now: the state
// keeps none.
py::array_t<float> modelledFlows(PythonModel& model) {
    const matrix& fij = model.fixedParts().Fij;
    auto flows = std::make_shared<matrix>(fij.rows(), fij.cols(), 1);
    model.locked([&](ModelState& s) { computeFijCal(s, *flows); });
    const auto n = static_cast<py::ssize_t>(fij.rows());
    const auto m = static_cast<py::ssize_t>(fij.cols());
    float* data = flows->data();
    py::capsule owner(new std::shared_ptr<matrix>(flows),
                      [](void* p) { delete static_cast<std::shared_ptr<matrix>*>(p); });
    return py::array_t<float>({n, m}, {m * 4, py::ssize_t{4}}, data, owner);
}

py::bytes stateBytes(PythonModel& model) {
    return py::bytes(model.locked([](ModelState& s) { return stateFileBytes(s); }));
}

// What messages call bytes given in memory.
constexpr const char* bytesSource = "(dati in memoria)";

ModelPointer fromStateBytes(const std::filesystem::path& folder, const py::bytes& data) {
    ModelPointer model = openModel(folder);
    const std::string_view bytes = data;
    std::vector<std::string> warnings;
    const IoResult loaded = model->locked(
        [&](ModelState& s) { return loadStateBytesLikeDesktop(s, bytes, bytesSource, &warnings); });
    if (!loaded)
        raiseFailure(loaded.error(), loaded.message(), bytesSource);
    for (const std::string& w : warnings)
        warnNonFinite(w);
    return model;
}

ModelPointer copyOf(PythonModel& model) {
    std::vector<PressRecord> history;
    std::unique_ptr<ModelState> copy = model.locked([&](ModelState& s) {
        history = model.history();
        return copyModelState(s);
    });
    auto copied = std::make_shared<PythonModel>(std::move(copy), model.folder());
    copied->history() = std::move(history);
    return copied;
}

// Pickling: everything a model holds, so that a worker without the label
// files rebuilds it exactly: the group counts and label lists, every matrix
// in the catalogue's order as raw floats, beta, the state file's name and the
// history of presses.
constexpr int pickleVersion = 1;

std::size_t allFloats(const ModelState& state) {
    std::size_t floats = 0;
    for (const MatrixEntry& entry : matrixCatalogue())
        floats += (state.*entry.values).size();
    return floats;
}

py::object listOrNone(const std::unique_ptr<LabelArray>& list) {
    if (!list)
        return py::none();
    py::list names;
    for (std::size_t n = 0; n < list->size(); ++n)
        names.append(py::bytes((*list)[n]));
    return names;
}

std::unique_ptr<LabelArray> listFrom(const py::handle& names) {
    if (names.is_none())
        return nullptr;
    const auto entries = names.cast<std::vector<std::string>>();
    auto list = std::make_unique<LabelArray>(entries.size());
    for (std::size_t n = 0; n < entries.size(); ++n)
        (*list)[n] = entries[n];
    return list;
}

using GroupList = std::unique_ptr<LabelArray> LabelLists::*;
constexpr std::array<GroupList, 11> everyGroup = {
    &LabelLists::zones, &LabelLists::ind,   &LabelLists::mot,     &LabelLists::enel,
    &LabelLists::porto, &LabelLists::simp,  &LabelLists::simppop, &LabelLists::spop,
    &LabelLists::PA,    &LabelLists::occup, &LabelLists::nonocc};
using GroupCount = std::int32_t SectorLayout::*;
constexpr std::array<GroupCount, 11> everyCount = {
    &SectorLayout::nZones, &SectorLayout::nInd,   &SectorLayout::nMot,     &SectorLayout::nEnel,
    &SectorLayout::nPorto, &SectorLayout::nSimp,  &SectorLayout::nSimppop, &SectorLayout::nSpop,
    &SectorLayout::nPA,    &SectorLayout::nOccup, &SectorLayout::nNonOcc};

py::tuple pickledPress(const PressRecord& r) {
    auto optional = [](const std::optional<float>& v) {
        return v ? py::object(py::float_(*v)) : py::object(py::none());
    };
    return py::make_tuple(static_cast<int>(r.kind), r.press, r.change, r.beta, optional(r.cTot),
                          optional(r.cTotCal), r.betaText, r.cTotText, r.cTotCalText);
}

PressRecord unpickledPress(const py::handle& item) {
    const auto t = item.cast<py::tuple>();
    if (t.size() != 9)
        raiseValueError("modello serializzato in un formato sconosciuto.");
    auto optional = [](const py::handle& v) {
        return v.is_none() ? std::optional<float>() : std::optional<float>(v.cast<float>());
    };
    PressRecord r;
    r.kind = static_cast<PressKind>(t[0].cast<int>());
    r.press = t[1].cast<int>();
    r.change = t[2].cast<double>();
    r.beta = t[3].cast<float>();
    r.cTot = optional(t[4]);
    r.cTotCal = optional(t[5]);
    r.betaText = t[6].cast<std::string>();
    r.cTotText = t[7].cast<std::string>();
    r.cTotCalText = t[8].cast<std::string>();
    return r;
}

py::tuple pickledModel(PythonModel& model) {
    const ModelState& fixed = model.fixedParts();
    py::list counts, lists;
    for (std::size_t g = 0; g < everyGroup.size(); ++g) {
        counts.append(fixed.layout.*everyCount[g]);
        lists.append(listOrNone(fixed.lists.*everyGroup[g]));
    }
    std::string values(allFloats(fixed) * sizeof(float), '\0');
    float beta = 0.0f;
    std::string stateFile;
    std::vector<PressRecord> history;
    model.locked([&](ModelState& s) {
        history = model.history();
        char* at = values.data();
        for (const MatrixEntry& entry : matrixCatalogue()) {
            const matrix& m = s.*entry.values;
            std::memcpy(at, m.data(), m.size() * sizeof(float));
            at += m.size() * sizeof(float);
        }
        beta = s.beta;
        stateFile = s.stateFileName;
    });
    py::list presses;
    for (const PressRecord& r : history)
        presses.append(pickledPress(r));
    return py::make_tuple(pickleVersion, model.folder(), counts, lists, py::bytes(values), beta,
                          py::bytes(stateFile), presses);
}

ModelPointer unpickledModel(const py::tuple& pickled) {
    if (pickled.size() != 8 || pickled[0].cast<int>() != pickleVersion)
        raiseValueError("modello serializzato in un formato sconosciuto.");
    StudyArea area;
    const auto counts = pickled[2].cast<std::vector<std::int32_t>>();
    const auto lists = pickled[3].cast<py::list>();
    if (counts.size() != everyCount.size() || lists.size() != everyGroup.size())
        raiseValueError("modello serializzato in un formato sconosciuto.");
    for (std::size_t g = 0; g < everyGroup.size(); ++g) {
        area.layout.*everyCount[g] = counts[g];
        area.lists.*everyGroup[g] = listFrom(lists[g]);
        const LabelArray* names = (area.lists.*everyGroup[g]).get();
        // A group's list ends with its marker.
        if (names && (static_cast<std::int64_t>(names->size()) != std::int64_t{counts[g]} + 1 ||
                      names->empty() || (*names)[names->size() - 1] != labelListEnd))
            raiseValueError("modello serializzato non valido: un gruppo ha " +
                            std::to_string(counts[g]) + " settori e " +
                            std::to_string(names->empty() ? 0 : names->size() - 1) + " nomi.");
    }
    if (!area.layout.countsWithin(maxLabelCount))
        raiseValueError("modello serializzato non valido: un gruppo ha un numero di nomi "
                        "impossibile (da 0 a " +
                        std::to_string(maxLabelCount) + ").");
    area.layout.computeDerived();
    try {
        checkFitsInMemory(area.layout);
    } catch (const StudyAreaError& e) {
        raiseStudyAreaError(e.what());
    }
    auto state = std::make_unique<ModelState>(std::move(area));
    const std::string values = pickled[4].cast<std::string>();
    if (values.size() != allFloats(*state) * sizeof(float))
        raiseValueError("modello serializzato in un formato sconosciuto.");
    const char* at = values.data();
    for (const MatrixEntry& entry : matrixCatalogue()) {
        matrix& target = (*state).*entry.values;
        std::memcpy(target.data(), at, target.size() * sizeof(float));
        at += target.size() * sizeof(float);
    }
    state->beta = pickled[5].cast<float>();
    state->stateFileName = pickled[6].cast<std::string>();
    auto model =
        std::make_shared<PythonModel>(std::move(state), pickled[1].cast<std::filesystem::path>());
    for (const py::handle& press : pickled[7].cast<py::list>())
        model->history().push_back(unpickledPress(press));
    return model;
}

} // namespace

} // namespace ombrive

using namespace ombrive;

PYBIND11_MODULE(_core, module) {
    module.doc() = "The compiled core of the ombrive package; use the names ombrive exports.";
    modelthreads::prepareThread();
    // The package's exceptions must be importable before any call raises one.
    py::module_::import("ombrive._errors");

    addSweepBindings(module);
    module.attr("MATRIX_NAMES") = py::cast(matrixNames());
    module.attr("EDITOR_TITLES") = py::cast(editorTitles());

    module.def("set_thread_count", &setModelThreadCount, py::arg("n"),
               R"doc(Sets the threads the model's operations use; 0 (the start) lets them
choose from the machine and the size of the work. Results never depend on it.)doc");
    module.def("thread_count", &modelThreadCount,
               "The most threads the model's operations will use now.");

    py::class_<PythonModel, ModelPointer> model(module, "Model", R"doc(
A study area's model state, as the desktop program holds it.

``Model(folder)`` reads the nine label files of ``folder`` and builds every
matrix at its start-up value (W 1.0, everything else 0.0, beta 1.0), exactly
as the desktop program started in that folder. Nothing else is read: load a
state file with ``m.load(path)`` or start with ``Model.load(folder, file)``.

A label file whose names do not match its count (the count stands: missing
names are empty, extra ones are not read) gives a ``StudyAreaWarning``
naming the file, the count and the names found; with ``strict=True`` it
raises ``StudyAreaError`` instead.
)doc");

    model.def(py::init(&openModel), py::arg("folder"), py::kw_only(), py::arg("strict") = false);

    model.def_property_readonly(
        "folder", [](const PythonModel& m) { return m.folder(); },
        "The study area folder the label files were read from, as given.");
    model.def_property_readonly(
        "state_file",
        [](PythonModel& m) { return m.locked([](ModelState& s) { return s.stateFileName; }); },
        "The path of the state file last loaded or saved; empty at the start.");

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
            m.locked([&](ModelState& s) { readBackBeta(s, text); });
            warnAboutNonFinite(m, StepKind::beta);
        },
        py::arg("text"), R"doc(
Types ``text`` into the Beta box: the longest leading decimal number is taken
("2,5" gives 2.0, "1e-3" gives 0.001, "abc" gives 0.0), rounded to a float.
)doc");

    model.def("matrix", &matrixView, py::arg("name"), R"doc(
The matrix ``name`` (one of ``ombrive.MATRIX_NAMES``) as a writable numpy
float32 array over the model's own storage: no copy is made, a step's changes
show at once, and what you write is what the next step reads.

One-layer matrices are shaped (rows, cols); "Pij (r)" (alias "PijR") is
(resident categories, zones, locations) and "Pij" is (extended sectors,
locations, locations): the layer first, as the storage holds them. The array
keeps the model alive, and the storage never moves while the model lives (a
LOAD copies into it). Arrays are not locked: do not read or write them while
another thread runs a step on the same model.
)doc");

    model.def("frame", &frame, py::arg("name"), py::arg("layer") = 0, R"doc(
One layer of matrix ``name`` as a pandas DataFrame with the row and column
names as index and columns, as the editor shows it. The values are a copy,
taken now: later steps do not change the frame.
)doc");

    model.def("labels", &axes, R"doc(
The names of every axis of every matrix that has an editor, keyed by editor
title: ``{"E": {"rows": [...], "columns": [...], "layers": [...]}, ...}``, the
"labels" object of ``ombrive-batch info --json``.
)doc");
    model.def("info", &info, R"doc(
The whole of ``ombrive-batch info --json`` as a dict: group counts, derived
sizes, group starts and the labels of every axis.
)doc");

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
    model.def("diagnostics", &diagnosticsOf, py::arg("observed") = py::none(), R"doc(
How well the model fits, as a dict with the keys of ``ombrive-batch report
--json``: "beta", "cTot", "cTotCal", "flows" (observed Fij against Calib.
Beta's modelled flows at the current beta: totals, mean costs, "srmse", "r2",
"sorensen", "cost_bands"), "activities" and "residents" (observed E and P
against one run of Calib. W's steps, per sector and occupation), "history"
(``m.history()``) and "observed". ``observed`` names a state file of the same
area whose E, P and Fij are the observed data instead of the model's own.
Nothing a state file holds changes, nor Esim or Psim; Pij and Pij (r) are left
as that run makes them. Costs about one Simula and one Calib. Beta.
)doc");
    model.def("report", &writeReport, py::arg("path"), py::arg("json") = py::none(),
              py::arg("observed") = py::none(), R"doc(
Writes the calibration report: one self-contained HTML page at ``path`` and,
with ``json``, the same figures as JSON, as ``ombrive-batch report``. Each
file is complete or not written. Returns the figures as ``diagnostics()``
does.
)doc");
    model.def("modelled_flows", &modelledFlows, R"doc(
Calib. Beta's modelled flows FijCal at the current beta, (locations,
locations), computed now into a new array (the state keeps none); the same
values ``export_matrix("FijCal", ...)`` writes.
)doc");
    model.def("history", &historyRows, R"doc(
Every press made on this model through the package, in order, as the rows of
the report's history: ``{"step", "press", "beta", "cTot", "cTotCal",
"change"}`` (None where a press has no such figure).
)doc");

    model.def_static("_load_new", &openWithState, py::arg("folder"), py::arg("state_file"),
                     py::kw_only(), py::arg("strict") = false,
                     "Model.load(folder, state_file): a new model with state_file loaded "
                     "(relative to folder). See Model.load.");
    model.def("_load_into", &loadInto, py::arg("path"),
              "m.load(path): LOAD into this model. See Model.load.");
    model.def("save", &saveFrom, py::arg("path"), R"doc(
SAVE: writes E, Gamma, C, P, D, T, W, Cij, Delta, Tfr, Fij, Oi, Dj and beta to
``path`` (".OMB" is added to a path without any "."). The file is complete or,
on failure, the earlier file is left as it was. Raises FileError.
)doc");

    model.def("import_matrix", &importMatrix, py::arg("name"), py::arg("path"),
              py::arg("form") = py::none(), py::arg("layer") = py::none(), py::kw_only(),
              py::arg("omx_name") = py::none(), py::arg("by_index") = false, R"doc(
"Carica" in the editor of matrix ``name``: reads ``path`` into it, as
``ombrive-batch import``. ``form`` is "matrix" or "vector" (the editor's text
files, layer 0 only), "csv" (one labelled layer, ``layer``, default 0) or
"omx" (Open Matrix, HDF5: one OMX matrix per layer, every layer unless
``layer`` is given; ``omx_name`` reads that OMX matrix, ``by_index=True``
skips comparing the file's lookups with the names). Without ``form`` a name
ending in ".csv" is CSV, in ".omx" OMX, anything else the matrix form; a name
without any "." gets ".TXT" (".CSV", ".OMX"). A CSV or OMX file that does not
fit stores nothing; a vector-form file stops at its first bad line and keeps
what came before, as in the editor. Raises FileError (cannot open) or
FileFormatError (``line`` for the text forms and CSV).
)doc");
    model.def("export_matrix", &exportMatrix, py::arg("name"), py::arg("path"),
              py::arg("form") = py::none(), py::arg("layer") = py::none(), R"doc(
"Salva" in the editor of matrix ``name``: writes it to ``path`` in ``form``,
as ``ombrive-batch export`` (same forms, names and defaults as
``import_matrix``; C with six decimals in the text forms). The file is
complete or, on failure, the earlier one is left as it was. The name "FijCal"
writes Calib. Beta's modelled flows at the current beta, computed for the
export (see ``modelled_flows``). A list of names of one shape writes every
layer of each into one OMX file (``export --all`` writes the location by
location matrices: ``["Cij", "Fij", "Pij"]``).
)doc");

    model.def("state_bytes", &stateBytes, R"doc(
The bytes SAVE would write (E, Gamma, C, P, D, T, W, Cij, Delta, Tfr, Fij, Oi,
Dj and beta), without a file: a small way to hand a base state to other
processes, which rebuild it with ``Model.from_state_bytes``.
)doc");
    model.def_static("from_state_bytes", &fromStateBytes, py::arg("folder"), py::arg("data"),
                     R"doc(
A model of the study area in ``folder`` with ``data`` (the bytes of a state
file, as ``state_bytes`` gives them) loaded as LOAD loads a file: beta as the
Beta box shows it; ``state_file`` stays empty. Data of another size raises
FileFormatError.
)doc");
    model.def("copy", &copyOf, R"doc(
An independent deep copy: every matrix, the names, beta, the state file's name
and the history of presses. Changing one never changes the other.
)doc");
    model.def("__copy__", &copyOf);
    model.def("__deepcopy__", [](PythonModel& m, const py::object&) { return copyOf(m); });

    model.def(py::pickle(&pickledModel, &unpickledModel));

    model.def("__repr__", [](const PythonModel& m) {
        const SectorLayout& l = m.fixedParts().layout;
        return "<ombrive.Model " + m.folder().string() + ": " + std::to_string(l.nLoc) +
               " locations, " + std::to_string(l.nSectExt) + " extended sectors>";
    });
}

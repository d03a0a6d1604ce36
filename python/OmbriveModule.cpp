// The Python module ombrive._core: the model state and its operations as the
// desktop program and the batch tool run them, with the matrices as numpy
// arrays over the model's own storage.
#include "PythonErrors.h"
#include "PythonModel.h"
#include "SweepBindings.h"

#include "BetaBox.h"
#include "MatrixCatalogue.h"
#include "MatrixFiles.h"
#include "ModelOperations.h"
#include "StateFile.h"
#include "StudyAreaFiles.h"
#include "Utf8Text.h"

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
#include <vector>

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
            "il numero di pressioni non puo' essere negativo: " + std::to_string(presses) + ".");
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

// Presses one button n times, each press under the lock, and lets Ctrl-C
// stop the run between presses.
template <typename Press> void pressRepeatedly(PythonModel& model, int presses, Press press) {
    checkPresses(presses);
    for (int n = 0; n < presses; ++n) {
        model.locked(press);
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
    }
}

py::dict boxTexts(const BetaBoxTexts& shown) {
    py::dict texts;
    texts["beta"] = shown.beta;
    texts["cTot"] = shown.cTot;
    texts["cTotCal"] = shown.cTotCal;
    return texts;
}

py::list calibrateBetaPresses(PythonModel& model, int presses) {
    py::list shown;
    pressRepeatedly(model, presses, [&](ModelState& s) {
        const BetaBoxTexts texts = showBetaCalibration(s, calibrateBeta(s));
        py::gil_scoped_acquire python;
        shown.append(boxTexts(texts));
    });
    return shown;
}

// The shortest text that reads back to value, as typed into the Beta box.
std::string shortestText(double value) {
    std::array<char, 64> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::string(text.data(), end);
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

ModelPointer openModel(const std::filesystem::path& folder) {
    checkFolder(folder);
    try {
        auto state = std::make_unique<ModelState>(readStudyArea(folder));
        return std::make_shared<PythonModel>(std::move(state), folder);
    } catch (const StudyAreaError& e) {
        raiseStudyAreaError(e.what());
    } catch (const std::bad_alloc&) {
        PyErr_SetString(PyExc_MemoryError, studyAreaMemoryMessage().c_str());
        throw py::error_already_set();
    }
}

// A file failure as the package's exception: a file whose content does not
// fit is a FileFormatError, anything else (not there, not readable or not
// writable) a FileError with the system's error number where there is one.
[[noreturn]] void raiseFailure(const FileError& e, const std::string& message,
                               const std::string& path) {
    switch (e.kind) {
    case FileErrorKind::stateWrongSize:
    case FileErrorKind::headerMismatch:
    case FileErrorKind::badVectorLine:
    case FileErrorKind::badCsv:
    case FileErrorKind::layerMissing:
        raiseFileFormatError(message, path, e.line);
    default:
        break;
    }
    int number = 0;
    if (e.error && (e.error.category() == std::generic_category() ||
                    e.error.category() == std::system_category()))
        number = e.error.value();
    std::error_code ignored;
    if (number == 0 && !std::filesystem::exists(path, ignored))
        number = ENOENT;
    raiseFileError(message, number, path);
}

void loadInto(PythonModel& model, const std::filesystem::path& path) {
    const IoResult result =
        model.locked([&](ModelState& s) { return loadStateLikeDesktop(s, path.string()); });
    if (!result)
        raiseFailure(result.error(), result.message(),
                     withDefaultExtension(path.string(), stateFileExtension));
}

void saveFrom(PythonModel& model, const std::filesystem::path& path) {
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
                           const std::filesystem::path& stateFile) {
    ModelPointer model = openModel(folder);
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
    raiseValueError("forma sconosciuta \"" + *form +
                    "\": le forme sono \"matrix\", \"vector\" e \"csv\".");
}

// "Carica" (load) or "Salva" (save) in the editor of one matrix, as the batch
// tool's import and export steps run them.
template <typename Transfer>
void transferMatrixFile(PythonModel& model, const std::string& name,
                        const std::filesystem::path& path, const std::optional<std::string>& form,
                        int layer, Transfer transfer) {
    const NamedMatrix named = namedOrRaise(model, name);
    const MatrixFileForm chosen = formOf(form, path.string());
    if (chosen == MatrixFileForm::omx)
        raiseValueError("i file omx non si leggono ne' si scrivono da qui: usare "
                        "ombrive-batch import o export.");
    if (chosen != MatrixFileForm::csv && layer != 0)
        raiseLayerError("i file di testo hanno solo lo strato 0; layer vale per form=\"csv\".");
    checkLayer(named, layer);
    const std::string file = withFormExtension(path.string(), chosen);
    const TextFileResult result =
        model.locked([&](ModelState&) { return transfer(named, file, chosen, layer); });
    if (result)
        return;
    raiseFailure(result.error(), matrixFileFailureText(result, file, named), file);
}

ModelPointer copyOf(PythonModel& model) {
    std::unique_ptr<ModelState> copy =
        model.locked([](ModelState& s) { return copyModelState(s); });
    return std::make_shared<PythonModel>(std::move(copy), model.folder());
}

// Pickling: everything a model holds, so that a worker without the label
// files rebuilds it exactly: the group counts and label lists, every matrix
// in the catalogue's order as raw floats, beta and the state file's name.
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
    model.locked([&](ModelState& s) {
        char* at = values.data();
        for (const MatrixEntry& entry : matrixCatalogue()) {
            const matrix& m = s.*entry.values;
            std::memcpy(at, m.data(), m.size() * sizeof(float));
            at += m.size() * sizeof(float);
        }
        beta = s.beta;
        stateFile = s.stateFileName;
    });
    return py::make_tuple(pickleVersion, model.folder(), counts, lists, py::bytes(values), beta,
                          py::bytes(stateFile));
}

ModelPointer unpickledModel(const py::tuple& pickled) {
    if (pickled.size() != 7 || pickled[0].cast<int>() != pickleVersion)
        raiseValueError("modello serializzato in un formato sconosciuto.");
    StudyArea area;
    const auto counts = pickled[2].cast<std::vector<std::int32_t>>();
    const auto lists = pickled[3].cast<py::list>();
    if (counts.size() != everyCount.size() || lists.size() != everyGroup.size())
        raiseValueError("modello serializzato in un formato sconosciuto.");
    for (std::size_t g = 0; g < everyGroup.size(); ++g) {
        area.layout.*everyCount[g] = counts[g];
        area.lists.*everyGroup[g] = listFrom(lists[g]);
    }
    area.layout.computeDerived();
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
    return std::make_shared<PythonModel>(std::move(state),
                                         pickled[1].cast<std::filesystem::path>());
}

} // namespace

PYBIND11_MODULE(_core, module) {
    module.doc() = "The compiled core of the ombrive package; use the names ombrive exports.";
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
)doc");

    model.def(py::init(&openModel), py::arg("folder"));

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

    model.def(
        "simulate",
        [](PythonModel& m, int n) { pressRepeatedly(m, n, [](ModelState& s) { simulate(s); }); },
        py::arg("n") = 1, R"doc(
Presses "Simula" n times: each press computes Pij, the activities and the
residents, and replaces E and P by the simulated values. Runs without the GIL
on the model's threads; Ctrl-C stops it between presses.
)doc");
    model.def(
        "calibrate_w",
        [](PythonModel& m, int n) { pressRepeatedly(m, n, [](ModelState& s) { calibrateW(s); }); },
        py::arg("n") = 1, R"doc(
Presses "Calib. W" n times: each press runs the model on the observed E and P
and multiplies every weight by observed over simulated. Runs without the GIL.
)doc");
    model.def("calibrate_beta", &calibrateBetaPresses, py::arg("n") = 1, R"doc(
Presses "Calib. Beta" n times and returns, for each press, what the three
boxes show: ``{"beta": "0.112", "cTot": "381140.250", "cTotCal": "..."}``
(each "%.3f"). As in the desktop program, beta then holds the shown value.
)doc");

    model.def_static("_load_new", &openWithState, py::arg("folder"), py::arg("state_file"),
                     "Model.load(folder, state_file): a new model with state_file loaded "
                     "(relative to folder). See Model.load.");
    model.def("_load_into", &loadInto, py::arg("path"),
              "m.load(path): LOAD into this model. See Model.load.");
    model.def("save", &saveFrom, py::arg("path"), R"doc(
SAVE: writes E, Gamma, C, P, D, T, W, Cij, Delta, Tfr, Fij, Oi, Dj and beta to
``path`` (".OMB" is added to a path without any "."). The file is complete or,
on failure, the earlier file is left as it was. Raises FileError.
)doc");

    model.def(
        "import_matrix",
        [](PythonModel& m, const std::string& name, const std::filesystem::path& path,
           const std::optional<std::string>& form,
           int layer) { transferMatrixFile(m, name, path, form, layer, &loadMatrixFile); },
        py::arg("name"), py::arg("path"), py::arg("form") = py::none(), py::arg("layer") = 0,
        R"doc(
"Carica" in the editor of matrix ``name``: reads ``path`` into it, as
``ombrive-batch import``. ``form`` is "matrix" or "vector" (the editor's text
files, layer 0 only) or "csv" (one labelled layer, ``layer``); without it a
name ending in ".csv" is CSV and anything else the matrix form. A name
without any "." gets ".TXT" (".CSV"). A CSV file that does not fit stores
nothing; a vector-form file stops at its first bad line and keeps what came
before, as in the editor. Raises FileError (cannot open) or FileFormatError
(with ``line``).
)doc");
    model.def(
        "export_matrix",
        [](PythonModel& m, const std::string& name, const std::filesystem::path& path,
           const std::optional<std::string>& form,
           int layer) { transferMatrixFile(m, name, path, form, layer, &saveMatrixFile); },
        py::arg("name"), py::arg("path"), py::arg("form") = py::none(), py::arg("layer") = 0,
        R"doc(
"Salva" in the editor of matrix ``name``: writes it to ``path`` in ``form``,
as ``ombrive-batch export`` (same forms, names and defaults as
``import_matrix``; C with six decimals in the text forms). The file is
complete or, on failure, the earlier one is left as it was.
)doc");

    model.def("copy", &copyOf, R"doc(
An independent deep copy: every matrix, the names, beta and the state file's
name. Changing one never changes the other.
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

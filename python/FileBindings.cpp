// LOAD, SAVE, "Carica" and "Salva" of a matrix in every form, and state bytes.
#include "python/BindingHelpers.h"
#include "python/PythonErrors.h"
#include "python/PythonModel.h"

#include "base/Utf8Text.h"
#include "io/FileNames.h"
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

// The session works on the state and the history together inside the locked call. Errors and
// warnings are only collected there and reach Python afterwards. By the time a warning is given
// the file has been loaded, so a caller that turns warnings into exceptions still finds the new
// values in the model.
void loadInto(PythonModel& model, const std::filesystem::path& path) {
    std::vector<std::string> warnings;
    const IoResult result = model.locked([&](ModelState& s) {
        return StudySession(s, model.history()).load(path.string(), &warnings);
    });
    // The error names the file with the default extension added, so that a user who typed "base"
    // reads the name that was tried.
    if (!result)
        raiseFailure(result.error(), result.message(),
                     withDefaultExtension(path.string(), stateFileExtension));
    for (const std::string& w : warnings)
        warnNonFinite(w);
    // The load may have replaced Gamma and C, so their unread pairs are looked at again.
    warnAboutCoefficients(model);
}

// A path without a file name is a ValueError raised before the model is locked. Failures of the
// writing itself come back as an IoResult and are raised after the lock is released.
void saveFrom(PythonModel& model, const std::filesystem::path& path) {
    if (!namesAFile(path.string()))
        raiseValueError(noFileNameMessage(path.string()));
    const IoResult result = model.locked(
        [&](ModelState& s) { return StudySession(s, model.history()).save(path.string()); });
    if (!result)
        raiseFailure(result.error(), result.message(),
                     withDefaultExtension(path.string(), stateFileExtension));
}

// A relative state file is taken from the study area folder, as the batch
// tool's "--dir folder load file" takes it; the ".OMB" rule applies to the
// name as given.
ModelPointer openWithState(const std::filesystem::path& folder,
                           const std::filesystem::path& stateFile, bool strict) {
    // The study area is opened first because a state file holds only values: the matrices it fills
    // get their sizes from the folder. If either step raises, no model is returned.
    ModelPointer model = openModel(folder, strict);
    // The extension is settled before the folder is joined. With folder "area.v2" and file "base"
    // this gives "area.v2/base.OMB"; joined first, the dot in the folder's name would count as an
    // extension and ".OMB" would not be added. An absolute path ignores the folder.
    const std::filesystem::path named =
        withDefaultExtension(stateFile.string(), stateFileExtension);
    loadInto(*model, named.is_absolute() ? named : folder / named);
    return model;
}

// A form that is given wins over the file name: "flows.csv" with form "matrix" is handled as
// matrix text. The words are compared exactly, so "CSV" is refused. The function ends without a
// return, so raiseValueError must throw.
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
    // The name with its extension already added: the one that is opened and the one that errors
    // show.
    std::string file;
    MatrixFileForm form = MatrixFileForm::matrix;
    std::int32_t layer = 0;
};

// Import and export of one matrix both pass through here, so they share the same defaults and
// refusals. All of it runs before the model is locked or a file is opened.
FileChoice chooseFile(const NamedMatrix& named, const std::filesystem::path& path,
                      const std::optional<std::string>& form, const std::optional<int>& layer) {
    if (!namesAFile(path.string()))
        raiseValueError(noFileNameMessage(path.string()));
    FileChoice choice;
    choice.form = formOf(form, path.string());
    const bool omx = choice.form == MatrixFileForm::omx;
    // An explicit layer 0 is accepted for the text forms, since it is the layer they use anyway.
    // Any other number is refused rather than ignored.
    if (layer && *layer != 0 && choice.form != MatrixFileForm::csv && !omx)
        raiseLayerError("i file di testo hanno solo lo strato 0; layer vale per form=\"csv\" e "
                        "\"omx\".");
    // No layer gives -1 for OMX and 0 for the other forms; a given 2 stays 2 for CSV and OMX.
    choice.layer = layer.value_or(omx ? -1 : 0);
    // The check is skipped only for the -1 chosen above, which means every layer and is no layer
    // of the matrix. A -1 typed by the caller still goes through checkLayer.
    if (layer || !omx)
        checkLayer(named, choice.layer);
    choice.file = withFormExtension(path.string(), choice.form);
    return choice;
}

// Sets only what both directions need. The options for reading keep the defaults of MatrixTransfer
// in an export, and importInto fills them in itself.
MatrixTransfer transferOf(const FileChoice& choice) {
    MatrixTransfer transfer;
    transfer.file = choice.file;
    transfer.form = choice.form;
    transfer.layer = choice.layer;
    return transfer;
}

// The name, the file, the form and the options are checked in that order before the locked call,
// so a wrong argument leaves the matrix as it was. Only importMatrix changes the model.
void importInto(PythonModel& model, const std::string& name, const std::filesystem::path& path,
                const std::optional<std::string>& form, const std::optional<int>& layer,
                const std::optional<std::string>& omxName, bool byIndex,
                const std::optional<std::string>& lookup, bool longForm) {
    const NamedMatrix named = namedOrRaise(model, name);
    const FileChoice choice = chooseFile(named, path, form, layer);
    const bool omx = choice.form == MatrixFileForm::omx;
    // An option that does not apply is an error and not silently dropped. A name or lookup counts
    // as given whenever it is not None.
    if (!omx && (omxName || byIndex || lookup))
        raiseValueError("omx_name, by_index e lookup valgono solo per i file omx.");
    if (longForm && choice.form != MatrixFileForm::csv)
        raiseValueError("long vale solo per i file csv.");
    MatrixTransfer transfer = transferOf(choice);
    transfer.omxName = omxName.value_or("");
    transfer.byIndex = byIndex;
    transfer.omxLookup = lookup.value_or("");
    transfer.longForm = longForm;
    const IoResult result = model.locked([&](ModelState& s) {
        return StudySession(s, model.history()).importMatrix(named, transfer);
    });
    // The matrix just read may be Gamma or C, so the warning about unread pairs is due here as
    // after a load.
    if (result) {
        warnAboutCoefficients(model);
        return;
    }
    // The text comes from the session layer. Only the hint about by_index is added here, because
    // it names a Python argument, and only when the labels were what failed to match.
    std::string message = transferFailureText(result, transfer, choice.file, named);
    if (labelsDiffer(result))
        message += " Per leggere i valori per posizione, senza confrontare le etichette: "
                   "by_index=True.";
    raiseFailure(result.error(), message, choice.file);
}

// Takes a NamedMatrix and not a name, so that exportFrom can pass values that are not part of the
// state.
void exportNamed(PythonModel& model, const NamedMatrix& named, const std::filesystem::path& path,
                 const std::optional<std::string>& form, const std::optional<int>& layer) {
    const FileChoice choice = chooseFile(named, path, form, layer);
    const MatrixTransfer transfer = transferOf(choice);
    const IoResult result = model.locked([&](ModelState& s) {
        return StudySession(s, model.history()).exportMatrix(named, transfer);
    });
    if (!result)
        raiseFailure(result.error(), transferFailureText(result, transfer, choice.file, named),
                     choice.file);
}

// Several matrices of one shape into one OMX file, every layer of each.
void exportSeveral(PythonModel& model, const std::vector<std::string>& names,
                   const std::filesystem::path& path, const std::optional<std::string>& form,
                   const std::optional<int>& layer) {
    // Only OMX holds several matrices: a name without any "." is one.
    const bool hasDot = path.string().find('.') != std::string::npos;
    // A bare "out" without a form skips formOf, which would call it matrix text, and gets the OMX
    // extension below. "out.csv" is refused, and so is "out" with form "csv". Any layer is
    // refused, even 0, because each matrix is written whole.
    if (((form || hasDot) && formOf(form, path.string()) != MatrixFileForm::omx) || layer)
        raiseValueError("più matrici si scrivono solo in un file omx, ogni strato di ognuna.");
    // Every name is looked up before anything is written, so one unknown name in the list means no
    // file is touched.
    std::vector<NamedMatrix> matrices;
    for (const std::string& name : names)
        matrices.push_back(namedOrRaise(model, name));
    if (!namesAFile(path.string()))
        raiseValueError(noFileNameMessage(path.string()));
    const std::string file = withFormExtension(path.string(), MatrixFileForm::omx);
    const IoResult saved = model.locked([&](ModelState& s) {
        return StudySession(s, model.history()).exportMatrices(matrices, file);
    });
    if (!saved)
        raiseFailure(saved.error(), saved.message(), file);
}

void exportFrom(PythonModel& model,
                const std::variant<std::string, std::vector<std::string>>& names,
                const std::filesystem::path& path, const std::optional<std::string>& form,
                const std::optional<int>& layer) {
    // A Python str matches the first alternative of the variant and is taken as one name, never as
    // a list of its letters.
    if (const auto* several = std::get_if<std::vector<std::string>>(&names)) {
        exportSeveral(model, *several, path, form, layer);
        return;
    }
    const std::string& name = std::get<std::string>(names);
    // The modelled flows are singled out before namedOrRaise, since the state has no matrix of
    // that name to find.
    if (name != modelledFlowsName) {
        exportNamed(model, namedOrRaise(model, name), path, form, layer);
        return;
    }
    // Computed for this export only, with the names of Fij.
    NamedMatrix flows = namedOrRaise(model, "Fij");
    // A local matrix, which must outlive exportNamed because flows only points to it. flows is
    // this function's own description, so redirecting its values and title leaves the model's Fij
    // alone. Computing and writing are two locked calls, one after the other; a change of beta
    // between them does not reach the values already computed.
    matrix values(flows.values->rows(), flows.values->cols(), 1);
    model.locked([&](ModelState& s) { computeFijCal(s, values); });
    flows.values = &values;
    flows.title = modelledFlowsName;
    exportNamed(model, flows, path, form, layer);
}

// The bytes are gathered as a C++ string under the lock, and the Python object is made from them
// after it.
py::bytes stateBytes(PythonModel& model) {
    return py::bytes(model.locked([](ModelState& s) { return stateFileBytes(s); }));
}

// What messages call bytes given in memory.
constexpr const char* bytesSource = "(dati in memoria)";

ModelPointer fromStateBytes(const std::filesystem::path& folder, const py::bytes& data) {
    ModelPointer model = openModel(folder);
    // A view of the Python bytes, not a copy. The argument keeps them alive for the whole call,
    // and the view is not kept beyond it.
    const std::string_view bytes = data;
    std::vector<std::string> warnings;
    // Works on the state alone, without a StudySession, so the model's history is not handed over.
    // On failure the new model is dropped, and no caller sees it partly loaded.
    const IoResult loaded = model->locked(
        [&](ModelState& s) { return loadStateBytesLikeDesktop(s, bytes, bytesSource, &warnings); });
    if (!loaded)
        raiseFailure(loaded.error(), loaded.message(), bytesSource);
    for (const std::string& w : warnings)
        warnNonFinite(w);
    return model;
}

} // namespace

void declareFiles(ModelClass& model) {
    // Loading has two entry points with different names because pybind11 does not let a static and
    // an instance method share one. The underscore marks them as parts for the package's own
    // Model.load.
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

    // Everything after layer is keyword only, so the options that belong to one form cannot be
    // given by position.
    model.def("import_matrix", &importInto, py::arg("name"), py::arg("path"),
              py::arg("form") = py::none(), py::arg("layer") = py::none(), py::kw_only(),
              py::arg("omx_name") = py::none(), py::arg("by_index") = false,
              py::arg("lookup") = py::none(), py::arg("long") = false, R"doc(
"Carica" in the editor of matrix ``name``: reads ``path`` into it, as
``ombrive-batch import``. ``form`` is "matrix" or "vector" (the editor's text
files, layer 0 only), "csv" (one labelled layer, ``layer``, default 0) or
"omx" (Open Matrix, HDF5: one OMX matrix per layer, every layer unless
``layer`` is given; ``omx_name`` reads that OMX matrix; the file's lookups
are matched with the names by value and rows and columns placed accordingly,
``lookup`` names the one lookup to follow, ``by_index=True`` skips them).
With ``long=True`` a CSV holds records origin,destination,value (absent pairs
are 0; a repeated pair or an unknown place stores nothing). Without ``form`` a name
ending in ".csv" is CSV, in ".omx" OMX, anything else the matrix form; a name
without any "." gets ".TXT" (".CSV", ".OMX"). A CSV or OMX file that does not
fit stores nothing; a vector-form file stops at its first bad line and keeps
what came before, as in the editor. Raises FileError (cannot open) or
FileFormatError (``line`` for the text forms and CSV).
)doc");
    // The name may be a string or a list of strings, and exportFrom tells them apart.
    model.def("export_matrix", &exportFrom, py::arg("name"), py::arg("path"),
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
}

} // namespace ombrive

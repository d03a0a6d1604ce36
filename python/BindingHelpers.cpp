// The checks and names every binding file of the module shares.
#include "python/BindingHelpers.h"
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

// py::str decodes its bytes as UTF-8 and throws on malformed ones, so label bytes pass through
// utf8Label first.
py::str labelText(const std::string& bytes) {
    return py::str(utf8Label(bytes));
}

// The list has count entries whatever the array holds; a count of zero or less gives an empty
// list.
py::list labelList(const LabelArray& labels, std::int32_t count) {
    py::list names;
    for (std::int32_t n = 0; n < count; ++n)
        names.append(labelText(labels.labelOrEmpty(static_cast<std::size_t>(n))));
    return names;
}

NamedMatrix namedOrRaise(PythonModel& model, const std::string& name) {
    std::optional<NamedMatrix> named = findMatrix(model.storage(), name);
    // The dereference below relies on raiseUnknownMatrix throwing.
    if (!named)
        raiseUnknownMatrix(unknownMatrixMessage(name));
    return *named;
}

// The name must be in the catalogue already, because the entry is dereferenced unchecked.
bool isLayered(const std::string& name) {
    return findMatrixEntry(name)->layerAxis != MatrixAxis::single;
}

// Layers count from 0 and negative indices do not wrap: with 3 layers, 0 to 2 pass, while -1 and 3
// raise.
void checkLayer(const NamedMatrix& named, int layer) {
    if (layer < 0 || layer >= named.values->layers())
        raiseLayerError(missingLayerMessage(named, layer));
}

std::string shortestText(double value) {
    // Without a precision, to_chars writes the fewest digits that read back as the same double
    // (0.1 gives "0.1"); that fits easily in 64 characters.
    std::array<char, 64> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::string(text.data(), end);
}

namespace {

void checkFolder(const std::filesystem::path& folder) {
    const IoResult checked = checkStudyAreaFolder(folder);
    if (!checked) {
        // With the error_code overload a failing lookup does not throw but counts as not existing,
        // hence ENOENT.
        std::error_code error;
        raiseFileError(checked.message(), std::filesystem::exists(folder, error) ? ENOTDIR : ENOENT,
                       folder.string());
    }
    if (!hasLabelFiles(folder))
        warnStudyArea(noLabelFilesWarning(folder));
}

} // namespace

ModelPointer openModel(const std::filesystem::path& folder, bool strict) {
    checkFolder(folder);
    try {
        // Warnings are passed on only after the whole read succeeds; if it throws, they are
        // dropped and just the error is raised.
        std::vector<FileError> warnings;
        auto state = std::make_unique<ModelState>(readStudyArea(folder, &warnings, strict));
        // Worded as the batch tool's warnings.
        for (const FileError& warning : warnings)
            warnStudyArea(describe(warning));
        return std::make_shared<PythonModel>(std::move(state), folder);
    } catch (const StudyAreaError& e) {
        raiseStudyAreaError(e.what());
    } catch (const std::bad_alloc&) {
        // error_already_set takes over the pending Python error, so the error must be set before
        // the throw.
        PyErr_SetString(PyExc_MemoryError, studyAreaMemoryMessage().c_str());
        throw py::error_already_set();
    }
}

// Warns only when the text differs from the last call's. An empty text is remembered too, so the
// sequence A, A, empty, A warns at the first and the fourth call.
void warnAboutCoefficients(PythonModel& model) {
    const std::string text =
        model.locked([](ModelState& s) { return unreadCoefficientsText(unreadCoefficients(s)); });
    std::string& warned = model.coefficientsWarned();
    const bool fresh = text != warned;
    // Stored before warning, so the text counts as reported even if the warning throws.
    warned = text;
    if (fresh && !text.empty())
        warnUnreadCoefficients(text);
}

} // namespace ombrive

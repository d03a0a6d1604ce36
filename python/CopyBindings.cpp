// Copies and pickling: everything a model holds, so that a worker without the label files rebuilds
// it exactly.
#include "python/BindingHelpers.h"
#include "python/PythonErrors.h"
#include "python/PythonModel.h"

#include "base/Utf8Text.h"
#include "io/FitReportFiles.h"
#include "io/LabelFile.h"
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

#include <algorithm>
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

// The state and the history are copied within one locked call, so the copy's matrices and its list
// of presses belong to the same moment. Two separate calls could let a press fall between them.
// The new model is known only to this function until it is returned, so its history is filled
// without locked.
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

// pickledModel sizes its buffer with this sum and unpickledModel checks the received bytes against
// it. The buffer is filled through a bare pointer, so size() of a matrix has to equal layers ×
// rows × columns.
std::size_t allFloats(const ModelState& state) {
    std::size_t floats = 0;
    for (const MatrixEntry& entry : matrixCatalogue())
        floats += (state.*entry.values).size();
    return floats;
}

// A group without a list becomes None, which stays distinct from an empty list. Names travel as
// bytes, because a name that is not UTF-8 could not become a Python str. The entries run to the
// list's full size, so the end marker goes along and unpickledModel can check it.
py::object listOrNone(const std::unique_ptr<LabelArray>& list) {
    if (!list)
        return py::none();
    py::list names;
    for (std::size_t n = 0; n < list->size(); ++n)
        names.append(py::bytes((*list)[n]));
    return names;
}

// The inverse of listOrNone: None gives a null pointer again, and each entry is stored byte for
// byte, without decoding.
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
// Read in step with everyCount: entry g of both must mean the same group. The order is also the
// order inside the pickle, so moving an entry makes earlier pickles join lists and counts to other
// groups unless pickleVersion changes too.
constexpr std::array<GroupList, 11> everyGroup = {
    &LabelLists::zones, &LabelLists::ind,   &LabelLists::mot,     &LabelLists::enel,
    &LabelLists::porto, &LabelLists::simp,  &LabelLists::simppop, &LabelLists::spop,
    &LabelLists::PA,    &LabelLists::occup, &LabelLists::nonocc};
using GroupCount = std::int32_t SectorLayout::*;
// Fewer than eleven initialisers would still compile and leave a null member pointer at the end,
// so a new group needs its entry, and the larger size, in both arrays.
constexpr std::array<GroupCount, 11> everyCount = {
    &SectorLayout::nZones, &SectorLayout::nInd,   &SectorLayout::nMot,     &SectorLayout::nEnel,
    &SectorLayout::nPorto, &SectorLayout::nSimp,  &SectorLayout::nSimppop, &SectorLayout::nSpop,
    &SectorLayout::nPA,    &SectorLayout::nOccup, &SectorLayout::nNonOcc};

// The nine positions are the format that unpickledPress reads by index. The kind goes as its
// number, so the values of PressKind are part of the format as well. An absent total becomes None
// and not 0, which would be a real value.
py::tuple pickledPress(const PressRecord& r) {
    auto optional = [](const std::optional<float>& v) {
        return v ? py::object(py::float_(*v)) : py::object(py::none());
    };
    return py::make_tuple(static_cast<int>(r.kind), r.press, r.change, r.beta, optional(r.cTot),
                          optional(r.cTotCal), r.betaText, r.cTotText, r.cTotCalText);
}

// The length is checked before any index is used. A field added to PressRecord has to be added
// here, in pickledPress and in the 9.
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
    // Sized before the locked call and filled inside it, which relies on the matrices keeping
    // their shapes for the life of the model.
    std::string values(allFloats(fixed) * sizeof(float), '\0');
    float beta = 0.0f;
    std::string stateFile;
    std::vector<PressRecord> history;
    model.locked([&](ModelState& s) {
        history = model.history();
        char* at = values.data();
        // Layer by layer, so that lazy layers (Pij and Pij (r) after a
        // press) are written without being filled.
        for (const MatrixEntry& entry : matrixCatalogue()) {
            const matrix& m = s.*entry.values;
            const auto cols = static_cast<std::size_t>(m.cols());
            std::vector<float> rows;
            for (std::int32_t k = 0; k < m.layers(); ++k)
                for (std::int32_t i = 0; i < m.rows(); i += 64) {
                    // Rows go in blocks of at most 64, so the scratch buffer stays small whatever
                    // the layer's size. With 150 rows the counts are 64, 64 and 22; the resize
                    // makes the last block exactly 22 rows long, so the copy and the step of at
                    // never pass the matrix's share.
                    const std::int32_t count = std::min(64, m.rows() - i);
                    rows.resize(static_cast<std::size_t>(count) * cols);
                    m.readRows(k, i, count, rows.data());
                    std::memcpy(at, rows.data(), rows.size() * sizeof(float));
                    at += rows.size() * sizeof(float);
                }
        }
        beta = s.beta;
        stateFile = s.stateFileName;
    });
    // Python objects are made only after the locked call, from the C++ copies taken in it.
    py::list presses;
    for (const PressRecord& r : history)
        presses.append(pickledPress(r));
    // Eight items, in the order unpickledModel indexes them. Beta passes through a Python float,
    // which is a double, and comes back as the same float. The state file's name goes as bytes for
    // the same reason as the labels.
    return py::make_tuple(pickleVersion, model.folder(), counts, lists, py::bytes(values), beta,
                          py::bytes(stateFile), presses);
}

ModelPointer unpickledModel(const py::tuple& pickled) {
    // The size is tested first, so an empty tuple is refused before item 0 is read.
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
        // With a count of 3 the list needs 4 entries, the last being the marker. The sum is made
        // in 64 bits, so the largest count cannot overflow. A count of -1 with an empty list
        // passes the size test (0 equals -1 + 1), and the test for empty then stops it before the
        // last entry is read. A null list skips these tests.
        const LabelArray* names = (area.lists.*everyGroup[g]).get();
        // A group's list ends with its marker.
        if (names && (static_cast<std::int64_t>(names->size()) != std::int64_t{counts[g]} + 1 ||
                      names->empty() || (*names)[names->size() - 1] != labelListEnd))
            raiseValueError("modello serializzato non valido: un gruppo ha " +
                            std::to_string(counts[g]) + " settori e " +
                            std::to_string(names->empty() ? 0 : names->size() - 1) + " nomi.");
    }
    // For a group without a list this is the only check of its count, so it must come before sizes
    // are computed from the counts.
    if (!area.layout.countsWithin(maxLabelCount))
        raiseValueError("modello serializzato non valido: un gruppo ha un numero di nomi "
                        "impossibile (da 0 a " +
                        std::to_string(maxLabelCount) + ").");
    // Derived sizes are not pickled. They are worked out again here, before the memory check and
    // the ModelState that take this layout.
    area.layout.computeDerived();
    try {
        checkFitsInMemory(area.layout);
    } catch (const StudyAreaError& e) {
        raiseStudyAreaError(e.what());
    }
    auto state = std::make_unique<ModelState>(std::move(area));
    // The expected length is known only once the state has built its matrices from the layout, so
    // this check follows the construction. It must precede the copying, which trusts the length.
    const std::string values = pickled[4].cast<std::string>();
    if (values.size() != allFloats(*state) * sizeof(float))
        raiseValueError("modello serializzato in un formato sconosciuto.");
    const char* at = values.data();
    for (const MatrixEntry& entry : matrixCatalogue()) {
        matrix& target = (*state).*entry.values;
        // Raw floats keep every bit, NaN included, but also the machine's byte order, so both ends
        // must store floats alike.
        std::memcpy(target.data(), at, target.size() * sizeof(float));
        at += target.size() * sizeof(float);
    }
    state->beta = pickled[5].cast<float>();
    state->stateFileName = pickled[6].cast<std::string>();
    auto model =
        std::make_shared<PythonModel>(std::move(state), pickled[1].cast<std::filesystem::path>());
    // A bad record raises here, and the half-filled model is dropped with the exception instead of
    // reaching the caller.
    for (const py::handle& press : pickled[7].cast<py::list>())
        model->history().push_back(unpickledPress(press));
    return model;
}

} // namespace

void declareCopies(ModelClass& model) {
    model.def("copy", &copyOf, R"doc(
An independent deep copy: every matrix, the names, beta, the state file's name
and the history of presses. Changing one never changes the other.
)doc");
    model.def("__copy__", &copyOf, "copy.copy(m): the same deep copy as m.copy().");
    // The memo is accepted because copy.deepcopy passes it. It can be ignored: copy.deepcopy
    // itself records the result there, so a model referenced twice in one structure is copied
    // once.
    model.def(
        "__deepcopy__", [](PythonModel& m, const py::object&) { return copyOf(m); },
        py::arg("memo"), "copy.deepcopy(m): the same deep copy as m.copy().");

    // unpickledModel returns the shared pointer that ModelClass uses as its holder, so Python
    // takes over that very model.
    model.def(py::pickle(&pickledModel, &unpickledModel));
}

} // namespace ombrive

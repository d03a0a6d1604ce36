/*
 * Carries out a user's edit of a named matrix in two steps. resolveEdit turns the matrix name,
 * labels and indices into plain index lists and changes no element; the first problem ends it with
 * an Italian message for the user. applyEdit then writes the elements and repeats none of those
 * checks, so the state must still have the matrix with the sizes it was resolved against.
 */
#include "model/ScenarioEdit.h"

#include "base/Quoting.h"
#include "model/MatrixCatalogue.h"

#include <cstddef>
#include <string_view>

namespace ombrive {

namespace {

// The connecting words are kept per axis because Italian articles follow the noun: "fra le righe",
// but "fra gli strati". The labels are borrowed, not owned.
struct Axis {
    const LabelArray* labels;
    std::int32_t length;
    const char* name;        // for messages: "righe", "colonne", "strati"
    const char* among;       // "fra le ", "fra gli "
    const char* preposition; // "dalle ", "dagli "
};

// The index an axis gives a label; a label met twice is ambiguous, since the
// user cannot tell which of the two an edit means.
std::variant<std::int32_t, std::string> indexOfLabel(const Axis& axis, const std::string& label,
                                                     const std::string& title) {
    // -1 means not found yet. The loop goes on after a match, as only a full pass can show that
    // the label is unique.
    std::int32_t found = -1;
    for (std::int32_t n = 0; n < axis.length; ++n) {
        if (axis.labels->labelOrEmpty(static_cast<std::size_t>(n)) != label)
            continue;
        if (found >= 0)
            return "l'etichetta " + inQuotes(label) + " compare più volte " + axis.among +
                   axis.name + " di " + title + ": usare l'indice.";
        found = n;
    }
    if (found < 0)
        return "etichetta " + inQuotes(label) + " sconosciuta " + axis.among + axis.name + " di " +
               title + ".";
    return found;
}

std::variant<std::vector<std::int32_t>, std::string>
pickIndices(const Axis& axis, const AxisPick& pick, const std::string& title) {
    std::vector<std::int32_t> indices;
    // An axis of length 0 gives an empty list here, which is no error: applyEdit then has nothing
    // to visit.
    if (pick.every) {
        for (std::int32_t n = 0; n < axis.length; ++n)
            indices.push_back(n);
        return indices;
    }
    for (const auto& item : pick.items) {
        if (const auto* label = std::get_if<std::string>(&item)) {
            auto index = indexOfLabel(axis, *label, title);
            if (auto* message = std::get_if<std::string>(&index))
                return std::move(*message);
            indices.push_back(std::get<std::int32_t>(index));
            continue;
        }
        // Compared in 64 bits before narrowing; 4294967296 cut to 32 bits would pass as index 0.
        const std::int64_t index = std::get<std::int64_t>(item);
        if (index < 0 || index >= axis.length)
            return "indice " + std::to_string(index) + " fuori " + axis.preposition + axis.name +
                   " di " + title + " (da 0 a " + std::to_string(axis.length - 1) + ").";
        // Indices keep the order of the pick, repeats included, so applyEdit visits a repeated one
        // again: adding 5 to row 3 picked twice adds 10.
        indices.push_back(static_cast<std::int32_t>(index));
    }
    return indices;
}

// The arithmetic is done in double and rounded to float once, so scaling by 0.1 uses the double
// 0.1 and not its coarser float.
float edited(float element, EditOperation operation, double value) {
    switch (operation) {
    case EditOperation::set:
        return static_cast<float>(value);
    case EditOperation::add:
        return static_cast<float>(static_cast<double>(element) + value);
    case EditOperation::scale:
        return static_cast<float>(static_cast<double>(element) * value);
    }
    // Reached only by a value outside the three enumerators, which leaves the element as it was.
    return element;
}

} // namespace

FileResult<ResolvedEdit> resolveEdit(ModelState& state, const MatrixEdit& edit) {
    const std::optional<NamedMatrix> m = findMatrix(state, edit.matrixName);
    if (!m)
        return fileFailure(FileErrorKind::badEdit,
                           "matrice " + inQuotes(edit.matrixName) + " sconosciuta.");
    const matrix& values = *m->values;
    const Axis axes[3] = {{m->rows, values.rows(), "righe", "fra le ", "dalle "},
                          {m->cols, values.cols(), "colonne", "fra le ", "dalle "},
                          {m->layers, values.layers(), "strati", "fra gli ", "dagli "}};
    // axes, picks and targets are matched by position, so all three must keep the order rows,
    // columns, layers.
    const AxisPick* picks[3] = {&edit.rows, &edit.cols, &edit.layers};
    ResolvedEdit resolved;
    // applyEdit looks the matrix up again by this title, so findMatrix has to accept it as a name
    // for the same matrix.
    resolved.matrixName = m->title;
    resolved.operation = edit.operation;
    resolved.value = edit.value;
    std::vector<std::int32_t>* targets[3] = {&resolved.rows, &resolved.cols, &resolved.layers};
    for (int a = 0; a < 3; ++a) {
        auto indices = pickIndices(axes[a], *picks[a], m->title);
        if (auto* message = std::get_if<std::string>(&indices))
            return fileFailure(FileErrorKind::badEdit, std::move(*message));
        *targets[a] = std::move(std::get<std::vector<std::int32_t>>(indices));
    }
    return resolved;
}

void applyEdit(ModelState& state, const ResolvedEdit& edit) {
    matrix& values = *findMatrix(state, edit.matrixName)->values;
    for (const std::int32_t k : edit.layers)
        for (const std::int32_t i : edit.rows)
            for (const std::int32_t j : edit.cols) {
                float& element = values.element(i, j, k);
                element = edited(element, edit.operation, edit.value);
            }
}

} // namespace ombrive

#pragma once

#include "base/FileError.h"
#include "model/ModelState.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace ombrive {

// Which indices of one axis an edit touches: every index, or those named by
// a label or a 0-based index, in the order given.
struct AxisPick {
    bool every = true;
    std::vector<std::variant<std::string, std::int64_t>> items;
};

enum class EditOperation { set, add, scale };

// One change of a what-if scenario: a block of one matrix set to, increased
// by or multiplied by a value.
struct MatrixEdit {
    std::string matrixName; // as the batch tool names matrices
    AxisPick rows, cols, layers;
    EditOperation operation = EditOperation::set;
    double value = 0.0;
};

// An edit whose names have been looked up: the matrix's editor title and the
// indices of each axis.
struct ResolvedEdit {
    std::string matrixName;
    std::vector<std::int32_t> rows, cols, layers;
    EditOperation operation = EditOperation::set;
    double value = 0.0;
};

// Looks the matrix and the labels of edit up in the axes of state. On
// failure the message (Italian) says what is unknown or out of range.
FileResult<ResolvedEdit> resolveEdit(ModelState& state, const MatrixEdit& edit);

// Changes every picked element: the new value is formed in double from the
// element's float and the edit's value and rounded to a float once.
void applyEdit(ModelState& state, const ResolvedEdit& edit);

} // namespace ombrive

#pragma once

#include "LabelArray.h"
#include "Matrix.h"
#include "ModelState.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A matrix of the model as the editor shows it: the values, the names of its
// three axes and the editor title.
struct NamedMatrix {
    matrix* values = nullptr;
    const LabelArray* rows = nullptr;
    const LabelArray* cols = nullptr;
    const LabelArray* layers = nullptr;
    std::string title;
    bool highPrecision = false; // C is shown and written with six decimals
};

// The names a matrix is known by: the editor titles in the order of the main
// dialog's buttons, then the aliases.
const std::vector<std::string>& matrixNames();

// The editor titles only, one per matrix that has a button.
const std::vector<std::string>& editorTitles();

bool isMatrixName(std::string_view name);

// The matrix of state called name (an editor title, "PijR", "Esim" or
// "Psim"); nothing for an unknown name. The working matrices Esim and Psim
// carry the names of E and P, whose shapes they share.
std::optional<NamedMatrix> findMatrix(ModelState& state, std::string_view name);

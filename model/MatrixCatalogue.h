#pragma once

#include "matrix/Matrix.h"
#include "model/LabelArray.h"
#include "model/ModelState.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrive {

// The kinds of matrix axis: each gives an axis its length and its names.
enum class MatrixAxis {
    location,       // nLoc: zones, enel units, porto units
    sector,         // nSect
    extendedSector, // nSectExt: the sectors, then occupations and "Non occupati"
    zone,           // nZones
    category,       // nOccExt: the occupations and "Non occupati"
    occupation,     // nOccup
    single,         // one entry
};

std::int32_t axisLength(MatrixAxis axis, const SectorLayout& layout);

// One matrix of the model: what the main dialog, the editor, the batch tool
// and every other front end know it by, where it lives in the state, the
// kinds of its three axes and how many decimals its text export shows.
struct MatrixEntry {
    const char* title; // the editor title, also its name on the command line
    const char* alias; // a second name accepted for it, or null
    int buttonId;      // the main dialog's button that opens it; 0 for none
    matrix ModelState::*values;
    LabelArray ModelState::*rows;
    LabelArray ModelState::*cols;
    LabelArray ModelState::*layers;
    MatrixAxis rowAxis, colAxis, layerAxis;
    int textDecimals; // in the editor grid and the text export
    // What the matrix holds, in a few words for the user (Italian).
    const char* contents;
};

// Every matrix, those with a button in the order of the main dialog's
// buttons first.
std::span<const MatrixEntry> matrixCatalogue();

// The entry whose title or alias is name; null when there is none.
const MatrixEntry* findMatrixEntry(std::string_view name);

// The entry of the main dialog's button id; null for any other control.
const MatrixEntry* matrixEntryForButton(int buttonId);

// A matrix of the model as the editor shows it: the values, the names of its
// three axes and the editor title.
struct NamedMatrix {
    matrix* values = nullptr;
    const LabelArray* rows = nullptr;
    const LabelArray* cols = nullptr;
    const LabelArray* layers = nullptr;
    std::string title;
    bool highPrecision = false; // shown and written with six decimals
};

NamedMatrix namedMatrix(ModelState& state, const MatrixEntry& entry);

// The names a matrix is known by: the editor titles in the order of the main
// dialog's buttons, then the aliases and the matrices without a button.
const std::vector<std::string>& matrixNames();

// The editor titles only, one per matrix that has a button.
const std::vector<std::string>& editorTitles();

bool isMatrixName(std::string_view name);

// What the batch tool and the Python package say of a name that is no
// matrix: the name and every name that is one.
std::string unknownMatrixMessage(std::string_view name);

// What they say of a layer that the matrix does not have.
std::string missingLayerMessage(const NamedMatrix& m, int layer);

// The matrix of state called name (an editor title, "PijR", "Esim" or
// "Psim"); nothing for an unknown name. The working matrices Esim and Psim
// carry the names of E and P, whose shapes they share.
std::optional<NamedMatrix> findMatrix(ModelState& state, std::string_view name);

} // namespace ombrive

#pragma once

#include "matrix/Matrix.h"
#include "model/LabelArray.h"
#include "model/SectorLayout.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ombrive {

class ProbabilitySnapshot;

// The label files of a study area, as read at start-up: one list per group,
// each ending with "$"; null for a file that could not be opened.
struct LabelLists {
    std::unique_ptr<LabelArray> zones, ind, mot, enel, porto, simp, simppop, spop, PA, occup,
        nonocc;
};

// A study area that cannot be set up at all: a label file whose count no
// study area can have, or matrices larger than this machine's memory. The
// message is for the user, in Italian.
class StudyAreaError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The label lists of a study area and the layout their counts give.
struct StudyArea {
    SectorLayout layout;
    LabelLists lists;
};

// Adds the two groups every study area has, whatever its label files say
// ("Pubblica Amministrazione" and "Non occupati"), and computes the layout's
// derived sizes from the group counts.
void completeStudyArea(StudyArea& area);

// The whole model: layout, matrices, axis names, beta and the state file's
// name. Built once; shapes and names never change afterwards.
class ModelState {
  public:
    // Builds every matrix of the area at its initial value. Throws
    // std::bad_alloc when memory runs out while allocating.
    explicit ModelState(StudyArea area);
    ModelState(const ModelState&) = delete;
    ModelState& operator=(const ModelState&) = delete;

    SectorLayout layout;
    LabelLists lists;

    matrix E, Esim, Gamma, C, P, PijR, Psim, D, T, W, Cij, Oi, Dj, Fij, Delta, Tfr, Pij;

    // Row and column names of every matrix that has a button, except PijR and
    // Pij, which are shown with the names of P, E and W.
    LabelArray ERows, ECols, GammaRows, GammaCols, CRows, CCols, PRows, PCols, DRows, DCols, TRows,
        TCols, WRows, WCols, CijRows, CijCols, OiRows, OiCols, DjRows, DjCols, FijRows, FijCols,
        DeltaRows, DeltaCols, TfrRows, TfrCols;
    LabelArray oneLayerLabels;

    float beta = 1.0f;
    std::string stateFileName;

    // For each layer of Pij, whether the last fillPij wrote only finite
    // values there (empty before the first). Whatever else writes Pij leaves
    // it as it was, so it tells about Pij only right after a press.
    std::vector<char> lastFillFinite;

    // What the last press's probabilities came from: Pij's lazy layers read
    // it, and the next press reuses its copy of the costs if Cij is unchanged.
    std::shared_ptr<const ProbabilitySnapshot> lastPress;

    // Whether the pages of PijR have been placed (PressPages.h), and
    // the placing ahead of the first press, joined before the matrices go.
    std::atomic<bool> pressPagesPlaced{false};
    std::jthread pagePlacing;

  private:
    void fillLabels();
};

// Bytes the matrices of a layout take in memory.
double matrixBytes(const SectorLayout& layout);

// An independent copy of a whole state: every matrix and name, beta and the
// state file's name. The label files are not read again. Throws
// std::bad_alloc when memory runs out.
std::unique_ptr<ModelState> copyModelState(const ModelState& source);

} // namespace ombrive

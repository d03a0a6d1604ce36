#pragma once

#include "model/MatrixEdits.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace ombrive {

// The changes made to one matrix during one run of the grid editor, newest
// last, so that they can be undone one by one. The edits themselves go
// straight into the matrix; each step keeps only what its change overwrote
// (a transposition keeps nothing: a second one undoes it).
//
// The values kept are bounded by a budget. When a new step would pass it,
// the oldest steps are forgotten. A change larger than the whole budget
// leaves a mark that undo cannot pass: nothing before it can be undone, since
// that would skip the change in between. While the mark is the newest step a
// command that changed nothing can still take it back (dropNewest).
class EditHistory {
  public:
    // 64 Mi values: 256 MiB, about one copy of every layer of a 1,400-location
    // origin-destination matrix with 30 sectors.
    static constexpr std::size_t defaultBudget = std::size_t{64} << 20;

    explicit EditHistory(std::size_t valueBudget = defaultBudget) : budget(valueBudget) {}

    // Before element (i, j, k) takes a value typed into its cell. Calls for
    // the same element with nothing else in between make one step, which
    // keeps the value from before the first.
    void beforeTyping(const matrix& m, std::int32_t i, std::int32_t j, std::int32_t k);
    // Ends the typing in progress: the next typing is a step of its own.
    void closeTyping();
    // Before range of layer k changes. range must fit m.
    void beforeBlock(const matrix& m, std::int32_t k, CellRange range);
    // Before any element of any layer may change.
    void beforeWhole(const matrix& m);
    // After m was transposed by transposeSquare.
    void afterTranspose();
    // Forgets the newest step when m still holds everything it kept: the
    // command ended up changing nothing.
    void dropIfUnchanged(const matrix& m);
    // Forgets the newest step: the command it was for changed nothing.
    void dropNewest();

    // Whether a change of this many values can be kept for undo.
    bool canRemember(std::size_t values) const { return values <= budget; }

    // True when undo has nothing to put back.
    bool empty() const { return steps.empty() || steps.back().kind == Step::Kind::tooLarge; }
    // True when, for the budget, the history no longer reaches back to the
    // editor's start: old steps were forgotten or a change was too large.
    bool forgotSome() const {
        return forgot || (!steps.empty() && steps.back().kind == Step::Kind::tooLarge);
    }

    // What an undone step covered: a range of one layer, or (layer -1) the
    // whole matrix.
    struct Undone {
        std::int32_t layer = -1;
        CellRange range;
    };
    // Puts back what the newest step changed in m and forgets the step;
    // nothing when there is none or the newest change was too large.
    std::optional<Undone> undo(matrix& m);

  private:
    struct Step {
        enum class Kind { block, whole, transpose, tooLarge } kind = Kind::block;
        std::int32_t layer = -1;
        CellRange range;
        std::vector<float> saved;
        bool typing = false; // a typing step still open
    };

    void push(Step step);
    void markTooLarge();

    std::deque<Step> steps;
    std::size_t savedValues = 0;
    std::size_t budget;
    bool forgot = false;
};

} // namespace ombrive

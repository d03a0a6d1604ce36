/*
 * Keeps a queue of undo steps for one matrix, newest at the back, each holding the values its
 * change is about to overwrite. The before calls must come ahead of the edit, and they all add
 * their step through push, which keeps savedValues equal to the sum of the kept sizes and within
 * the budget by dropping from the front. Undo takes from the back and writes the values into the
 * matrix.
 */
#include "model/EditHistory.h"

#include <algorithm>
#include <new>
#include <utility>

namespace ombrive {

void EditHistory::beforeTyping(const matrix& m, std::int32_t i, std::int32_t j, std::int32_t k) {
    const CellRange cell{i, j, 1, 1};
    if (!steps.empty()) {
        const Step& last = steps.back();
        if (last.typing && last.layer == k && last.range == cell)
            return;
    }
    // Closing here means that at most one step is open for typing, and that it is the newest, so
    // closeTyping need only look at the back.
    closeTyping();
    Step step;
    step.layer = k;
    step.range = cell;
    step.saved = {m.element(i, j, k)};
    step.typing = true;
    push(std::move(step));
}

void EditHistory::closeTyping() {
    if (!steps.empty())
        steps.back().typing = false;
}

void EditHistory::beforeBlock(const matrix& m, std::int32_t k, CellRange range) {
    closeTyping();
    if (range.size() > budget) {
        markTooLarge();
        return;
    }
    Step step;
    step.layer = k;
    step.range = range;
    try {
        step.saved = blockValues(m, k, range);
    } catch (const std::bad_alloc&) {
        markTooLarge();
        return;
    }
    push(std::move(step));
}

void EditHistory::beforeWhole(const matrix& m) {
    closeTyping();
    const std::size_t total = m.layerSize() * static_cast<std::size_t>(m.layers());
    if (total > budget) {
        markTooLarge();
        return;
    }
    Step step;
    step.kind = Step::Kind::whole;
    try {
        step.saved.reserve(total);
    } catch (const std::bad_alloc&) {
        markTooLarge();
        return;
    }
    // Layers are laid end to end, so layer k starts at k * layerSize. Undo and dropIfUnchanged
    // rely on this order and on m having kept its shape.
    for (std::int32_t k = 0; k < m.layers(); ++k)
        step.saved.insert(step.saved.end(), m.layerData(k), m.layerData(k) + m.layerSize());
    push(std::move(step));
}

void EditHistory::afterTranspose() {
    closeTyping();
    Step step;
    step.kind = Step::Kind::transpose;
    push(std::move(step));
}

void EditHistory::dropIfUnchanged(const matrix& m) {
    if (steps.empty())
        return;
    const Step& last = steps.back();
    // A transposition or a mark has no values to compare, so it stays. So does a step that saved a
    // NaN, as NaN never equals itself.
    bool same = false;
    switch (last.kind) {
    case Step::Kind::block:
        same = blockValues(m, last.layer, last.range) == last.saved;
        break;
    case Step::Kind::whole: {
        same = true;
        for (std::int32_t k = 0; k < m.layers() && same; ++k)
            same =
                std::equal(m.layerData(k), m.layerData(k) + m.layerSize(),
                           last.saved.begin() + static_cast<std::ptrdiff_t>(
                                                    m.layerSize() * static_cast<std::size_t>(k)));
        break;
    }
    case Step::Kind::transpose:
    case Step::Kind::tooLarge:
        break;
    }
    if (same)
        dropNewest();
}

std::optional<EditHistory::Undone> EditHistory::undo(matrix& m) {
    if (empty())
        return std::nullopt;
    Step step = std::move(steps.back());
    steps.pop_back();
    savedValues -= step.saved.size();
    switch (step.kind) {
    case Step::Kind::block:
        setBlock(m, step.layer, step.range, step.saved);
        return Undone{step.layer, step.range};
    case Step::Kind::whole:
        for (std::int32_t k = 0; k < m.layers(); ++k)
            std::copy_n(step.saved.begin() + static_cast<std::ptrdiff_t>(
                                                 m.layerSize() * static_cast<std::size_t>(k)),
                        m.layerSize(), m.layerData(k));
        break;
    case Step::Kind::transpose:
        transposeSquare(m);
        break;
    case Step::Kind::tooLarge:
        break;
    }
    // Layer -1 with the full range tells the caller that every layer may have changed.
    return Undone{-1, CellRange{0, 0, m.rows(), m.cols()}};
}

void EditHistory::dropNewest() {
    if (steps.empty())
        return;
    savedValues -= steps.back().saved.size();
    steps.pop_back();
}

// A mark saves no values, so adding it evicts nothing and the older steps stay beneath it. They go
// only when the next step arrives, which is why dropNewest can still bring them back into reach.
void EditHistory::push(Step step) {
    // Nothing before a change too large to keep can be undone any more.
    if (!steps.empty() && steps.back().kind == Step::Kind::tooLarge) {
        steps.clear();
        savedValues = 0;
        forgot = true;
    }
    // With a budget of 10, steps of 4 and 5 kept and a new one of 3, 12 is too many; the 4 goes
    // and 8 remain.
    while (!steps.empty() && savedValues + step.saved.size() > budget) {
        savedValues -= steps.front().saved.size();
        steps.pop_front();
        forgot = true;
    }
    savedValues += step.saved.size();
    steps.push_back(std::move(step));
}

void EditHistory::markTooLarge() {
    Step mark;
    mark.kind = Step::Kind::tooLarge;
    push(std::move(mark));
}

} // namespace ombrive

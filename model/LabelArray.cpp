/*
 * Finds labels without failing past the end, and joins lists that end in a marker into one array
 * through a running index.
 */
#include "model/LabelArray.h"

namespace ombrive {

const std::string& LabelArray::labelOrEmpty(std::size_t n) const {
    static const std::string empty;
    return n < entries.size() ? entries[n] : empty;
}

void appendLabels(LabelArray& target, const LabelArray* labelList, std::size_t& index) {
    if (!labelList)
        return;
    for (std::size_t n = 0; n < labelList->size(); ++n) {
        const std::string& entry = (*labelList)[n];
        if (entry == labelListEnd)
            return;
        // The target must have room, since its operator[] uses at(), which throws
        // std::out_of_range past the end.
        target[index++] = entry;
    }
}

} // namespace ombrive

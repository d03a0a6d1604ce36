#pragma once

#include "matrix/Matrix.h"
#include "model/ModelState.h"

#include <cstddef>

namespace ombrive {

// The nan and infinite values of a matrix: how many, and the position of
// the first one, layer by layer (an index into data()).
struct NonFiniteCells {
    std::size_t count = 0;
    std::size_t first = 0;
};

// Every value looked at, on the model's threads for a large matrix.
NonFiniteCells findNonFiniteCells(const matrix& m);

// The same for Pij right after a press: the layers that the press's fill
// found finite as it wrote them are not read again. With `afterPress`
// false (Pij may have been written since) every layer is looked at.
NonFiniteCells findNonFinitePij(const ModelState& state, bool afterPress);

} // namespace ombrive

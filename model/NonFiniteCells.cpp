#include "model/NonFiniteCells.h"

#include "model/ModelThreads.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ombrive {

namespace {

// A scan reads one float a term; a block is what one task looks at.
constexpr std::size_t blockFloats = std::size_t{1} << 20;

// A float is nan or infinite when all its exponent bits are set; testing the
// bits keeps the scan of a large Pij fast.
std::size_t countIn(const float* v, std::size_t n) {
    std::size_t found = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, v + i, 4);
        found += (bits & 0x7F800000u) == 0x7F800000u;
    }
    return found;
}

std::size_t firstIn(const float* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return i;
    return n;
}

// The cells of values[0 .. n - 1], positions counted from `base`.
NonFiniteCells findIn(const float* values, std::size_t base, std::size_t n) {
    const std::size_t blocks = (n + blockFloats - 1) / blockFloats;
    std::vector<std::size_t> counts(blocks, 0);
    modelthreads::parallelFor(
        blocks, modelthreads::forWork(static_cast<double>(n)), [&](std::size_t b) {
            const std::size_t from = b * blockFloats;
            counts[b] = countIn(values + from, std::min(blockFloats, n - from));
        });
    NonFiniteCells found;
    for (std::size_t b = 0; b < blocks; ++b) {
        if (counts[b] > 0 && found.count == 0) {
            const std::size_t from = b * blockFloats;
            found.first = base + from + firstIn(values + from, std::min(blockFloats, n - from));
        }
        found.count += counts[b];
    }
    return found;
}

void add(NonFiniteCells& to, const NonFiniteCells& more) {
    if (more.count > 0 && to.count == 0)
        to.first = more.first;
    to.count += more.count;
}

// The cells of a lazy layer, computed row block by row block and not kept.
NonFiniteCells findInLazyLayer(const matrix& m, std::int32_t k) {
    const auto cols = std::max<std::size_t>(static_cast<std::size_t>(m.cols()), 1);
    const std::size_t rowsPerBlock = std::max<std::size_t>(blockFloats / cols, 1);
    const auto rows = static_cast<std::size_t>(m.rows());
    const std::size_t blocks = (rows + rowsPerBlock - 1) / rowsPerBlock;
    std::vector<NonFiniteCells> found(blocks);
    modelthreads::parallelFor(
        blocks, modelthreads::forWork(static_cast<double>(m.layerSize()) * 20.0),
        [&](std::size_t b) {
            auto& values = modelthreads::scratch<std::vector<float>, struct LazyRows>();
            const std::size_t from = b * rowsPerBlock, count = std::min(rowsPerBlock, rows - from);
            values.resize(count * cols);
            m.readRows(k, static_cast<std::int32_t>(from), static_cast<std::int32_t>(count),
                       values.data());
            found[b] =
                findIn(values.data(), from * cols, count * static_cast<std::size_t>(m.cols()));
        });
    NonFiniteCells all;
    for (const NonFiniteCells& f : found)
        add(all, f);
    return all;
}

} // namespace

// Lazy layers are looked at without being filled: not at all where their
// press found them finite.
NonFiniteCells findNonFiniteCells(const matrix& m) {
    if (!m.anyLazy())
        return findIn(m.data(), 0, m.size());
    NonFiniteCells found;
    for (std::int32_t k = 0; k < m.layers(); ++k) {
        const std::size_t base = static_cast<std::size_t>(k) * m.layerSize();
        NonFiniteCells layer;
        if (m.lazySource(k)) {
            if (!m.lazySource(k)->knownFinite(k))
                layer = findInLazyLayer(m, k);
        } else {
            layer = findIn(m.layerData(k), 0, m.layerSize());
        }
        if (layer.count > 0)
            layer.first += base;
        add(found, layer);
    }
    return found;
}

NonFiniteCells findNonFinitePij(const ModelState& s, bool afterPress) {
    const matrix& Pij = s.Pij;
    const auto layers = static_cast<std::size_t>(Pij.layers());
    const bool known = afterPress && s.lastFillFinite.size() == layers && !Pij.anyLazy();
    if (!known)
        return findNonFiniteCells(Pij);
    NonFiniteCells found;
    for (std::size_t k = 0; k < layers; ++k)
        if (!s.lastFillFinite[k])
            add(found, findIn(Pij.layerData(static_cast<std::int32_t>(k)), k * Pij.layerSize(),
                              Pij.layerSize()));
    return found;
}

} // namespace ombrive

/*
 * Small helpers that build and fill matrices and copy a layer or a whole file into plain
 * containers, so that tests can compare contents directly.
 */
#pragma once

#include "matrix/Matrix.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace ombrive {

// A one-layer matrix with the given rows of values.
inline std::unique_ptr<matrix> matrixOf(std::initializer_list<std::vector<float>> rows,
                                        std::int32_t layers = 1) {
    const auto nRows = static_cast<std::int32_t>(rows.size());
    // The first row sets the width, so there must be at least one row and no later row may be
    // shorter; extra values in a longer row are ignored.
    const auto nCols = static_cast<std::int32_t>(rows.begin()->size());
    auto m = std::make_unique<matrix>(nRows, nCols, layers);
    std::int32_t i = 0;
    for (const auto& row : rows) {
        // Only layer 0 is written, whatever the number of layers.
        for (std::int32_t j = 0; j < nCols; ++j)
            m->element(i, j, 0) = row[static_cast<std::size_t>(j)];
        ++i;
    }
    return m;
}

// Every element of every layer set to value.
inline void fillWith(matrix& m, float value) {
    for (std::int32_t k = 0; k < m.layers(); ++k)
        for (std::size_t n = 0; n < m.layerSize(); ++n)
            m.layerData(k)[n] = value;
}

inline std::vector<float> layerValues(const matrix& m, std::int32_t k) {
    return std::vector<float>(m.layerData(k), m.layerData(k) + m.layerSize());
}

inline std::string fileText(const std::filesystem::path& p) {
    // Binary mode keeps the bytes as stored; a file that cannot be opened gives an empty string.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace ombrive

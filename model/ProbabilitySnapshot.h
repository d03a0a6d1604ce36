#pragma once

#include "matrix/Matrix.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ombrive {

// What the location probabilities of one press depend on, kept as they were
// when it ran: beta, W, the costs and the denominators S(i, k). Pij's layers
// are lazy with this as their source, so a probability is computed where it
// is read and always comes out as the float the press defines, whatever W,
// Cij or beta hold by then.
class ProbabilitySnapshot final : public LayerSource {
  public:
    std::size_t nLoc = 0, nExt = 0;
    float beta = 0.0f;
    std::vector<float> weights;           // W by layer: nExt rows of nLoc
    std::vector<float> denominators;      // S: nLoc rows of nExt
    std::shared_ptr<const float[]> costs; // Cij, nLoc rows of nLoc
    // Per layer, whether every probability of the layer is known finite.
    std::vector<char> finiteLayer;

    float denominator(std::size_t i, std::size_t k) const { return denominators[i * nExt + k]; }

    void fillRows(std::int32_t layer, std::int32_t firstRow, std::int32_t rowCount,
                  float* out) const override;
    float value(std::int32_t i, std::int32_t j, std::int32_t layer) const override;
    bool knownFinite(std::int32_t layer) const override {
        return static_cast<std::size_t>(layer) < finiteLayer.size() && finiteLayer[layer] != 0;
    }

    // The decays of origins [0, rows) to destinations [first, first + count),
    // origin by origin: out[q * count + d].
    void decayBlock(std::size_t rows, std::size_t first, std::size_t count, double* out) const {
        decayBlock(0, rows, first, count, out);
    }
    // The same for origins [firstRow, firstRow + rows): out[(q - firstRow) * count + d].
    void decayBlock(std::size_t firstRow, std::size_t rows, std::size_t first, std::size_t count,
                    double* out) const;
    // The probabilities of a layer for the same block, from its decays.
    void probabilityBlock(std::int32_t layer, std::size_t rows, std::size_t first,
                          std::size_t count, const double* decays, float* out) const {
        probabilityBlock(layer, 0, rows, first, count, decays, out);
    }
    void probabilityBlock(std::int32_t layer, std::size_t firstRow, std::size_t rows,
                          std::size_t first, std::size_t count, const double* decays,
                          float* out) const;
};

} // namespace ombrive

#include "Matrix.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>

namespace {

void writeToStderr(const char* text, const char* caption, unsigned /*style*/) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

InternalErrorHandler currentHandler = writeToStderr;

static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559,
              "the raw format is IEEE 754 single precision");

// Files are little-endian whatever the host; swap in place on big-endian hosts.
void swapToLittleEndian(float* data, std::size_t count) {
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t n = 0; n < count; ++n) {
            std::uint32_t bits;
            std::memcpy(&bits, data + n, 4);
            bits = __builtin_bswap32(bits);
            std::memcpy(data + n, &bits, 4);
        }
    } else {
        (void)data;
        (void)count;
    }
}

} // namespace

InternalErrorHandler setInternalErrorHandler(InternalErrorHandler handler) {
    InternalErrorHandler previous = currentHandler;
    currentHandler = handler ? handler : writeToStderr;
    return previous;
}

void internalErrorStop(const char* text, const char* caption, unsigned style) {
    currentHandler(text, caption, style);
    std::exit(1);
}

std::string outOfMemoryMessage(double missingBytes) {
    std::string text = "Memoria insufficiente: l'operazione e' stata interrotta";
    if (missingBytes > 0.0) {
        const double megabytes = std::ceil(missingBytes / 1048576.0);
        text += " (servono altri " + std::to_string(static_cast<unsigned long long>(megabytes)) +
                " MB)";
    }
    return text + ".";
}

matrix::matrix(std::int32_t rows, std::int32_t cols, std::int32_t layers)
    : nRows(rows), nCols(cols), nLayers(layers) {
    if (rows < 0 || cols < 0 || layers < 0)
        indexStop();
    storage.reset(new float[size()]());
}

matrix::~matrix() = default;

matrix& matrix::operator=(const matrix& source) {
    if (nRows != source.nRows || nCols != source.nCols || nLayers != source.nLayers)
        internalErrorStop("matrix::operator =\nAssegnazione incompatibile", "Errore interno", 0x10);
    if (this != &source) {
        for (std::int32_t k = 0; k < nLayers; ++k)
            std::memcpy(layerData(k), source.layerData(k), layerSize() * sizeof(float));
    }
    return *this;
}

void matrix::indexStop() {
    internalErrorStop("Errore interno", "Indice fuori limiti", 0);
}

void matrix::writeRaw(std::ostream& out) const {
    const std::size_t bytes = layerSize() * sizeof(float);
    for (std::int32_t k = 0; k < nLayers; ++k) {
        if constexpr (std::endian::native == std::endian::little) {
            out.write(reinterpret_cast<const char*>(layerData(k)),
                      static_cast<std::streamsize>(bytes));
        } else {
            std::vector<float> copy(layerData(k), layerData(k) + layerSize());
            swapToLittleEndian(copy.data(), copy.size());
            out.write(reinterpret_cast<const char*>(copy.data()),
                      static_cast<std::streamsize>(bytes));
        }
    }
}

void matrix::readRaw(std::istream& in) {
    const std::size_t bytes = layerSize() * sizeof(float);
    for (std::int32_t k = 0; k < nLayers; ++k) {
        in.read(reinterpret_cast<char*>(layerData(k)), static_cast<std::streamsize>(bytes));
        swapToLittleEndian(layerData(k), static_cast<std::size_t>(in.gcount()) / sizeof(float));
    }
}

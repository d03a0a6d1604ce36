// Writing and reading one layer of a square matrix in each text layout: the
// editor's "Salva"/"Carica" and the batch tool's import and export.
#include "io/MatrixCsvFile.h"
#include "io/MatrixTextFile.h"

#include "matrix/Matrix.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <sstream>

namespace ombrive {

namespace {

// The sine spreads the values between -500 and 500 with both signs, and it depends on the index
// alone, so each run writes and reads the same text.
std::unique_ptr<matrix> filledMatrix(std::int32_t n) {
    auto m = std::make_unique<matrix>(n, n, 1);
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j)
            m->element(i, j, 0) = std::sin(static_cast<float>(i * n + j)) * 500.0f;
    return m;
}

// Forms 1 and 2 are cast straight to TextForm, so those numbers must stay the enumerators' values.
// writeLayer times this call; readLayer uses it to prepare its input.
std::string textOf(const matrix& m, int form) {
    std::ostringstream out;
    if (form == 3)
        writeMatrixCsv(out, m, 0, nullptr, nullptr);
    else
        writeMatrixText(out, m, static_cast<TextForm>(form), false);
    return out.str();
}

// Arguments: side of the matrix, layout (1 matrix form, 2 vector form, 3 CSV).
void writeLayer(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const int form = static_cast<int>(state.range(1));
    const auto m = filledMatrix(n);
    // The matrix is filled before the loop, so the time covers the formatting, the stream and the
    // copy made by str().
    for (auto _ : state)
        benchmark::DoNotOptimize(textOf(*m, form));
    // The 64-bit iteration count comes first, so the product is not formed in 32 bits.
    state.SetItemsProcessed(state.iterations() * n * n);
}

void readLayer(benchmark::State& state) {
    CsvOptions byPosition;
    // The CSV text is written without label arrays, so it is read by position too.
    byPosition.byPosition = true;
    const auto n = static_cast<std::int32_t>(state.range(0));
    const int form = static_cast<int>(state.range(1));
    const std::string text = textOf(*filledMatrix(n), form);
    matrix m(n, n, 1);
    for (auto _ : state) {
        // Each pass needs a fresh stream, because the last one was read through; the copy of the
        // text is part of the time.
        std::istringstream in(text);
        const FileResult<bool> r = form == 3 ? readMatrixCsv(in, m, 0, nullptr, nullptr, byPosition)
                                             : readMatrixText(in, m, static_cast<TextForm>(form));
        benchmark::DoNotOptimize(r.ok());
    }
    state.SetItemsProcessed(state.iterations() * n * n);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

} // namespace

BENCHMARK(writeLayer)->ArgsProduct({{50, 300}, {1, 2, 3}})->Unit(benchmark::kMicrosecond);
BENCHMARK(readLayer)->ArgsProduct({{50, 300}, {1, 2, 3}})->Unit(benchmark::kMicrosecond);

} // namespace ombrive

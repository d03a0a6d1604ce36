#include "matrix/Matrix.h"
#include "base/InternalError.h"
#include "tests/support/ResidentMemory.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <thread>
#include <vector>

namespace ombrive {

namespace {

TEST(Matrix, NewMatrixIsZeroWithItsShape) {
    matrix m(3, 2, 1);
    EXPECT_EQ(m.rows(), 3);
    EXPECT_EQ(m.cols(), 2);
    EXPECT_EQ(m.layers(), 1);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j)
            EXPECT_EQ(m.element(i, j, 0), 0.0f);
}

// Large storage comes from the kernel's zero pages: zero everywhere, and
// taking memory only where it is written.
TEST(Matrix, LargeMatrixIsZeroAndTakesMemoryWhereWritten) {
    const double before = residentBytes();
    matrix m(4096, 4096, 4); // 256 MiB
    const double created = residentBytes();
    for (std::int32_t k = 0; k < 4; ++k)
        m.element(4095, 4095, k) = static_cast<float>(k + 1);
    m.element(17, 4000, 2) = 5.0f;
    // The five writes touch at most five pages, so even with 2 MiB pages they take about 10 MiB,
    // well under 64. Both readings come before the scan and the copy below, which go through the
    // storage.
    if (before > 0.0) {
        EXPECT_LT(created - before, 16.0 * 1048576.0);
        EXPECT_LT(residentBytes() - before, 64.0 * 1048576.0);
    }
    std::size_t nonZero = 0;
    const float* all = m.data();
    // A step of 1021 floats is 4084 bytes, just under a 4096-byte page. No written index is a
    // multiple of 1021 (16777215, the last of layer 0, leaves 143), so the samples must all be
    // zero; moving a write can break that.
    for (std::size_t n = 0; n < m.size(); n += 1021) // a sample of every page
        nonZero += all[n] != 0.0f;
    EXPECT_EQ(nonZero, 0u);
    EXPECT_EQ(m.element(17, 4000, 2), 5.0f);
    EXPECT_EQ(m.element(4095, 4095, 3), 4.0f);
    EXPECT_EQ(m.element(4095, 4094, 3), 0.0f);
    matrix copy(4096, 4096, 4);
    copy = m;
    EXPECT_EQ(copy.element(17, 4000, 2), 5.0f);
    EXPECT_EQ(std::memcmp(copy.data(), m.data(), m.size() * sizeof(float)), 0);
}

// Placing pages changes no value, written or not, and the memory of the
// placed range is then held (where the kernel can place pages at all).
TEST(Matrix, PlacedPagesKeepEveryValueAndAreHeld) {
    matrix m(2048, 2048, 3); // 48 MiB
    const std::size_t layer = m.layerSize();
    m.element(5, 7, 0) = 1.5f;
    m.element(2047, 2047, 1) = -2.0f;
    m.element(100, 3, 2) = 7.0f;
    const double before = residentBytes();
    // Unaligned ends, a range past the end, nothing at all.
    const bool placed = m.placePages(layer - 3, layer + 5);
    EXPECT_TRUE(m.placePages(m.size() - 10, 100));
    EXPECT_TRUE(m.placePages(m.size() + 10, 100));
    EXPECT_TRUE(m.placePages(0, 0));
    if (placed && before > 0.0) {
        EXPECT_GT(residentBytes() - before, 0.9 * static_cast<double>(layer) * sizeof(float));
    }
    EXPECT_EQ(m.element(5, 7, 0), 1.5f);
    EXPECT_EQ(m.element(2047, 2047, 1), -2.0f);
    EXPECT_EQ(m.element(100, 3, 2), 7.0f);
    std::size_t nonZero = 0;
    for (std::size_t n = 0; n < m.size(); ++n)
        nonZero += m.data()[n] != 0.0f;
    EXPECT_EQ(nonZero, 3u);
}

TEST(Matrix, ElementAddressesRowMajorLayerBlocks) {
    matrix m(2, 3, 2);
    m.element(1, 2, 1) = 7.0f;
    // Row 1, column 2 of three columns is 1 * 3 + 2 = 5 within the layer.
    EXPECT_EQ(m.layerData(1)[5], 7.0f);
    EXPECT_EQ(m.element(1, 2, 0), 0.0f);
}

TEST(Matrix, LayersFollowEachOtherInStorageThatAssignmentKeeps) {
    matrix m(2, 3, 4);
    const float* storage = m.data();
    EXPECT_EQ(m.size(), 24u);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(m.layerData(k), storage + 6 * k);
    matrix source(2, 3, 4);
    source.element(1, 2, 3) = 4.5f;
    m = source;
    // Assignment between equal shapes copies into the existing storage, so pointers taken earlier
    // stay valid and see the new values: 3 * 6 + 1 * 3 + 2 = 23.
    EXPECT_EQ(m.data(), storage);
    EXPECT_EQ(storage[23], 4.5f);
}

TEST(Matrix, RawLayoutIsLittleEndianLayerAfterLayer) {
    matrix m(2, 3, 2);
    m.element(1, 2, 0) = 5.0f;
    m.element(0, 0, 1) = 1.0f;
    std::ostringstream out(std::ios::binary);
    m.writeRaw(out);
    const std::string bytes = out.str();
    ASSERT_EQ(bytes.size(), 48u);
    // Element 5 starts at byte 20, and 5.0f is 0x40A00000 with its low byte first. The explicit
    // length 4 is needed because the literal begins with zero bytes.
    EXPECT_EQ(bytes.substr(20, 4), std::string("\x00\x00\xA0\x40", 4));
    EXPECT_EQ(bytes.substr(24, 4), std::string("\x00\x00\x80\x3F", 4));
}

TEST(Matrix, RawRoundTripIsExact) {
    matrix a(3, 4, 2);
    float v = 0.1f;
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j)
                a.element(i, j, k) = (v *= -1.37f);
    std::stringstream io(std::ios::in | std::ios::out | std::ios::binary);
    a.writeRaw(io);
    matrix b(3, 4, 2);
    b.readRaw(io);
    EXPECT_EQ(std::memcmp(a.layerData(0), b.layerData(0), 48), 0);
    EXPECT_EQ(std::memcmp(a.layerData(1), b.layerData(1), 48), 0);
}

// Eight bytes fill the first two of four floats; the read then stops without an error and leaves
// the last element as it was.
TEST(Matrix, ShortReadKeepsTheRest) {
    matrix m(2, 2, 1);
    m.element(1, 1, 0) = 9.0f;
    std::istringstream in(std::string("\x00\x00\x80\x3F\x00\x00\x00\x40", 8), std::ios::binary);
    m.readRaw(in);
    EXPECT_EQ(m.element(0, 0, 0), 1.0f);
    EXPECT_EQ(m.element(0, 1, 0), 2.0f);
    EXPECT_EQ(m.element(1, 1, 0), 9.0f);
}

TEST(Matrix, AssignmentCopiesAllElementsAndSelfAssignmentKeepsThem) {
    matrix a(4, 4, 2), b(4, 4, 2);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                a.element(i, j, k) = static_cast<float>(100 * k + 10 * i + j);
    b = a;
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(b.element(i, j, k), a.element(i, j, k));
    matrix& alias = a;
    a = alias;
    EXPECT_EQ(a.element(3, 3, 1), 133.0f);
}

class MatrixStops : public ::testing::TestWithParam<std::array<int, 3>> {};

TEST_P(MatrixStops, IndexOutsideEndsWithStatusOneAndMessage) {
    const auto [i, j, k] = GetParam();
    matrix m(3, 2, 2);
    EXPECT_EXIT(m.element(i, j, k) = 1.0f, ::testing::ExitedWithCode(1),
                "Indice fuori limiti: Errore interno");
}

// Each case breaks one axis of the 3 x 2 x 2 shape: one past the end for row, column and layer,
// then -1 for row and column.
INSTANTIATE_TEST_SUITE_P(OutOfRange, MatrixStops,
                         ::testing::Values(std::array<int, 3>{3, 0, 0}, std::array<int, 3>{0, 2, 0},
                                           std::array<int, 3>{0, 0, 2},
                                           std::array<int, 3>{-1, 0, 0},
                                           std::array<int, 3>{0, -1, 0}));

TEST(Matrix, LastElementIsInside) {
    matrix m(3, 2, 2);
    m.element(2, 1, 1) = 4.0f;
    EXPECT_EQ(m.layerData(1)[5], 4.0f);
}

TEST(Matrix, ShapeMismatchEndsWithStatusOneAndMessage) {
    matrix a(4, 4, 1), b(4, 4, 2);
    // Rows and columns agree here, so the layer count alone must be enough to refuse the
    // assignment.
    EXPECT_EXIT(b = a, ::testing::ExitedWithCode(1),
                "Errore interno: matrix::operator =\nAssegnazione incompatibile");
}

void printBracketed(const char* text, const char* caption, unsigned style) {
    std::fprintf(stderr, "[%s|%s|%u]", caption, text, style);
}

void assignMismatchedWithHandler() {
    setInternalErrorHandler(printBracketed);
    matrix a(1, 1, 1), b(2, 1, 1);
    // The handler just prints and returns; ending the process with status 1 remains the matrix
    // code's part.
    b = a;
}

TEST(Matrix, InstalledHandlerReceivesTextCaptionAndStyle) {
    EXPECT_EXIT(assignMismatchedWithHandler(), ::testing::ExitedWithCode(1),
                "\\[Errore interno\\|matrix::operator =\nAssegnazione incompatibile\\|16\\]");
}

// Lazy layers from a source whose values tell where they are; it counts
// the rows it is asked for.
class CountingSource final : public LayerSource {
  public:
    explicit CountingSource(std::int32_t cols) : nCols(cols) {}
    static float at(std::int32_t i, std::int32_t j, std::int32_t k) {
        return static_cast<float>(k * 10000 + i * 100 + j) + 0.5f;
    }
    void fillRows(std::int32_t k, std::int32_t first, std::int32_t count,
                  float* out) const override {
        rowsFilled += count;
        for (std::int32_t r = 0; r < count; ++r)
            for (std::int32_t j = 0; j < nCols; ++j)
                out[r * nCols + j] = at(first + r, j, k);
    }
    float value(std::int32_t i, std::int32_t j, std::int32_t k) const override {
        return at(i, j, k);
    }
    mutable std::atomic<int> rowsFilled{0};

  private:
    std::int32_t nCols;
};

// Readers that do not fill leave the layer lazy; the first access that hands
// out memory fills it, and what is written there afterwards is kept until
// the matrix is made lazy again.
TEST(MatrixLazyLayers, ReadersFillOnlyWhenTheyHandOutMemory) {
    for (std::int32_t rows : {3, 700}) { // heap storage and mapped storage
        matrix m(rows, 900, 3);
        m.element(0, 0, 1) = 42.0f;
        auto source = std::make_shared<CountingSource>(900);
        m.makeLazy(source);
        EXPECT_TRUE(m.anyLazy());
        EXPECT_EQ(m.value(2, 5, 1), CountingSource::at(2, 5, 1));
        std::vector<float> row(900 * 2);
        m.readRows(2, 1, 2, row.data());
        EXPECT_EQ(row[900 + 7], CountingSource::at(2, 7, 2));
        EXPECT_EQ(source->rowsFilled.load(), 2);
        for (std::int32_t k = 0; k < 3; ++k)
            EXPECT_EQ(m.lazySource(k), source.get());
        EXPECT_EQ(m.element(0, 0, 1), CountingSource::at(0, 0, 1)); // filled, the old 42 gone
        EXPECT_EQ(m.lazySource(1), nullptr);
        EXPECT_EQ(m.lazySource(0), source.get());
        m.element(1, 2, 1) = -3.0f;
        EXPECT_EQ(m.value(1, 2, 1), -3.0f);
        const matrix& c = m;
        EXPECT_EQ(c.layerData(0)[901], CountingSource::at(1, 1, 0));
        EXPECT_EQ(c.data()[2 * m.layerSize() + 3], CountingSource::at(0, 3, 2));
        EXPECT_FALSE(m.anyLazy());
        EXPECT_EQ(m.element(1, 2, 1), -3.0f);
        m.makeLazy(source); // a new press: the edit goes
        EXPECT_EQ(m.value(1, 2, 1), CountingSource::at(1, 2, 1));
    }
}

// A whole fill larger than the memory allowed is refused before anything is
// filled, and a refused view does not pin the matrix; a single layer still
// fills.
TEST(MatrixLazyLayers, WholeFillBeyondTheMemoryIsRefusedUpFront) {
    matrix m(700, 900, 3);
    auto source = std::make_shared<CountingSource>(900);
    m.makeLazy(source);
    matrix::setFillLimit(2 * m.layerSize() * sizeof(float));
    EXPECT_THROW(m.materialiseAll(), std::bad_alloc);
    EXPECT_THROW(m.pinnedData(), std::bad_alloc);
    EXPECT_EQ(source->rowsFilled.load(), 0);
    EXPECT_FALSE(m.pinned());
    EXPECT_EQ(m.element(4, 5, 0), CountingSource::at(4, 5, 0)); // one layer fits
    EXPECT_NE(m.pinnedData(), nullptr);                         // so do the other two now
    EXPECT_TRUE(m.pinned());
    matrix::setFillLimit(0);
    EXPECT_EQ(m.data()[2 * m.layerSize()], CountingSource::at(0, 0, 2));
}

// Assignment shares the source of lazy layers and copies the filled ones;
// the raw output writes the values either way.
TEST(MatrixLazyLayers, AssignmentSharesAndRawOutputWritesTheValues) {
    matrix a(4, 5, 2), b(4, 5, 2);
    auto source = std::make_shared<CountingSource>(5);
    a.makeLazy(source);
    a.element(3, 4, 1) = 7.0f;
    b.element(0, 0, 0) = 99.0f;
    b = a;
    EXPECT_EQ(b.lazySource(0), source.get());
    EXPECT_EQ(b.lazySource(1), nullptr);
    EXPECT_EQ(b.value(0, 0, 0), CountingSource::at(0, 0, 0));
    EXPECT_EQ(b.element(3, 4, 1), 7.0f);
    b.element(1, 1, 0) = 5.0f; // filling b leaves a lazy
    EXPECT_EQ(a.lazySource(0), source.get());
    EXPECT_EQ(a.value(1, 1, 0), CountingSource::at(1, 1, 0));
    std::ostringstream raw;
    a.writeRaw(raw);
    float first = 0.0f;
    std::memcpy(&first, raw.str().data(), sizeof(float));
    EXPECT_EQ(first, CountingSource::at(0, 0, 0));
    EXPECT_EQ(raw.str().size(), a.size() * sizeof(float));
}

// Threads reading the same lazy layers at once, each filling or not: every
// read is the source's value and each layer is filled once.
TEST(MatrixLazyLayers, ConcurrentReadersFillEachLayerOnce) {
    matrix m(64, 128, 4);
    auto source = std::make_shared<CountingSource>(128);
    m.makeLazy(source);
    const matrix& c = m;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&c, &wrong, t] {
            for (std::int32_t n = 0; n < 2000; ++n) {
                const std::int32_t i = (n * 7 + t) % 64, j = (n * 13) % 128, k = (n + t) % 4;
                const float v = t % 2 ? c.element(i, j, k) : c.value(i, j, k);
                wrong += v != CountingSource::at(i, j, k);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    m.materialiseAll();
    EXPECT_EQ(source->rowsFilled.load(), 4 * 64);
    EXPECT_FALSE(m.anyLazy());
}

} // namespace

} // namespace ombrive

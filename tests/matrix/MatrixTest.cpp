#include "matrix/Matrix.h"
#include "base/InternalError.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <sstream>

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

// Memory the process holds now, from the kernel's accounting; 0 where it
// cannot be read.
double residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * 4096.0;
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
    if (before > 0.0) {
        EXPECT_LT(created - before, 16.0 * 1048576.0);
        EXPECT_LT(residentBytes() - before, 64.0 * 1048576.0);
    }
    std::size_t nonZero = 0;
    const float* all = m.data();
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
    EXPECT_EXIT(b = a, ::testing::ExitedWithCode(1),
                "Errore interno: matrix::operator =\nAssegnazione incompatibile");
}

void printBracketed(const char* text, const char* caption, unsigned style) {
    std::fprintf(stderr, "[%s|%s|%u]", caption, text, style);
}

void assignMismatchedWithHandler() {
    setInternalErrorHandler(printBracketed);
    matrix a(1, 1, 1), b(2, 1, 1);
    b = a;
}

TEST(Matrix, InstalledHandlerReceivesTextCaptionAndStyle) {
    EXPECT_EXIT(assignMismatchedWithHandler(), ::testing::ExitedWithCode(1),
                "\\[Errore interno\\|matrix::operator =\nAssegnazione incompatibile\\|16\\]");
}

} // namespace

} // namespace ombrive

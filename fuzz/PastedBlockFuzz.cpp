// Any bytes as text pasted into the grid editor from a spreadsheet. The
// reading either refuses with a message or gives a block whose every value
// is a finite float, one per cell; a labelled whole matrix has the target's
// shape. An accepted text that uses '.' reads the same with ',' instead when
// the user's settings name neither as the thousands separator, and the block
// written back as text reads again to the same bits. A matrix layer written
// with awkward labels and read back gives the same floats.
// The editor reads the text it copied itself as if no mark separated
// thousands, since its '.' is always the decimal mark; so do these checks.
//
// Input: one byte of settings, then the text (or, for the round trip, the
// layer's values as raw floats).
//   bits 0-1 thousands separator (0 none, 1 '.', 2 ','), bits 2-3 rows - 1,
//   bits 4-5 cols - 1, bit 6 the target has labels, bit 7 round trip.
#include "fuzz/FuzzSupport.h"
#include "io/CellBlockText.h"
#include "matrix/Matrix.h"
#include "model/LabelArray.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <variant>

namespace ombrive {

namespace {

struct Settings {
    char groupingMark;
    std::int32_t rows, cols;
    bool labels, roundTrip;
};

Settings settingsOf(std::uint8_t b) {
    const char marks[] = {0, '.', ',', 0};
    return {marks[b & 3], 1 + ((b >> 2) & 3), 1 + ((b >> 4) & 3), ((b >> 6) & 1) != 0,
            (b >> 7) != 0};
}

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Labels with what a tab-separated text must quote, and bytes that are not
// UTF-8 (Windows-1252).
LabelArray awkwardLabels(std::size_t n, const char* stem) {
    const char* extras[] = {"", "\t", "\"q\"", "a\r\nb", " x ", "Citt\xe0", "1,5"};
    LabelArray labels(n);
    for (std::size_t i = 0; i < n; ++i)
        labels[i] = stem + std::string(extras[i % std::size(extras)]) + std::to_string(i);
    return labels;
}

void checkBlock(const PastedBlock& block, const PasteTarget& target) {
    FUZZ_REQUIRE(block.rows >= 1 && block.cols >= 1);
    FUZZ_REQUIRE(block.values.size() ==
                 static_cast<std::size_t>(block.rows) * static_cast<std::size_t>(block.cols));
    FUZZ_REQUIRE(std::all_of(block.values.begin(), block.values.end(),
                             [](float v) { return std::isfinite(v); }));
    if (block.wholeMatrix)
        FUZZ_REQUIRE(block.rows == target.rows && block.cols == target.cols);
}

void checkReading(const Settings& s, const std::string& text) {
    const LabelArray rows = awkwardLabels(static_cast<std::size_t>(s.rows), "r");
    const LabelArray cols = awkwardLabels(static_cast<std::size_t>(s.cols), "c");
    const PasteTarget target{s.rows, s.cols, s.labels ? &rows : nullptr,
                             s.labels ? &cols : nullptr};
    const auto read = readPastedBlock(text, target, s.groupingMark);
    if (!read) {
        FUZZ_REQUIRE(!read.message().empty());
        return;
    }
    const PastedBlock& block = *read;
    checkBlock(block, target);

    // Written back as plain text, the block reads to the same bits (the
    // editor reads its own text with '.' as the decimal mark).
    matrix m(block.rows, block.cols, 1);
    std::copy(block.values.begin(), block.values.end(), m.layerData(0));
    const std::string written =
        cellBlockText(m, 0, {0, 0, block.rows, block.cols}, nullptr, nullptr, false);
    const auto again = readPastedBlock(written, PasteTarget{}, 0);
    FUZZ_REQUIRE(again.ok());
    const PastedBlock& back = *again;
    FUZZ_REQUIRE(back.rows == block.rows && back.cols == block.cols);
    for (std::size_t n = 0; n < block.values.size(); ++n)
        FUZZ_REQUIRE(sameBits(back.values[n], block.values[n]));

    // Either mark is a decimal mark when neither separates thousands.
    if (s.groupingMark == 0 && !block.wholeMatrix &&
        text.find_first_of(",\"") == std::string::npos) {
        std::string commas = text;
        std::replace(commas.begin(), commas.end(), '.', ',');
        const auto swapped = readPastedBlock(commas, target, 0);
        FUZZ_REQUIRE(swapped.ok());
        const PastedBlock& other = *swapped;
        FUZZ_REQUIRE(!other.wholeMatrix && other.values.size() == block.values.size());
        for (std::size_t n = 0; n < block.values.size(); ++n)
            FUZZ_REQUIRE(sameBits(other.values[n], block.values[n]));
    }
}

void checkRoundTrip(const Settings& s, std::string_view raw) {
    matrix m(s.rows, s.cols, 1);
    for (std::size_t n = 0; n < m.layerSize() && (n + 1) * 4 <= raw.size(); ++n) {
        float v = 0;
        std::memcpy(&v, raw.data() + n * 4, 4);
        m.layerData(0)[n] = std::isfinite(v) ? v : 0.0f;
    }
    const LabelArray rows = awkwardLabels(static_cast<std::size_t>(s.rows), "r");
    const LabelArray cols = awkwardLabels(static_cast<std::size_t>(s.cols), "c");
    const PasteTarget target{s.rows, s.cols, &rows, &cols};
    const std::string text = cellBlockText(m, 0, {0, 0, s.rows, s.cols}, &rows, &cols, s.labels);
    const auto read = readPastedBlock(text, target, 0);
    FUZZ_REQUIRE(read.ok());
    const PastedBlock& block = *read;
    FUZZ_REQUIRE(block.wholeMatrix == s.labels);
    FUZZ_REQUIRE(block.rows == s.rows && block.cols == s.cols);
    for (std::size_t n = 0; n < m.layerSize(); ++n)
        FUZZ_REQUIRE(sameBits(block.values[n], m.layerData(0)[n]));
}

} // namespace

} // namespace ombrive

using namespace ombrive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzReadingOrRoundTrip(data, size, settingsOf, checkReading, checkRoundTrip);
}

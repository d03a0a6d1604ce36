// Any bytes as a matrix text file, in either form, read into a small matrix.
// What the reader stores must be what the C library's own stdio (fscanf for
// the header, getline for the lines, strtod and strtof for the values) makes
// of the same file by the rules of the two forms: a header that does not fit
// stores nothing; the matrix form stops at the end of the file; the vector
// form stops at the first line that is not an entry of the matrix, keeping
// what the lines before it stored and naming that line. Only layer 0 ever
// changes. A matrix written in either form and read back gives each value as
// the written text reads.
//
// Input: one byte of settings, then the file (or, for the round trip, the
// matrix's values as raw floats).
//   bits 0-1 rows - 1, bits 2-3 cols - 1, bit 4 layers - 1,
//   bit 5 vector form, bit 6 round trip instead of reading, bit 7 six decimals.
#include "base/NumberText.h"
#include "fuzz/FuzzSupport.h"
#include "io/MatrixTextFile.h"
#include "matrix/Matrix.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace ombrive {

namespace {

struct Settings {
    std::int32_t rows, cols, layers;
    TextForm form;
    bool roundTrip;
    bool highPrecision;
};

Settings settingsOf(std::uint8_t b) {
    return {1 + (b & 3),         1 + ((b >> 2) & 3),
            1 + ((b >> 4) & 1),  (b >> 5) & 1 ? TextForm::vectorForm : TextForm::matrixForm,
            ((b >> 6) & 1) != 0, ((b >> 7) & 1) != 0};
}

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// strtod's forms (hexadecimal, infinity, NaN) that are no numbers here.
bool isSpecialForm(const char* start, const char* end) {
    for (const char* p = start; p < end; ++p)
        if (std::memchr("xXiInN", *p, 6))
            return true;
    return false;
}

bool sameFloat(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// What the reader must do, worked out with stdio on a copy of the layer.
struct Expected {
    bool headerFits = false;
    bool stopped = false; // the vector form stopped at a bad line
    std::string badLine;
    int badLineNumber = 0;
    bool stored = false;
    std::vector<float> layer; // layer 0 afterwards
    std::vector<bool> known;  // elements whose value the model can tell
};

class StdioModel {
  public:
    StdioModel(const std::string& text, const Settings& s, const float* layer0)
        : content(text), settings(s) {
        expected.layer.assign(layer0, layer0 + s.rows * s.cols);
        expected.known.assign(expected.layer.size(), true);
        if (!content.empty())
            file = fmemopen(content.data(), content.size(), "r");
    }
    ~StdioModel() {
        if (file)
            std::fclose(file);
        std::free(line);
    }
    StdioModel(const StdioModel&) = delete;
    StdioModel& operator=(const StdioModel&) = delete;

    Expected run() {
        if (!file || !readHeader())
            return expected;
        expected.headerFits = true;
        nextLine();
        nextLine();
        if (settings.form == TextForm::matrixForm)
            readRows();
        else
            readEntries();
        return expected;
    }

  private:
    bool readHeader() {
        long long r = 0, c = 0, l = 0;
        if (std::fscanf(file, "%lld %lld %lld", &r, &c, &l) != 3)
            return false;
        if (r != settings.rows || c != settings.cols || l != settings.layers)
            return false;
        [[maybe_unused]] const int ignored = std::fscanf(file, " ");
        return true;
    }

    // The next line without its LF and a CR before it; false at the end.
    bool nextLine() {
        lineStart = std::ftell(file);
        const ssize_t n = getline(&line, &capacity, file);
        if (n < 0)
            return false;
        text.assign(line, static_cast<std::size_t>(n));
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        return true;
    }

    std::size_t at(std::int32_t i, std::int32_t j) const {
        return static_cast<std::size_t>(i * settings.cols + j);
    }

    void readRows() {
        for (std::int32_t i = 0; i < settings.rows && nextLine(); ++i) {
            std::size_t p = 0;
            while (p < text.size() && text[p] == ' ')
                ++p;
            while (p < text.size() && text[p] != ' ')
                ++p;
            for (std::int32_t j = 0; j < settings.cols; ++j) {
                while (p < text.size() && text[p] == ' ')
                    ++p;
                const char* start = text.c_str() + p;
                char* end = nullptr;
                const double value = std::strtod(start, &end);
                expected.layer[at(i, j)] = static_cast<float>(value);
                expected.known[at(i, j)] = !isSpecialForm(start, end);
                while (p < text.size() && text[p] != ' ')
                    ++p;
            }
            expected.stored = true;
        }
    }

    void readEntries() {
        while (nextLine()) {
            bool blank = true;
            for (char c : text)
                blank = blank && isCSpace(c);
            if (blank)
                continue;
            long long row = 0, col = 0;
            int used = 0;
            const char* start = text.c_str();
            bool ok = std::sscanf(start, "%lld %lld%n", &row, &col, &used) == 2;
            char* end = nullptr;
            float value = 0.0f;
            if (ok) {
                value = std::strtof(start + used, &end);
                if (isSpecialForm(start + used, end)) {
                    giveUp();
                    return;
                }
                ok = end != start + used;
            }
            if (!ok || row < 1 || row > settings.rows || col < 1 || col > settings.cols) {
                expected.stopped = true;
                expected.badLine = text;
                expected.badLineNumber = lineNumberAt(lineStart);
                return;
            }
            expected
                .layer[at(static_cast<std::int32_t>(row - 1), static_cast<std::int32_t>(col - 1))] =
                value;
            expected.stored = true;
        }
    }

    // A value in a form the model cannot compare: from here on only the
    // properties that hold whatever the values are checked.
    void giveUp() {
        expected.known.assign(expected.known.size(), false);
        gaveUp = true;
    }

    int lineNumberAt(long offset) const {
        int number = 1;
        for (long n = 0; n < offset; ++n)
            number += content[static_cast<std::size_t>(n)] == '\n';
        return number;
    }

  public:
    bool gaveUp = false;

  private:
    std::string content;
    Settings settings;
    FILE* file = nullptr;
    char* line = nullptr;
    std::size_t capacity = 0;
    long lineStart = 0;
    std::string text;
    Expected expected;
};

void fillPattern(matrix& m) {
    float v = 0.5f;
    for (std::int32_t k = 0; k < m.layers(); ++k)
        for (std::size_t n = 0; n < m.layerSize(); ++n)
            m.layerData(k)[n] = (v += 1.25f);
}

bool sameLayer(const matrix& a, const matrix& b, std::int32_t k) {
    return std::memcmp(a.layerData(k), b.layerData(k), a.layerSize() * sizeof(float)) == 0;
}

void checkReading(const Settings& s, const std::string& text) {
    matrix m(s.rows, s.cols, s.layers);
    fillPattern(m);
    matrix before(s.rows, s.cols, s.layers);
    before = m;

    std::istringstream in(text, std::ios::binary);
    const FileResult<bool> result = readMatrixText(in, m, s.form);
    StdioModel model(text, s, before.layerData(0));
    const Expected e = model.run();

    for (std::int32_t k = 1; k < s.layers; ++k)
        FUZZ_REQUIRE(sameLayer(m, before, k));
    if (!e.headerFits) {
        FUZZ_REQUIRE(!result.ok() && result.message() == "Formato file non compatibile");
        FUZZ_REQUIRE(!storedAny(result) && sameLayer(m, before, 0));
        return;
    }
    if (model.gaveUp)
        return;
    FUZZ_REQUIRE(result.ok() == !e.stopped);
    FUZZ_REQUIRE(storedAny(result) == e.stored);
    if (e.stopped) {
        FUZZ_REQUIRE(result.message() == e.badLine);
        FUZZ_REQUIRE(failureCaption(result) == "Formato incompatibile");
        FUZZ_REQUIRE(failedLine(result) == e.badLineNumber);
    }
    for (std::size_t n = 0; n < m.layerSize(); ++n)
        if (e.known[n])
            FUZZ_REQUIRE(sameFloat(m.layerData(0)[n], e.layer[n]));
}

// The value as the text written for it reads back: strtod rounded to float
// in the matrix form, strtof in the vector form.
float readBack(float value, const Settings& s) {
    const std::string text = formatFixed(static_cast<double>(value), s.highPrecision ? 6 : 3);
    return s.form == TextForm::matrixForm ? static_cast<float>(std::strtod(text.c_str(), nullptr))
                                          : std::strtof(text.c_str(), nullptr);
}

void checkRoundTrip(const Settings& s, std::string_view raw) {
    matrix m(s.rows, s.cols, s.layers);
    fillPattern(m);
    for (std::size_t n = 0; n < m.layerSize() && (n + 1) * 4 <= raw.size(); ++n) {
        float v;
        std::memcpy(&v, raw.data() + n * 4, 4);
        // Infinity and NaN are written as words, which read as no number.
        m.layerData(0)[n] = std::isfinite(v) ? v : 0.0f;
    }
    std::ostringstream out(std::ios::binary);
    writeMatrixText(out, m, s.form, s.highPrecision);

    matrix back(s.rows, s.cols, s.layers);
    std::istringstream in(out.str(), std::ios::binary);
    const FileResult<bool> result = readMatrixText(in, back, s.form);
    FUZZ_REQUIRE(result.ok() && storedAny(result));
    for (std::size_t n = 0; n < m.layerSize(); ++n)
        FUZZ_REQUIRE(sameFloat(back.layerData(0)[n], readBack(m.layerData(0)[n], s)));
    for (std::int32_t k = 1; k < s.layers; ++k)
        for (std::size_t n = 0; n < back.layerSize(); ++n)
            FUZZ_REQUIRE(back.layerData(k)[n] == 0.0f);
}

} // namespace

} // namespace ombrive

using namespace ombrive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzReadingOrRoundTrip(data, size, settingsOf, checkReading, checkRoundTrip);
}

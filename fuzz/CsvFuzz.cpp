// Any bytes as a CSV table, read into one layer of a small matrix. The
// records must be those a plain RFC 4180 reader written here finds (CR LF or
// LF line ends, a leading byte-order mark skipped, empty lines at the end
// dropped); the table is stored only when every record fits the shape and
// every cell is a number as strtof reads it, and then exactly those values
// land in that layer; otherwise nothing changes anywhere (read by position).
// A layer written and read back by its labels gives the same floats, and
// the labels come back as written.
//
// Input: one byte of settings, then the file (or, for the round trip, the
// layer's values as raw floats).
//   bits 0-1 rows - 1, bits 2-3 cols - 1, bit 4 layers - 1, bits 5-6 layer
//   (possibly one that does not exist), bit 7 round trip instead of reading.
#include "fuzz/FuzzSupport.h"
#include "io/CsvTable.h"
#include "io/MatrixCsvFile.h"
#include "matrix/Matrix.h"
#include "model/LabelArray.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace ombrive {

namespace {

struct Settings {
    std::int32_t rows, cols, layers, layer;
    bool roundTrip;
};

Settings settingsOf(std::uint8_t b) {
    return {1 + (b & 3), 1 + ((b >> 2) & 3), 1 + ((b >> 4) & 1), (b >> 5) & 3, (b >> 7) != 0};
}

bool sameFloat(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

struct Table {
    bool ok = true;
    int errorLine = 0;
    std::vector<CsvRecord> records;
};

// A reader of RFC 4180 written from the rules, character by character.
Table rfc4180(std::string_view text) {
    Table t;
    std::size_t p = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    int line = 1;
    auto lineEndAt = [&](std::size_t q) {
        if (q < text.size() && text[q] == '\n')
            return 1;
        if (q + 1 < text.size() && text[q] == '\r' && text[q + 1] == '\n')
            return 2;
        return 0;
    };
    while (p < text.size()) {
        CsvRecord record;
        record.line = line;
        for (bool more = true; more;) {
            std::string field;
            if (p < text.size() && text[p] == '"') {
                ++p;
                for (;;) {
                    if (p >= text.size()) {
                        t.ok = false;
                        t.errorLine = record.line;
                        return t;
                    }
                    if (text[p] == '"' && p + 1 < text.size() && text[p + 1] == '"') {
                        field += '"';
                        p += 2;
                    } else if (text[p] == '"') {
                        ++p;
                        break;
                    } else {
                        line += text[p] == '\n';
                        field += text[p++];
                    }
                }
            } else {
                while (p < text.size() && text[p] != ',' && !lineEndAt(p))
                    field += text[p++];
            }
            record.fields.push_back(field);
            if (p >= text.size()) {
                more = false;
            } else if (const int end = lineEndAt(p)) {
                p += static_cast<std::size_t>(end);
                ++line;
                more = false;
            } else if (text[p] == ',') {
                ++p;
            } else {
                t.ok = false;
                t.errorLine = record.line;
                return t;
            }
        }
        t.records.push_back(record);
    }
    while (!t.records.empty() && t.records.back().fields.size() == 1 &&
           t.records.back().fields[0].empty())
        t.records.pop_back();
    return t;
}

// The cell as a number: blanks and tabs around it, one optional sign, then
// all of the rest read by strtof; too large is no number. Hexadecimal is no
// number here either, but strtof reads it: such cells make the input one the
// model cannot judge.
struct Cell {
    std::optional<float> value;
    bool judged = true;
};

Cell cellOf(const std::string& field) {
    std::size_t a = 0, b = field.size();
    while (a < b && (field[a] == ' ' || field[a] == '\t'))
        ++a;
    while (b > a && (field[b - 1] == ' ' || field[b - 1] == '\t'))
        --b;
    const std::string s = field.substr(a, b - a);
    if (s.empty() || s.find('\0') != std::string::npos)
        return {};
    const char first = s[0] == '+' || s[0] == '-' ? (s.size() > 1 ? s[1] : '\0') : s[0];
    if (first == ' ' || first == '\t' || first == '\n' || first == '\r' || first == '\v' ||
        first == '\f' || first == '+' || first == '-')
        return {};
    if (s.find_first_of("xX") != std::string::npos)
        return {std::nullopt, false};
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    if (end != s.c_str() + s.size())
        return {};
    const bool infinityWord = s.find_first_of("iI") != std::string::npos;
    if (std::isinf(v) && !infinityWord)
        return {};
    return {v};
}

void fillPattern(matrix& m) {
    float v = 0.5f;
    for (std::int32_t k = 0; k < m.layers(); ++k)
        for (std::size_t n = 0; n < m.layerSize(); ++n)
            m.layerData(k)[n] = (v += 1.25f);
}

bool sameLayer(const matrix& a, const matrix& b, std::int32_t k) {
    for (std::size_t n = 0; n < a.layerSize(); ++n)
        if (!sameFloat(a.layerData(k)[n], b.layerData(k)[n]))
            return false;
    return true;
}

void checkRecords(const std::string& text, const Table& model) {
    const CsvParseOutcome parsed = parseCsv(text);
    FUZZ_REQUIRE(parsed.error.empty() == model.ok);
    if (!model.ok) {
        FUZZ_REQUIRE(parsed.errorLine == model.errorLine);
        return;
    }
    FUZZ_REQUIRE(parsed.records.size() == model.records.size());
    for (std::size_t r = 0; r < parsed.records.size(); ++r) {
        FUZZ_REQUIRE(parsed.records[r].fields == model.records[r].fields);
        FUZZ_REQUIRE(parsed.records[r].line == model.records[r].line);
    }
}

// The values the table gives the layer, or nothing when it must be refused;
// judged is false when a cell is in a form the model cannot tell.
std::optional<std::vector<float>> valuesOf(const Table& t, const Settings& s, bool& judged) {
    const std::size_t width = static_cast<std::size_t>(s.cols) + 1;
    if (!t.ok || t.records.size() != static_cast<std::size_t>(s.rows) + 1)
        return std::nullopt;
    for (const CsvRecord& r : t.records)
        if (r.fields.size() != width)
            return std::nullopt;
    std::vector<float> values;
    for (std::size_t r = 1; r < t.records.size(); ++r)
        for (std::size_t c = 1; c < width; ++c) {
            const Cell cell = cellOf(t.records[r].fields[c]);
            judged = judged && cell.judged;
            if (!cell.value)
                return std::nullopt;
            values.push_back(*cell.value);
        }
    return values;
}

void checkReading(const Settings& s, const std::string& text) {
    const Table model = rfc4180(text);
    checkRecords(text, model);

    matrix m(s.rows, s.cols, s.layers);
    fillPattern(m);
    matrix before(s.rows, s.cols, s.layers);
    before = m;
    std::istringstream in(text, std::ios::binary);
    CsvOptions byPosition; // and by comma, as the model reads
    byPosition.byPosition = true;
    byPosition.separator = ',';
    byPosition.allowNonFinite = true;
    const FileResult<bool> result = readMatrixCsv(in, m, s.layer, nullptr, nullptr, byPosition);

    const bool layerExists = s.layer < s.layers;
    for (std::int32_t k = 0; k < s.layers; ++k)
        if (k != s.layer || !result.ok())
            FUZZ_REQUIRE(sameLayer(m, before, k));
    if (!result.ok())
        FUZZ_REQUIRE(!result.message().empty() && !storedAny(result));

    bool judged = true;
    const auto values = valuesOf(model, s, judged);
    if (!judged)
        return;
    FUZZ_REQUIRE(result.ok() == (layerExists && values.has_value()));
    if (result.ok()) {
        FUZZ_REQUIRE(storedAny(result));
        for (std::size_t n = 0; n < values->size(); ++n)
            FUZZ_REQUIRE(sameFloat(m.layerData(s.layer)[n], (*values)[n]));
    }

    // Unless asked for, a nan or an infinity refuses the whole table.
    matrix strict(s.rows, s.cols, s.layers);
    fillPattern(strict);
    std::istringstream again(text, std::ios::binary);
    byPosition.allowNonFinite = false;
    const FileResult<bool> finiteOnly =
        readMatrixCsv(again, strict, s.layer, nullptr, nullptr, byPosition);
    const bool allFinite = values && std::all_of(values->begin(), values->end(),
                                                 [](float v) { return std::isfinite(v); });
    FUZZ_REQUIRE(finiteOnly.ok() == (result.ok() && allFinite));
    if (!finiteOnly.ok())
        for (std::int32_t k = 0; k < s.layers; ++k)
            FUZZ_REQUIRE(sameLayer(strict, before, k));
}

// Labels with every character CSV must quote.
LabelArray awkwardLabels(std::size_t n, const char* stem) {
    const char* extras[] = {"",
                            ",",
                            "\"q\"",
                            "a\r\nb",
                            " x ",
                            "\n",
                            ("\xEF\xBB\xBF"
                             "bom")};
    LabelArray labels(n);
    for (std::size_t i = 0; i < n; ++i)
        labels[i] = stem + std::string(extras[i % std::size(extras)]) + std::to_string(i);
    return labels;
}

void checkRoundTrip(const Settings& s, std::string_view raw) {
    if (s.layer >= s.layers)
        return;
    matrix m(s.rows, s.cols, s.layers);
    fillPattern(m);
    for (std::size_t n = 0; n < m.layerSize() && (n + 1) * 4 <= raw.size(); ++n)
        std::memcpy(m.layerData(s.layer) + n, raw.data() + n * 4, 4);
    const LabelArray rows = awkwardLabels(static_cast<std::size_t>(s.rows), "r");
    const LabelArray cols = awkwardLabels(static_cast<std::size_t>(s.cols), "c");
    std::ostringstream out(std::ios::binary);
    writeMatrixCsv(out, m, s.layer, &rows, &cols);

    matrix back(s.rows, s.cols, s.layers);
    std::istringstream in(out.str(), std::ios::binary);
    // By label: the rows and columns are found under the labels written.
    CsvOptions asWritten;
    asWritten.allowNonFinite = true; // the raw bytes may be any float
    FUZZ_REQUIRE(readMatrixCsv(in, back, s.layer, &rows, &cols, asWritten).ok());
    FUZZ_REQUIRE(sameLayer(back, m, s.layer));

    const Table t = rfc4180(out.str());
    FUZZ_REQUIRE(t.ok && t.records.size() == rows.size() + 1);
    for (std::size_t j = 0; j < cols.size(); ++j)
        FUZZ_REQUIRE(t.records[0].fields[j + 1] == cols[j]);
    for (std::size_t i = 0; i < rows.size(); ++i)
        FUZZ_REQUIRE(t.records[i + 1].fields[0] == rows[i]);
}

} // namespace

} // namespace ombrive

using namespace ombrive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzReadingOrRoundTrip(data, size, settingsOf, checkReading, checkRoundTrip);
}

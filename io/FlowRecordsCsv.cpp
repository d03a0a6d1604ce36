/*
 * Fills one layer of a matrix from three-field text records, in two passes. The first turns each
 * place into a zero-based index through Places and each value into a number through valueOf, and
 * collects the results; badRecord builds the error for the first record that fails. The second
 * clears the layer and writes what was collected, so it must start after the last check.
 */
#include "io/FlowRecordsCsv.h"

#include "base/NumberText.h"
#include "base/Utf8Text.h"
#include "io/CsvTable.h"
#include "io/MatrixCsvFile.h"
#include "io/TextFileAccess.h"
#include "matrix/Matrix.h"
#include "model/LabelArray.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

namespace ombrive {

namespace {

FileError badRecord(const std::string& path, int line, std::string detail) {
    FileError e;
    e.kind = FileErrorKind::badCsv;
    e.path = path;
    e.line = line;
    e.detail = "file \"" + path + "\", riga " + std::to_string(line) + ": " + std::move(detail);
    return e;
}

// An axis's places by label (as stored and as UTF-8) and by number from 1.
class Places {
  public:
    // When two places share a label, try_emplace keeps the earlier one. A label whose UTF-8 form
    // equals its stored form adds one entry, as the second insertion finds the key taken.
    Places(const LabelArray* labels, std::int32_t count) : size(count) {
        for (std::int32_t n = 0; n < count; ++n) {
            const std::string& label =
                labels != nullptr ? labels->labelOrEmpty(static_cast<std::size_t>(n)) : "";
            byLabel.try_emplace(label, n);
            byLabel.try_emplace(utf8Label(label), n);
        }
    }

    // A label wins over a number: if the first place is labelled "12", the text "12" gives index
    // 0, not 11.
    std::optional<std::int32_t> find(const std::string& text) const {
        if (auto at = byLabel.find(text); at != byLabel.end())
            return at->second;
        // At most nine digits, so the largest number, 999999999, fits in an int32. Empty text is
        // excluded here because all_of accepts an empty range.
        if (!text.empty() && text.size() < 10 &&
            std::all_of(text.begin(), text.end(),
                        [](unsigned char c) { return std::isdigit(c); })) {
            const long n = std::strtol(text.c_str(), nullptr, 10);
            if (n >= 1 && n <= size)
                return static_cast<std::int32_t>(n - 1);
        }
        return std::nullopt;
    }

  private:
    std::int32_t size;
    std::unordered_map<std::string, std::int32_t> byLabel;
};

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The value of a field: the whole text a number (',' as the decimal mark
// with the semicolon separator).
std::optional<double> valueOf(std::string text, char separator) {
    text = trimmed(text);
    // "1,5" becomes "1.5". A point already there stays a decimal mark, so "1.234" is not taken as
    // 1234.
    if (separator == ';')
        std::replace(text.begin(), text.end(), ',', '.');
    std::size_t used = 0;
    const double v = parseLeadingNumber(text, &used);
    // Trailing text, as in "12 km", leaves characters unused and is refused. Empty text needs its
    // own test, since 0 used of 0 would match.
    if (text.empty() || used != text.size())
        return std::nullopt;
    return v;
}

struct Record {
    std::int32_t from, to;
    float value;
};

} // namespace

FileResult<bool> loadFlowRecordsCsv(matrix& m, const std::string& path, std::int32_t layer,
                                    const LabelArray* rowLabels, const LabelArray* colLabels,
                                    char separator) {
    if (layer < 0 || layer >= m.layers())
        return layerMissing(m, layer, path);
    std::string text;
    if (IoResult read = readWholeFile(path, text); !read)
        return FileResult<bool>(read);
    if (separator == 0) {
        const std::string firstLine = text.substr(0, text.find('\n'));
        separator = detectCsvSeparator(firstLine, 3);
    }
    const CsvParseOutcome parsed = parseCsv(text, separator);
    if (!parsed.error.empty())
        return badRecord(path, parsed.errorLine, parsed.error);
    const Places origins(rowLabels, m.rows()), destinations(colLabels, m.cols());
    std::vector<Record> records;
    std::unordered_map<std::int64_t, int> lineOfPair;
    bool first = true;
    for (const CsvRecord& r : parsed.records) {
        // The destination plays no part. With a known origin 1, a first record "1,2,abc" is not
        // skipped but goes on to be reported for its value.
        const bool header = first && r.fields.size() == 3 && !valueOf(r.fields[2], separator) &&
                            !origins.find(trimmed(r.fields[0]));
        first = false;
        if (header)
            continue;
        if (r.fields.size() == 1 && trimmed(r.fields[0]).empty())
            continue;
        if (r.fields.size() != 3)
            return badRecord(path, r.line,
                             "servono 3 campi (origine, destinazione, valore), non " +
                                 std::to_string(r.fields.size()) + ".");
        const std::string from = trimmed(r.fields[0]), to = trimmed(r.fields[1]);
        const auto i = origins.find(from);
        if (!i)
            return badRecord(path, r.line,
                             "l'origine \"" + utf8Label(from) + "\" non è un luogo della matrice.");
        const auto j = destinations.find(to);
        if (!j)
            return badRecord(path, r.line,
                             "la destinazione \"" + utf8Label(to) +
                                 "\" non è un luogo della matrice.");
        const auto v = valueOf(r.fields[2], separator);
        // Tested after narrowing to float: 1e39 is a finite double but infinite as a float.
        if (!v || !std::isfinite(static_cast<float>(*v)))
            return badRecord(path, r.line,
                             "il valore \"" + utf8Label(r.fields[2]) +
                                 "\" non è un numero finito.");
        // Row-major key, unique because *j is below the column count: with 1000 columns, row 2 and
        // column 5 give 2005. The cast comes before the product, as 50000 x 50000 would overflow
        // 32 bits.
        const std::int64_t pair = static_cast<std::int64_t>(*i) * m.cols() + *j;
        if (auto [at, added] = lineOfPair.try_emplace(pair, r.line); !added)
            return badRecord(path, r.line,
                             "la coppia \"" + utf8Label(from) + "\" → \"" + utf8Label(to) +
                                 "\" c'è già alla riga " + std::to_string(at->second) + ".");
        records.push_back({*i, *j, static_cast<float>(*v)});
    }
    // No error is returned from here on. The fill must precede the writes, or it would erase them.
    float* values = m.layerData(layer);
    std::fill(values, values + m.layerSize(), 0.0f);
    for (const Record& r : records)
        m.element(r.from, r.to, layer) = r.value;
    return FileResult<bool>(true);
}

} // namespace ombrive

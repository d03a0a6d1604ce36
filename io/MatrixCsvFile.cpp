#include "MatrixCsvFile.h"

#include "CsvTable.h"
#include "LabelArray.h"
#include "Matrix.h"
#include "NumberText.h"
#include "TextFileAccess.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <istream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

namespace {

constexpr const char* recordEnd = "\r\n";

std::string labelOf(const LabelArray* labels, std::int32_t n) {
    return labels ? labels->labelOrEmpty(static_cast<std::size_t>(n)) : std::string();
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The cell as a float, or nothing when it is not entirely one number. Values
// too small for a float become the nearest float (0 or a subnormal); values
// too large are refused.
std::optional<float> cellValue(std::string_view cell) {
    std::string_view s = trimmed(cell);
    const bool plus = !s.empty() && s.front() == '+';
    if (plus)
        s.remove_prefix(1);
    // One sign at most: from_chars would read the '-' of "+-2" as the sign.
    if (s.empty() || (plus && s.front() == '-'))
        return std::nullopt;
    const char* end = s.data() + s.size();
    float value = 0.0f;
    std::from_chars_result read = std::from_chars(s.data(), end, value);
    if (read.ec == std::errc::result_out_of_range) {
        // The magnitude may be beyond a double's range too (1e-850), so it
        // is judged on the text, not by a second conversion.
        std::size_t used = 0;
        const double wide = parseLeadingNumber(s, &used);
        if (used != s.size() || std::fabs(wide) > 1.0)
            return std::nullopt;
        value = static_cast<float>(wide);
        read = {end, std::errc()};
    }
    if (read.ec != std::errc() || read.ptr != end)
        return std::nullopt;
    return value;
}

std::string quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

std::string countText(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

TextFileResult shapeError(std::string message, int line) {
    FileError e;
    e.kind = FileErrorKind::badCsv;
    e.line = line;
    e.detail = std::move(message);
    return e;
}

// Checks every record against the shape of m and collects the values; the
// matrix is not touched.
class CsvShapeCheck {
  public:
    CsvShapeCheck(const std::vector<CsvRecord>& table, const matrix& target)
        : records(table), m(target) {}

    TextFileResult run(std::vector<float>& values) {
        if (records.empty())
            return shapeError("Il file è vuoto: manca la riga di intestazione.", 1);
        if (auto bad = checkWidth(records.front(), "intestazione"))
            return *bad;
        values.reserve(m.layerSize());
        const std::size_t rows = static_cast<std::size_t>(m.rows());
        for (std::size_t r = 1; r < records.size(); ++r) {
            if (r > rows)
                return shapeError("Riga " + std::to_string(records[r].line) +
                                      " del file: la matrice ha solo " +
                                      countText(rows, "riga", "righe") +
                                      ", questa riga e le seguenti sono in più.",
                                  records[r].line);
            if (auto bad = checkRow(records[r], r, values))
                return *bad;
        }
        if (records.size() - 1 < rows)
            return shapeError("Il file ha " + countText(records.size() - 1, "riga", "righe") +
                                  " di valori, la matrice ne ha " + std::to_string(rows) +
                                  ": manca la riga " + std::to_string(records.size()) +
                                  " della matrice e le seguenti.",
                              records.back().line + 1);
        return TextFileResult::success(false);
    }

  private:
    std::optional<TextFileResult> checkWidth(const CsvRecord& record, const std::string& what) {
        const std::size_t wanted = static_cast<std::size_t>(m.cols()) + 1;
        if (record.fields.size() == wanted)
            return std::nullopt;
        return shapeError("Riga " + std::to_string(record.line) + " del file (" + what +
                              "): " + countText(record.fields.size(), "campo", "campi") +
                              " invece di " + std::to_string(wanted) + " (l'etichetta e " +
                              countText(wanted - 1, "valore", "valori") + ").",
                          record.line);
    }

    std::optional<TextFileResult> checkRow(const CsvRecord& record, std::size_t r,
                                           std::vector<float>& values) {
        const std::string what =
            "riga " + std::to_string(r) + " della matrice, " + quoted(record.fields.front());
        if (auto bad = checkWidth(record, what))
            return bad;
        for (std::size_t c = 1; c < record.fields.size(); ++c) {
            const auto value = cellValue(record.fields[c]);
            if (!value)
                return shapeError("Riga " + std::to_string(record.line) + " del file (" + what +
                                      "), colonna " + std::to_string(c) + " della matrice (" +
                                      quoted(records.front().fields[c]) +
                                      "): " + quoted(record.fields[c]) + " non è un numero.",
                                  record.line);
            values.push_back(*value);
        }
        return std::nullopt;
    }

    const std::vector<CsvRecord>& records;
    const matrix& m;
};

TextFileResult layerMissing(const matrix& m, std::int32_t layer, const std::string& path = {}) {
    FileError e;
    e.kind = FileErrorKind::layerMissing;
    e.path = path;
    e.found = layer;
    e.wanted = m.layers();
    return e;
}

bool layerExists(const matrix& m, std::int32_t layer) {
    return layer >= 0 && layer < m.layers();
}

// Stores the table only when all of it fits.
TextFileResult storeCsv(const std::string& text, matrix& m, std::int32_t layer) {
    const CsvParseOutcome table = parseCsv(text);
    if (!table.error.empty())
        return shapeError("Riga " + std::to_string(table.errorLine) + " del file: " + table.error +
                              ".",
                          table.errorLine);
    std::vector<float> values;
    if (TextFileResult checked = CsvShapeCheck(table.records, m).run(values); !checked)
        return checked;
    std::copy(values.begin(), values.end(), m.layerData(layer));
    return TextFileResult::success(!values.empty());
}

} // namespace

void writeMatrixCsv(std::ostream& out, const matrix& m, std::int32_t layer,
                    const LabelArray* rowLabels, const LabelArray* colLabels) {
    std::string record;
    for (std::int32_t j = 0; j < m.cols(); ++j)
        record += "," + csvField(labelOf(colLabels, j));
    out << record << recordEnd;
    for (std::int32_t i = 0; i < m.rows(); ++i) {
        record = csvField(labelOf(rowLabels, i));
        for (std::int32_t j = 0; j < m.cols(); ++j)
            record += "," + shortestText(m.element(i, j, layer));
        out << record << recordEnd;
    }
}

TextFileResult readMatrixCsv(std::istream& in, matrix& m, std::int32_t layer) {
    if (!layerExists(m, layer))
        return layerMissing(m, layer);
    return storeCsv(std::string(std::istreambuf_iterator<char>(in), {}), m, layer);
}

TextFileResult saveMatrixCsv(const matrix& m, const std::string& path, std::int32_t layer,
                             const LabelArray* rowLabels, const LabelArray* colLabels) {
    if (!layerExists(m, layer))
        return layerMissing(m, layer, path);
    return writeWhole(
        path, [&](std::ostream& out) { writeMatrixCsv(out, m, layer, rowLabels, colLabels); });
}

TextFileResult loadMatrixCsv(matrix& m, const std::string& path, std::int32_t layer) {
    if (!layerExists(m, layer))
        return layerMissing(m, layer, path);
    std::ifstream in;
    if (TextFileResult opened = openForReading(path, in); !opened)
        return opened;
    const std::string text(std::istreambuf_iterator<char>(in), {});
    if (in.bad())
        return readFailure(path, false);
    return inFile(storeCsv(text, m, layer), path);
}

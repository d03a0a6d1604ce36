/*
 * Turns a layer of a matrix into labelled CSV text and back. Loading passes from loadMatrixCsv
 * through readMatrixCsv to checkAndStore, which has a CsvPass fill a scratch copy of the layer and
 * overwrites the matrix after the pass has succeeded. CsvPass reads the header first, because the
 * map from file field to matrix column built there is what each later row is stored by; AxisLabels
 * answers its label lookups. A fault that concerns labels alone triggers a second, purely
 * positional pass over the same stream, so reading needs a stream that can seek. Writing takes
 * rows through RowBlocks, a small window on the layer, and sends finished records to the stream.
 * Failures travel back as FileResult values with messages in Italian.
 */
#include "io/MatrixCsvFile.h"

#include "base/Quoting.h"

#include "base/NumberText.h"
#include "base/Utf8Text.h"
#include "io/CsvTable.h"
#include "io/ReadableFile.h"
#include "io/TextFileAccess.h"
#include "matrix/Matrix.h"
#include "model/LabelArray.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <istream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ombrive {

namespace {

// Holds both bytes itself, so the output stream must be in binary mode: a text stream on Windows
// would turn the LF into CR LF again and give CR CR LF.
constexpr const char* recordEnd = "\r\n";

// n must not be negative: the cast to size_t would turn it into a huge index. A null array gives
// the empty string, so an axis without labels needs no special case in the callers.
std::string labelOf(const LabelArray* labels, std::int32_t n) {
    return labels ? labels->labelOrEmpty(static_cast<std::size_t>(n)) : std::string();
}

// The shortest decimal text that reads back to the same float, with the
// decimal mark of the separator.
std::string valueText(float value, char separator) {
    std::string text = shortestText(value);
    if (separator == ';')
        std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

// Anything but ';' is written as a comma, including the 0 that CsvOptions uses for "not chosen".
char writtenSeparator(char separator) {
    return separator == ';' ? ';' : ',';
}

// Strips spaces and tabs around numbers. Labels do not pass through here: they are compared
// exactly as the reader delivers them, so " Roma" and "Roma" are different labels.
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
    // from_chars takes a leading '-' but not a leading '+', so the plus is removed by hand before
    // the conversion.
    const bool plus = !s.empty() && s.front() == '+';
    if (plus)
        s.remove_prefix(1);
    // One sign at most: from_chars would read the '-' of "+-2" as the sign.
    if (s.empty() || (plus && s.front() == '-'))
        return std::nullopt;
    const char* end = s.data() + s.size();
    float value = 0.0f;
    std::from_chars_result read = std::from_chars(s.data(), end, value);
    // from_chars reports the same error for a number too small and one too large and leaves value
    // unset. Comparing the magnitude with 1 tells the two apart: "1e-50" is below 1 and ends as
    // the float 0, while "1e50" is above 1 and is refused.
    if (read.ec == std::errc::result_out_of_range) {
        // The magnitude may be beyond a double's range too (1e-850), so it
        // is judged on the text, not by a second conversion.
        std::size_t used = 0;
        const double wide = parseLeadingNumber(s, &used);
        // The length test keeps the rule that the whole cell is one number on this path too: in
        // "1e-50x" the number ends after 5 of 6 characters, so the cell is refused.
        if (used != s.size() || std::fabs(wide) > 1.0)
            return std::nullopt;
        value = static_cast<float>(wide);
        // Marks the conversion as complete, so that the common test below accepts the replaced
        // value.
        read = {end, std::errc()};
    }
    // A conversion that stops early is a failure: "12abc" yields 12 with ptr at the 'a', and must
    // not be taken as 12.
    if (read.ec != std::errc() || read.ptr != end)
        return std::nullopt;
    return value;
}

// The singular is used for exactly 1, so 0 takes the plural, as Italian wants: "0 righe", "1
// riga", "2 righe".
std::string countText(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Builds the error for a table that does not fit. labelsOnly is set through labelError for faults
// that reading by position might avoid; checkAndStore tests that claim before it passes the error
// on.
FileResult<bool> shapeError(std::string message, int line, bool labelsOnly = false) {
    FileError e;
    e.kind = FileErrorKind::badCsv;
    e.line = line;
    e.detail = std::move(message);
    e.labelsOnly = labelsOnly;
    return e;
}

std::string lineText(int line) {
    return "Riga " + std::to_string(line) + " del file";
}

// A cell of a file whose decimal mark is ','. A '.' there would be read as
// a decimal point by the number reader but is a thousands separator to the
// spreadsheet that wrote it, so it is refused rather than guessed.
std::optional<float> cellValueWithMark(std::string_view cell, char decimalMark, bool& hasPoint) {
    hasPoint = false;
    if (decimalMark == '.')
        return cellValue(cell);
    if (cell.find('.') != std::string_view::npos) {
        hasPoint = true;
        return std::nullopt;
    }
    // The usual cell is converted on the stack; a long one (a number written
    // with many digits) as a string, so that length never decides.
    char buffer[128];
    if (cell.size() >= sizeof buffer) {
        std::string copy(cell);
        std::replace(copy.begin(), copy.end(), ',', '.');
        return cellValue(copy);
    }
    std::copy(cell.begin(), cell.end(), buffer);
    std::replace(buffer, buffer + cell.size(), ',', '.');
    return cellValue(std::string_view(buffer, cell.size()));
}

// The labels of one axis, to find an index by its label: the label files'
// bytes or their UTF-8 form, which is what this program's CSV files hold.
class AxisLabels {
  public:
    // Enters each label under its own bytes and, where they differ, under its UTF-8 form, both
    // leading to the same index. A null label array makes all names empty, so an axis longer than
    // 1 counts as not unique and is matched in order.
    AxisLabels(const LabelArray* labels, std::int32_t count) {
        for (std::int32_t k = 0; k < count; ++k) {
            names.push_back(labelOf(labels, k));
            // add stands before && on purpose: with the operands swapped, the first repeated label
            // would stop all later ones from being entered in the index.
            unique = add(names.back(), k) && unique;
            const std::string utf8 = utf8Label(names.back());
            // Two different labels can still collide here, when the UTF-8 form of one equals the
            // bytes of another. Such an axis is not unique either, since a label in the file could
            // mean both.
            if (utf8 != names.back())
                unique = add(utf8, k) && unique;
        }
    }

    // Whether every index has a label of its own; if not, labels are
    // matched in order.
    bool isUnique() const { return unique; }
    const std::string& name(std::int32_t k) const { return names[static_cast<std::size_t>(k)]; }
    std::string shown(std::int32_t k) const { return utf8Label(name(k)); }

    // Gives -1 for an unknown label. The answer is unambiguous just when isUnique() holds; with
    // repeated labels the index keeps the first one entered, which is why callers test isUnique()
    // first.
    std::int32_t find(std::string_view label) const {
        const auto it = index.find(std::string(label));
        return it == index.end() ? -1 : it->second;
    }
    // Used for axes matched in order: it checks that the label at position k is the expected one
    // in either form, without the index.
    bool matches(std::int32_t k, std::string_view label) const {
        return label == name(k) || label == utf8Label(name(k));
    }

  private:
    // emplace leaves an existing entry alone and reports false, which is how a repeated label is
    // noticed.
    bool add(const std::string& key, std::int32_t k) { return index.emplace(key, k).second; }

    std::vector<std::string> names;
    std::unordered_map<std::string, std::int32_t> index;
    bool unique = true;
};

// One pass over a table: checks it against m and, when given a place, puts
// the values there (a layer of m's shape, row-major).
class CsvPass {
  public:
    // Keeps references to the matrix and both label sets, so all three must outlive the pass. The
    // row counters and the seen marks carry on from one call to the next, so a pass object serves
    // for one run.
    CsvPass(matrix& target, std::int32_t layer, const AxisLabels& rowNames,
            const AxisLabels& colNames, char separator, bool byPosition)
        : m(target), k(layer), rows(rowNames), cols(colNames), sep(separator),
          positional(byPosition) {}

    // Whether nan and the infinities are taken as values.
    void allowNonFinite(bool allow) { finiteOnly = !allow; }

    // With into null the table is checked but its values go nowhere. Otherwise into must have room
    // for layerSize() floats, and it may be partly filled when an error is returned, so it should
    // not be the matrix's own data.
    FileResult<bool> run(std::istream& in, float* into) {
        values = into;
        CsvReader reader(in, sep);
        CsvRecordView record;
        // No first record means either an empty input or a header the reader could not parse; the
        // reader's error text tells which.
        if (!reader.next(record))
            return reader.error().empty()
                       ? shapeError("Il file è vuoto: manca la riga di intestazione.", 1)
                       : parseError(reader);
        if (auto bad = readHeader(record))
            return *bad;
        // An empty line between two rows is treated as a row with an empty label and goes through
        // the usual checks, while empty lines after the last row are dropped. With a row, two
        // empty lines and another row, both empty lines are checked before the second row, which
        // keeps the rows in file order.
        std::vector<int> pendingEmpty; // empty lines count only when a record follows them
        while (reader.next(record)) {
            if (record.empty()) {
                pendingEmpty.push_back(record.line);
                continue;
            }
            for (int line : pendingEmpty)
                if (auto bad = readRow(emptyRecord(line)))
                    return *bad;
            pendingEmpty.clear();
            if (auto bad = readRow(record))
                return *bad;
        }
        // next() also ends the loop when it meets malformed text. This has to be tested before the
        // rows are counted, or a broken quote would be reported as missing rows.
        if (!reader.error().empty())
            return parseError(reader);
        // Missing rows are reported at the line after the last row read, where they would have
        // been expected.
        if (auto bad = checkAllRows(lastLine + 1))
            return *bad;
        // True says that values were delivered: it is false, though still a success, for a check
        // without a destination or for a layer with no elements.
        return FileResult<bool>(values && m.layerSize() > 0);
    }

  private:
    static FileResult<bool> parseError(const CsvReader& reader) {
        return shapeError(lineText(reader.errorLine()) + ": " + reader.error() + ".",
                          reader.errorLine());
    }

    // One empty field, not none: findRow reads the first field of each record as its label, and
    // for a matrix without columns a single field is the right width.
    CsvRecordView emptyRecord(int line) {
        CsvRecordView r;
        r.fields.emplace_back();
        r.line = line;
        return r;
    }

    std::optional<FileResult<bool>> checkWidth(const CsvRecordView& record,
                                               const std::string& what) const {
        // One field more than the columns, for the label: a matrix with 3 columns needs 4 fields
        // in the header and in each row.
        const std::size_t wanted = static_cast<std::size_t>(m.cols()) + 1;
        if (record.fields.size() == wanted)
            return std::nullopt;
        std::string message = lineText(record.line) + " (" + what +
                              "): " + countText(record.fields.size(), "campo", "campi") +
                              " invece di " + std::to_string(wanted) + " (l'etichetta e " +
                              countText(wanted - 1, "valore", "valori") + ").";
        if (record.fields.size() == 1 && record.line == 1)
            message += " La riga ha un solo campo: i campi non sono separati da " +
                       std::string(sep == ';' ? "';'" : "','") +
                       " (il file usa ',' o ';' come separatore?).";
        return shapeError(message, record.line);
    }

    // Fills columnOf, which readRow uses to place values. For matrix columns A, B, C and a header
    // with an empty cell then C, A, B, columnOf becomes 0, 2, 0, 1: the value in field 1 goes to
    // column 2, that in field 2 to column 0. Entry 0 belongs to the label cell and is not used.
    // The text of the header's first cell is not checked.
    std::optional<FileResult<bool>> readHeader(const CsvRecordView& header) {
        if (auto bad = checkWidth(header, "intestazione"))
            return bad;
        headerLine = header.line;
        headerLabels.assign(header.fields.begin() + 1, header.fields.end());
        columnOf.assign(header.fields.size(), 0);
        std::vector<std::size_t> fieldOfColumn(static_cast<std::size_t>(m.cols()), 0);
        for (std::size_t f = 1; f < header.fields.size(); ++f) {
            const std::int32_t j = static_cast<std::int32_t>(f - 1);
            if (positional) {
                columnOf[f] = j;
                continue;
            }
            const std::string_view label = headerLabels[f - 1];
            const std::string where =
                lineText(header.line) + " (intestazione), campo " + std::to_string(f + 1) + ": ";
            std::int32_t found = j;
            // With repeated column labels a lookup could not tell which column is meant, so each
            // label has to match the column at its own position and found stays j.
            if (!cols.isUnique()) {
                if (!cols.matches(j, label))
                    return labelError(where + inQuotes(label) + " invece di " +
                                          inQuotes(cols.shown(j)) +
                                          ": le colonne della matrice hanno etichette ripetute, "
                                          "quindi il file deve darle nello stesso ordine.",
                                      header.line);
            } else if ((found = cols.find(label)) < 0) {
                return labelError(where + inQuotes(label) +
                                      " non è il nome di nessuna colonna della matrice.",
                                  header.line);
            }
            // Holds the header field that claimed each column; 0 can mean "none yet" because value
            // fields start at 1. Since the width is exact, every label is known and none repeats,
            // all columns are covered, and no separate search for a missing one is needed.
            std::size_t& seen = fieldOfColumn[static_cast<std::size_t>(found)];
            if (seen != 0)
                return labelError(where + "la colonna " + inQuotes(label) + " c'è già al campo " +
                                      std::to_string(seen + 1) + ".",
                                  header.line);
            seen = f;
            columnOf[f] = found;
        }
        // The copy of the labels points into the reader's record, which the
        // next record replaces.
        headerText.assign(headerLabels.begin(), headerLabels.end());
        headerLabels.clear();
        rowSeenAt.assign(static_cast<std::size_t>(m.rows()), 0);
        return std::nullopt;
    }

    // Decides which matrix row a record belongs to and marks it as taken. dataRows goes up before
    // anything can fail, so in order the first record gets row 0, the second row 1.
    std::optional<FileResult<bool>> findRow(const CsvRecordView& record, std::int32_t& row) {
        ++dataRows;
        const std::string_view label = record.fields.front();
        if (positional || !rows.isUnique()) {
            row = static_cast<std::int32_t>(dataRows - 1);
            // Too many rows is a fault of shape, not of labels, because reading by position would
            // not help. When rows are found by label, a surplus row shows up as an unknown or
            // repeated label instead.
            if (row >= m.rows())
                return shapeError(
                    lineText(record.line) + ": la matrice ha solo " +
                        countText(static_cast<std::size_t>(m.rows()), "riga", "righe") +
                        ", questa riga e le seguenti sono in più.",
                    record.line);
            if (!positional && !rows.matches(row, label))
                return labelError(lineText(record.line) + ": " + inQuotes(label) + " invece di " +
                                      inQuotes(rows.shown(row)) +
                                      ": le righe della matrice hanno etichette ripetute, "
                                      "quindi il file deve darle nello stesso ordine.",
                                  record.line);
        } else if ((row = rows.find(label)) < 0) {
            return labelError(lineText(record.line) + ": " + inQuotes(label) +
                                  " non è il nome di nessuna riga della matrice.",
                              record.line);
        }
        // File lines count from 1, so 0 is free to mean "not seen". Keeping the line, not just a
        // flag, lets the message say where the row first appeared.
        int& seen = rowSeenAt[static_cast<std::size_t>(row)];
        if (seen != 0)
            return labelError(lineText(record.line) + ": la riga " + inQuotes(label) +
                                  " c'è già alla riga " + std::to_string(seen) + " del file.",
                              record.line);
        seen = record.line;
        return std::nullopt;
    }

    // The row is found before the width is checked, so that a message about the width can name the
    // matrix row. As a result, a record with both a wrong label and a wrong width is reported for
    // its label.
    std::optional<FileResult<bool>> readRow(const CsvRecordView& record) {
        lastLine = record.line;
        std::int32_t row = 0;
        if (auto bad = findRow(record, row))
            return bad;
        const std::string what = "riga " + std::to_string(row + 1) + " della matrice, " +
                                 inQuotes(record.fields.front());
        if (auto bad = checkWidth(record, what))
            return bad;
        const char mark = sep == ';' ? ',' : '.';
        // Row-major offset: with 5 columns, row 2 starts at element 10. It stays null in a check
        // without a destination.
        float* target =
            values ? values + static_cast<std::size_t>(row) * static_cast<std::size_t>(m.cols())
                   : nullptr;
        for (std::size_t f = 1; f < record.fields.size(); ++f) {
            bool hasPoint = false;
            const auto value = cellValueWithMark(record.fields[f], mark, hasPoint);
            // f counts fields in the file and j columns in the matrix; they differ when the header
            // lists the columns in another order. Messages pair j with headerText[f - 1], the
            // label of that same field.
            const std::int32_t j = columnOf[f];
            if (!value)
                return shapeError(
                    lineText(record.line) + " (" + what + "), colonna " + std::to_string(j + 1) +
                        " della matrice (" + inQuotes(headerText[f - 1]) +
                        "): " + inQuotes(record.fields[f]) + " non è un numero." +
                        (hasPoint ? " Con ';' come separatore i decimali si separano con la "
                                    "virgola; il punto (separatore delle migliaia?) non è "
                                    "ammesso."
                                  : ""),
                    record.line);
            // The number reader accepts texts such as "nan" and "inf", so they get this far as
            // valid numbers and need a test of their own.
            if (finiteOnly && !std::isfinite(*value))
                return nonFinite(record, row, j, f);
            if (target)
                target[j] = *value;
        }
        return std::nullopt;
    }

    // One nan or infinity spreads through every step of the model into beta
    // and every result, so it is refused unless asked for.
    FileResult<bool> nonFinite(const CsvRecordView& record, std::int32_t row, std::int32_t j,
                               std::size_t f) const {
        // Fills the separate fields of FileError instead of composing a sentence: row and column
        // are numbered from 1, and detail is the cell's text as it stands in the file.
        FileError e;
        e.kind = FileErrorKind::nonFiniteValue;
        e.line = record.line;
        e.row = row + 1;
        e.column = j + 1;
        e.rowLabel = std::string(record.fields.front());
        e.columnLabel = headerText[f - 1];
        e.detail = std::string(record.fields[f]);
        return e;
    }

    std::optional<FileResult<bool>> checkAllRows(int line) const {
        const std::size_t wanted = static_cast<std::size_t>(m.rows());
        // A count is enough here: findRow has already refused unknown, repeated and surplus rows,
        // so as many records as rows means that each row was given once.
        if (dataRows >= wanted)
            return std::nullopt;
        // When rows are taken in order, the missing ones are those at the end: after 2 rows of 5,
        // the message names row 3 and the following ones.
        if (positional || !rows.isUnique())
            return shapeError("Il file ha " + countText(dataRows, "riga", "righe") +
                                  " di valori, la matrice ne ha " + std::to_string(wanted) +
                                  ": manca la riga " + std::to_string(dataRows + 1) +
                                  " della matrice e le seguenti.",
                              line);
        // The search cannot run past the end: fewer distinct rows were seen than the matrix has,
        // so at least one mark is still 0. It names the first gap; with rows 0 and 2 seen out of
        // 4, that is row 1, shown as 2.
        std::int32_t missing = 0;
        while (rowSeenAt[static_cast<std::size_t>(missing)] != 0)
            ++missing;
        // Reported as a label fault since it names a label, but too few rows also fail by
        // position, so checkAndStore clears the mark.
        return labelError("Manca la riga " + inQuotes(rows.shown(missing)) + " (riga " +
                              std::to_string(missing + 1) + " della matrice): il file ha " +
                              countText(dataRows, "riga", "righe") +
                              " di valori, la matrice ne ha " + std::to_string(wanted) + ".",
                          line);
    }

    // A fault of labels; whether it is the only one, the caller finds out.
    static FileResult<bool> labelError(std::string message, int line) {
        return shapeError(std::move(message), line, true);
    }

    matrix& m;
    std::int32_t k;
    const AxisLabels& rows;
    const AxisLabels& cols;
    char sep;
    bool positional;
    bool finiteOnly = true;
    float* values = nullptr;
    int headerLine = 0;
    int lastLine = 1;
    std::size_t dataRows = 0;
    // Views into the header record, valid just while readHeader runs; headerText owns the copies
    // that later messages need.
    std::vector<std::string_view> headerLabels;
    std::vector<std::string> headerText;
    std::vector<std::int32_t> columnOf; // header field -> matrix column
    std::vector<int> rowSeenAt;         // matrix row -> line of the file, 0 if not yet
};

bool layerExists(const matrix& m, std::int32_t layer) {
    return layer >= 0 && layer < m.layers();
}

// An explicit ',' or ';' is obeyed. Otherwise the first line is examined, with the field count the
// matrix calls for as a guide, and the stream is put back where it was so that the pass still sees
// the header.
char separatorOf(std::istream& in, const matrix& m, char asked) {
    if (asked == ',' || asked == ';')
        return asked;
    const std::streampos start = in.tellg();
    std::string first;
    readRawLine(in, first);
    // A file with a single line may have been read to its end; the state flags are cleared so that
    // they cannot make the seek fail.
    in.clear();
    in.seekg(start);
    return detectCsvSeparator(first, static_cast<std::size_t>(m.cols()) + 1);
}

// Reads the table once into a copy of the layer, which takes the layer's
// place only when the whole table fitted: a file changed while it is read
// can never leave the matrix half replaced. A fault of the labels alone is
// marked as such when the table would be read by position.
FileResult<bool> checkAndStore(std::istream& in, matrix& m, std::int32_t layer,
                               const LabelArray* rowLabels, const LabelArray* colLabels,
                               const CsvOptions& options) {
    const AxisLabels rows(rowLabels, m.rows());
    const AxisLabels cols(colLabels, m.cols());
    const char sep = separatorOf(in, m, options.separator);
    // Taken after separatorOf has put the stream back, so it marks the start of the table for a
    // second pass.
    const std::streampos start = in.tellg();
    std::vector<float> values(m.layerSize());
    CsvPass pass(m, layer, rows, cols, sep, options.byPosition);
    pass.allowNonFinite(options.allowNonFinite);
    FileResult<bool> read = pass.run(in, values.data());
    if (!read) {
        // A pass stops at its first fault, so a wrong label may hide a wrong width or a bad number
        // further on. The second pass ignores labels and stores nothing; if it fails too, the
        // first message is kept but no longer claims that labels are the sole obstacle.
        if (read.error().labelsOnly) {
            in.clear();
            in.seekg(start);
            CsvPass positional(m, layer, rows, cols, sep, true);
            if (!positional.run(in, nullptr).ok()) {
                FileError e = read.error();
                e.labelsOnly = false;
                return e;
            }
        }
        return read;
    }
    // Reached after a complete and successful pass, so each element of values has been set from
    // the file.
    std::copy(values.begin(), values.end(), m.layerData(layer));
    return read;
}

// The label is converted to UTF-8 first and then made into a field for the separator in use, on
// which the need for quotes depends.
std::string csvLabel(const LabelArray* labels, std::int32_t n, char separator) {
    return csvField(utf8Label(labelOf(labels, n)), separator);
}

} // namespace

// found is the index that was asked for, counted from 0, and wanted is the number of layers: layer
// 3 of a matrix with 3 layers gives 3 and 3, since the last valid index is 2.
FileResult<bool> layerMissing(const matrix& m, std::int32_t layer, const std::string& path) {
    FileError e;
    e.kind = FileErrorKind::layerMissing;
    e.path = path;
    e.found = layer;
    e.wanted = m.layers();
    return e;
}

namespace {

// A layer's rows a block at a time, read without filling a lazy layer (Pij
// and Pij (r) after a press): an export of every layer holds one block.
class RowBlocks {
  public:
    RowBlocks(const matrix& source, std::int32_t k) : m(source), layer(k) {}
    // Returns row i, loading a new block that starts at i when the row is outside the current one.
    // Read in order, 70 rows come in blocks of 32, 32 and 6; row 40 is then at offset 8 of the
    // second block. The pointer holds until a later call loads another block. i must be within the
    // matrix.
    const float* row(std::int32_t i) {
        if (i < first || i >= first + count) {
            first = i;
            count = std::min(blockRows, m.rows() - i);
            values.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(m.cols()));
            m.readRows(layer, first, count, values.data());
        }
        return values.data() +
               static_cast<std::size_t>(i - first) * static_cast<std::size_t>(m.cols());
    }

  private:
    static constexpr std::int32_t blockRows = 32;
    const matrix& m;
    std::int32_t layer;
    // A count of 0 makes the window empty, so the first call to row() loads a block whatever i is.
    std::int32_t first = 0, count = 0;
    std::vector<float> values;
};

} // namespace

void writeMatrixCsv(std::ostream& out, const matrix& m, std::int32_t layer,
                    const LabelArray* rowLabels, const LabelArray* colLabels, char separator) {
    const char sep = writtenSeparator(separator);
    std::string record;
    // Each label is preceded by the separator, so the record begins with one, and that forms the
    // empty first cell above the row labels.
    for (std::int32_t j = 0; j < m.cols(); ++j)
        record += sep + csvLabel(colLabels, j, sep);
    out << record << recordEnd;
    RowBlocks rows(m, layer);
    for (std::int32_t i = 0; i < m.rows(); ++i) {
        record = csvLabel(rowLabels, i, sep);
        const float* values = rows.row(i);
        for (std::int32_t j = 0; j < m.cols(); ++j)
            record += sep + valueText(values[j], sep);
        out << record << recordEnd;
    }
}

// The column labels are prepared once, since they recur in every row of every layer; layer and row
// texts are built once per layer and per row, with their separators attached. readMatrixCsv
// expects the table with one field per column, not this form. A matrix without layers gives the
// heading alone.
void writeMatrixCsvLayers(std::ostream& out, const matrix& m, const LabelArray* rowLabels,
                          const LabelArray* colLabels, const LabelArray* layerLabels,
                          char separator) {
    const char sep = writtenSeparator(separator);
    out << "strato" << sep << "riga" << sep << "colonna" << sep << "valore" << recordEnd;
    std::vector<std::string> colText;
    for (std::int32_t j = 0; j < m.cols(); ++j)
        colText.push_back(csvLabel(colLabels, j, sep));
    std::string record;
    for (std::int32_t k = 0; k < m.layers(); ++k) {
        const std::string layerText = csvLabel(layerLabels, k, sep) + sep;
        RowBlocks rows(m, k);
        for (std::int32_t i = 0; i < m.rows(); ++i) {
            const std::string rowText = layerText + csvLabel(rowLabels, i, sep) + sep;
            const float* values = rows.row(i);
            for (std::int32_t j = 0; j < m.cols(); ++j) {
                record = rowText;
                record += colText[static_cast<std::size_t>(j)];
                record += sep;
                record += valueText(values[j], sep);
                out << record << recordEnd;
            }
        }
    }
}

FileResult<bool> readMatrixCsv(std::istream& in, matrix& m, std::int32_t layer,
                               const LabelArray* rowLabels, const LabelArray* colLabels,
                               const CsvOptions& options) {
    if (!layerExists(m, layer))
        return layerMissing(m, layer);
    // The separator search and the second pass both go back to the start of the table, which needs
    // a position to return to; a pipe, for example, has none.
    if (in.tellg() == std::streampos(-1)) {
        // A stream that cannot be read twice is read once into memory.
        std::istringstream copy(std::string(std::istreambuf_iterator<char>(in), {}),
                                std::ios::binary);
        return checkAndStore(copy, m, layer, rowLabels, colLabels, options);
    }
    return checkAndStore(in, m, layer, rowLabels, colLabels, options);
}

FileResult<bool> saveMatrixCsv(const matrix& m, const std::string& path, std::int32_t layer,
                               const LabelArray* rowLabels, const LabelArray* colLabels,
                               char separator) {
    // Checked before writeWhole is called, so a wrong layer number does not touch a file already
    // at path.
    if (!layerExists(m, layer))
        return layerMissing(m, layer, path);
    return writeWhole(path, [&](std::ostream& out) {
        writeMatrixCsv(out, m, layer, rowLabels, colLabels, separator);
    });
}

FileResult<bool> saveMatrixCsvLayers(const matrix& m, const std::string& path,
                                     const LabelArray* rowLabels, const LabelArray* colLabels,
                                     const LabelArray* layerLabels, char separator) {
    // No layer number is taken, so there is none to check: the writer goes through the layers the
    // matrix has.
    return writeWhole(path, [&](std::ostream& out) {
        writeMatrixCsvLayers(out, m, rowLabels, colLabels, layerLabels, separator);
    });
}

FileResult<bool> loadMatrixCsv(matrix& m, const std::string& path, std::int32_t layer,
                               const LabelArray* rowLabels, const LabelArray* colLabels,
                               const CsvOptions& options) {
    if (!layerExists(m, layer))
        return layerMissing(m, layer, path);
    ReadableFile file(path);
    if (!file.opened())
        return openFailure(path, file);
    FileResult<bool> result = readMatrixCsv(file.stream(), m, layer, rowLabels, colLabels, options);
    // Tested before the parse result is used: a read that breaks off looks to the parser like the
    // end of the file, and its complaint about missing rows would hide the real cause.
    if (file.readError())
        return readFailure(path, file, false);
    // Errors made while parsing a stream carry no path, so it is supplied here, where the file is
    // known.
    return inFile(std::move(result), path);
}

} // namespace ombrive

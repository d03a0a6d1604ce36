/*
 * Turns a rectangle of one matrix layer into tab-separated text and turns pasted text back into
 * numbers, or into an Italian message saying why it was refused. Reading splits the text into
 * cells, checks that the rows are equally wide, decides whether labels are absent, equal to the
 * target's or to be looked up, and then parses the values. The later steps index cells freely
 * because the width test comes first. No matrix is changed here.
 */
#include "io/CellBlockText.h"

#include "base/Quoting.h"

#include "base/NumberText.h"
#include "base/TypedNumber.h"
#include "base/Utf8Text.h"
#include "matrix/Matrix.h"
#include "model/LabelArray.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace ombrive {

namespace {

// ---- writing ------------------------------------------------------------

std::string labelText(const LabelArray* labels, std::int32_t n) {
    // Both copying and label matching go through this conversion, so a label written out compares
    // equal when it is pasted back. Without a label array each name is empty.
    return labels ? utf8Label(labels->labelOrEmpty(static_cast<std::size_t>(n))) : std::string();
}

// Quotes a field when splitCells would otherwise break it up or trimmed would drop its outer
// spaces. Inner quotes are doubled, so a"b becomes "a""b".
std::string cellField(const std::string& text) {
    const bool plain = text.find_first_of("\t\r\n\"") == std::string::npos &&
                       (text.empty() || (text.front() != ' ' && text.back() != ' '));
    if (plain)
        return text;
    std::string field = "\"";
    for (const char c : text) {
        if (c == '"')
            field += '"';
        field += c;
    }
    return field + '"';
}

// ---- reading ------------------------------------------------------------

struct Cell {
    std::string text;
    bool quoted = false;
};
using CellRows = std::vector<std::vector<Cell>>;

// Fields separated by tabs, records by LF or CR LF; a field that starts with
// a quote runs to its closing quote. The line break after the last record
// makes no empty record.
CellRows splitCells(std::string_view text) {
    CellRows rows(1);
    rows.back().emplace_back();
    std::size_t n = 0;
    while (n < text.size()) {
        Cell& cell = rows.back().back();
        const char c = text[n];
        // A quote opens a quoted field only at the very start of a cell; in ab"c it is an ordinary
        // character. A missing closing quote makes the cell take the rest of the text, tabs and
        // line breaks included.
        if (c == '"' && cell.text.empty() && !cell.quoted) {
            cell.quoted = true;
            for (++n; n < text.size(); ++n) {
                if (text[n] != '"') {
                    cell.text += text[n];
                } else if (n + 1 < text.size() && text[n + 1] == '"') {
                    cell.text += '"';
                    ++n;
                } else {
                    ++n;
                    break;
                }
            }
            // n already stands after the closing quote. Characters between it and the next tab or
            // line break are still appended, so "a"b reads as ab.
            continue;
        }
        ++n;
        if (c == '\t') {
            // emplace_back may move the cells, so the reference cell must not be used after it.
            rows.back().emplace_back();
        } else if (c == '\n' || (c == '\r' && n < text.size() && text[n] == '\n')) {
            if (c == '\r')
                ++n;
            // A new row needs text after the break: "1\n" gives one row, while "1\n\n" gives two,
            // the second with one empty cell.
            if (n < text.size()) {
                rows.emplace_back();
                rows.back().emplace_back();
            }
        } else {
            cell.text += c;
        }
    }
    return rows;
}

std::string_view trimmed(const Cell& cell) {
    std::string_view s = cell.text;
    if (cell.quoted)
        return s;
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

std::string place(std::size_t row, std::size_t col) {
    return "riga " + std::to_string(row + 1) + ", colonna " + std::to_string(col + 1);
}

std::string atPlace(std::size_t row, std::size_t col) {
    std::string where = place(row, col) + " del testo incollato: ";
    where[0] = 'R';
    return where;
}

std::string cellCount(std::size_t n) {
    return n == 1 ? "1 cella" : std::to_string(n) + " celle";
}

struct Position {
    std::size_t row = 0, col = 0;
};

std::string thousandsMessage(std::size_t row, std::size_t col, std::string_view text) {
    return atPlace(row, col) + inQuotes(text) +
           " contiene un separatore delle migliaia. Copiare i numeri senza separatori delle "
           "migliaia.";
}

// The numbers of rows [firstRow ..) and columns [firstCol ..) of cells.
std::variant<PastedBlock, std::string> readNumbers(const CellRows& cells, std::size_t firstRow,
                                                   std::size_t firstCol, char groupingMark) {
    // Two passes are needed, because whether a point or comma is a decimal mark depends on the
    // whole block. This one stops at the first unusable cell, row by row, and collects the
    // evidence on the marks.
    std::vector<NumberCell> numbers;
    std::optional<Position> firstPoint, firstComma;
    bool pointMaybeGrouping = true, commaMaybeGrouping = true;
    for (std::size_t r = firstRow; r < cells.size(); ++r)
        for (std::size_t c = firstCol; c < cells[r].size(); ++c) {
            const std::string_view text = trimmed(cells[r][c]);
            NumberCell number = classifyNumberText(text);
            switch (number.kind) {
            case NumberCell::Kind::empty:
                return atPlace(r, c) + "la cella è vuota.";
            case NumberCell::Kind::notNumber:
                return atPlace(r, c) + inQuotes(text) + " non è un numero.";
            case NumberCell::Kind::grouped:
                return thousandsMessage(r, c, text);
            case NumberCell::Kind::number:
                break;
            }
            if (number.mark == '.') {
                if (!firstPoint)
                    firstPoint = Position{r, c};
                // One number without groupShape is enough to settle the point as a decimal mark
                // for the whole block; later numbers cannot undo it.
                pointMaybeGrouping = pointMaybeGrouping && number.groupShape;
            } else if (number.mark == ',') {
                if (!firstComma)
                    firstComma = Position{r, c};
                commaMaybeGrouping = commaMaybeGrouping && number.groupShape;
            }
            numbers.push_back(std::move(number));
        }
    if (firstPoint && firstComma)
        return "Il testo incollato usa sia ',' (" + place(firstComma->row, firstComma->col) +
               ") sia '.' (" + place(firstPoint->row, firstPoint->col) +
               ") nei numeri: uno dei due separa le migliaia. Copiare i numeri senza separatori "
               "delle migliaia.";
    const std::optional<Position> marked = firstPoint ? firstPoint : firstComma;
    const char mark = firstPoint ? '.' : ',';
    const bool maybeGrouping = firstPoint ? pointMaybeGrouping : commaMaybeGrouping;
    // With no mark in the block, mark falls back to ',' and maybeGrouping stays true, so marked
    // must be tested before it is dereferenced. When groupingMark is '.', a block whose pointed
    // numbers all have groupShape is refused; when it is ',', the same block is read with decimal
    // points.
    if (marked && maybeGrouping && mark == groupingMark)
        return atPlace(marked->row, marked->col) +
               inQuotes(trimmed(cells[marked->row][marked->col])) + " può avere '" +
               std::string(1, mark) +
               "' come separatore delle migliaia, come nelle impostazioni di questo computer, o "
               "come separatore dei decimali. Copiare i numeri senza separatori delle migliaia.";

    PastedBlock block;
    block.rows = static_cast<std::int32_t>(cells.size() - firstRow);
    block.cols = static_cast<std::int32_t>(cells.front().size() - firstCol);
    block.values.reserve(numbers.size());
    // n counts through numbers in the order the first pass stored them, so both passes must visit
    // the cells alike; values ends up row by row.
    std::size_t n = 0;
    for (std::size_t r = firstRow; r < cells.size(); ++r)
        for (std::size_t c = firstCol; c < cells[r].size(); ++c, ++n) {
            const float value = floatOfPlainNumber(numbers[n].plain);
            // A cell can be a well-formed number and still be refused here, when its value is not
            // finite as a 32-bit float.
            if (!std::isfinite(value))
                return atPlace(r, c) + inQuotes(trimmed(cells[r][c])) +
                       " è fuori dall'intervallo dei valori di una matrice.";
            block.values.push_back(value);
        }
    return block;
}

// Empty cells and numbers, even grouped ones, do not count as labels, so headers made only of
// numbers give looksLabelled nothing to go on.
bool isLabel(const Cell& cell) {
    const NumberCell::Kind kind = classifyNumberText(trimmed(cell)).kind;
    return kind == NumberCell::Kind::notNumber;
}

// A first cell left empty with labels beside or below it.
bool looksLabelled(const CellRows& cells) {
    if (!trimmed(cells[0][0]).empty())
        return false;
    for (std::size_t c = 1; c < cells[0].size(); ++c)
        if (isLabel(cells[0][c]))
            return true;
    for (std::size_t r = 1; r < cells.size(); ++r)
        if (isLabel(cells[r][0]))
            return true;
    return false;
}

// Labels must equal the target's in number and order. This also recognises labels that
// looksLabelled would miss, such as zones named 1, 2, 3.
bool matchesLabels(const CellRows& cells, const PasteTarget& target) {
    if (cells.size() != static_cast<std::size_t>(target.rows) + 1 ||
        cells[0].size() != static_cast<std::size_t>(target.cols) + 1 ||
        !trimmed(cells[0][0]).empty())
        return false;
    for (std::int32_t j = 0; j < target.cols; ++j)
        if (trimmed(cells[0][static_cast<std::size_t>(j) + 1]) != labelText(target.colLabels, j))
            return false;
    for (std::int32_t i = 0; i < target.rows; ++i)
        if (trimmed(cells[static_cast<std::size_t>(i) + 1][0]) != labelText(target.rowLabels, i))
            return false;
    return true;
}

// The matrix index of each label of the text, or the message that says which
// label names nothing or names its place twice.
std::variant<std::vector<std::int32_t>, std::string>
indicesOfLabels(const std::vector<std::string_view>& labels, const LabelArray* names,
                std::int32_t count, const char* axis, const char* axes, const char* where) {
    std::vector<std::int32_t> indices;
    // Repeated names are given out in order: with names A, B, A the labels A, A yield 0 and 2, and
    // a third A fails as used too often.
    std::vector<bool> taken(static_cast<std::size_t>(count), false);
    for (std::size_t n = 0; n < labels.size(); ++n) {
        std::int32_t found = -1;
        for (std::int32_t k = 0; k < count && found < 0; ++k)
            if (!taken[static_cast<std::size_t>(k)] && labelText(names, k) == labels[n])
                found = k;
        if (found < 0) {
            bool twice = false;
            for (std::int32_t k = 0; k < count; ++k)
                twice = twice || labelText(names, k) == labels[n];
            return "Il testo incollato ha le etichette nella prima riga e nella prima colonna: " +
                   std::string(where) + " " + std::to_string(n + 2) + " " + inQuotes(labels[n]) +
                   (twice ? " compare più volte di quante " + std::string(axes) +
                                " della matrice si chiamano così."
                          : " non è " + std::string(axis) + " della matrice.");
        }
        taken[static_cast<std::size_t>(found)] = true;
        indices.push_back(found);
    }
    return indices;
}

// A labelled text placed by its labels.
std::variant<PastedBlock, std::string> readByLabels(const CellRows& cells,
                                                    const PasteTarget& target, char groupingMark) {
    std::vector<std::string_view> colNames, rowNames;
    for (std::size_t c = 1; c < cells[0].size(); ++c)
        colNames.push_back(trimmed(cells[0][c]));
    for (std::size_t r = 1; r < cells.size(); ++r)
        rowNames.push_back(trimmed(cells[r][0]));
    if (colNames.empty() || rowNames.empty())
        return std::string("Il testo incollato ha solo etichette e nessun valore.");
    // Labels are resolved before any value is parsed, so an unknown label is reported ahead of a
    // bad number.
    auto cols = indicesOfLabels(colNames, target.colLabels, target.cols, "una colonna", "colonne",
                                "la colonna");
    if (auto* message = std::get_if<std::string>(&cols))
        return *message;
    auto rows =
        indicesOfLabels(rowNames, target.rowLabels, target.rows, "una riga", "righe", "la riga");
    if (auto* message = std::get_if<std::string>(&rows))
        return *message;
    auto numbers = readNumbers(cells, 1, 1, groupingMark);
    if (auto* block = std::get_if<PastedBlock>(&numbers)) {
        // Value (r, c) of the block belongs to matrix row rowIndex[r] and column colIndex[c]; with
        // column labels B, A on a matrix A, B, colIndex is 1, 0.
        block->rowIndex = std::get<std::vector<std::int32_t>>(std::move(rows));
        block->colIndex = std::get<std::vector<std::int32_t>>(std::move(cols));
    }
    return numbers;
}

} // namespace

// The range is used as given, without clipping to the matrix. Each line, the last included, ends
// in a line feed, which splitCells does not take for an extra row.
std::string cellBlockText(const matrix& m, std::int32_t k, CellRange range,
                          const LabelArray* rowLabels, const LabelArray* colLabels,
                          bool withLabels) {
    std::string text;
    if (withLabels) {
        // The tab before the first label leaves the corner cell empty, which both label tests
        // require on reading.
        for (std::int32_t j = range.left; j < range.left + range.cols; ++j)
            text += "\t" + cellField(labelText(colLabels, j));
        text += "\n";
    }
    for (std::int32_t i = range.top; i < range.top + range.rows; ++i) {
        if (withLabels)
            text += cellField(labelText(rowLabels, i)) + "\t";
        for (std::int32_t j = range.left; j < range.left + range.cols; ++j) {
            if (j > range.left)
                text += '\t';
            text += shortestText(m.element(i, j, k));
        }
        text += "\n";
    }
    return text;
}

namespace {

std::variant<PastedBlock, std::string> readBlock(std::string_view text, const PasteTarget& target,
                                                 char groupingMark) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return std::string("Il testo incollato è vuoto.");
    const CellRows cells = splitCells(text);
    constexpr auto limit = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    // Sizes go into 32-bit counts later. Testing the first row's width is enough, because the loop
    // below holds the others to it.
    if (cells.size() > limit || cells.front().size() > limit)
        return std::string("Il testo incollato ha troppe righe o colonne.");
    for (std::size_t r = 1; r < cells.size(); ++r)
        if (cells[r].size() != cells.front().size())
            return "Riga " + std::to_string(r + 1) +
                   " del testo incollato: " + cellCount(cells[r].size()) +
                   ", ma la prima riga ne ha " + std::to_string(cells.front().size()) + ".";

    // The exact match has to come first: with purely numeric labels looksLabelled finds none, and
    // the empty corner would then be refused as a missing number.
    if (matchesLabels(cells, target)) {
        auto numbers = readNumbers(cells, 1, 1, groupingMark);
        if (auto* block = std::get_if<PastedBlock>(&numbers))
            block->wholeMatrix = true;
        return numbers;
    }
    if (looksLabelled(cells))
        return readByLabels(cells, target, groupingMark);
    return readNumbers(cells, 0, 0, groupingMark);
}

} // namespace

FileResult<PastedBlock> readPastedBlock(std::string_view text, const PasteTarget& target,
                                        char groupingMark) {
    auto read = readBlock(text, target, groupingMark);
    if (auto* message = std::get_if<std::string>(&read))
        return fileFailure(FileErrorKind::badPaste, std::move(*message));
    return std::get<PastedBlock>(std::move(read));
}

} // namespace ombrive

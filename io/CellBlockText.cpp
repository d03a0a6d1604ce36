#include "io/CellBlockText.h"

#include "base/Quoting.h"

#include "base/NumberText.h"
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
    return labels ? utf8Label(labels->labelOrEmpty(static_cast<std::size_t>(n))) : std::string();
}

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
            continue;
        }
        ++n;
        if (c == '\t') {
            rows.back().emplace_back();
        } else if (c == '\n' || (c == '\r' && n < text.size() && text[n] == '\n')) {
            if (c == '\r')
                ++n;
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

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// What a cell holds as a number.
struct NumberCell {
    enum class Kind { number, empty, notNumber, grouped } kind = Kind::notNumber;
    char mark = 0;           // the decimal mark it uses: '.', ',' or none
    bool groupShape = false; // reads as well as a grouped integer: "1.234"
    std::string plain;       // the number with '.' for its mark
};

// Characters spreadsheets put between groups of digits besides '.' and ','.
std::size_t groupingSpaceLength(std::string_view s) {
    if (!s.empty() && (s[0] == ' ' || s[0] == '\''))
        return 1;
    for (const std::string_view space : {"\xc2\xa0", "\xe2\x80\xaf", "\xe2\x80\x99"})
        if (s.substr(0, space.size()) == space)
            return space.size();
    return 0;
}

NumberCell classify(std::string_view s) {
    NumberCell cell;
    if (s.empty()) {
        cell.kind = NumberCell::Kind::empty;
        return cell;
    }
    std::size_t n = 0;
    std::string plain;
    if (s[n] == '+' || s[n] == '-')
        plain += s[n++];
    const std::size_t mantissaStart = n;
    std::size_t digits = 0, points = 0, commas = 0, spaces = 0;
    while (n < s.size()) {
        if (isDigit(s[n])) {
            ++digits;
            plain += s[n++];
        } else if (s[n] == '.' || s[n] == ',') {
            ++(s[n] == '.' ? points : commas);
            plain += '.';
            ++n;
        } else if (const std::size_t space = groupingSpaceLength(s.substr(n));
                   space > 0 && digits > 0 && n + space < s.size() && isDigit(s[n + space])) {
            ++spaces;
            n += space;
        } else {
            break;
        }
    }
    const std::string_view mantissa = s.substr(mantissaStart, n - mantissaStart);
    bool exponent = false;
    if (digits > 0 && n < s.size() && (s[n] == 'e' || s[n] == 'E')) {
        std::size_t m = n + 1;
        if (m < s.size() && (s[m] == '+' || s[m] == '-'))
            ++m;
        if (m < s.size() && isDigit(s[m])) {
            plain += s.substr(n, m - n);
            while (m < s.size() && isDigit(s[m]))
                plain += s[m++];
            n = m;
            exponent = true;
        }
    }
    if (digits == 0 || n != s.size())
        return cell; // not a number
    if (spaces > 0 || (points > 0 && commas > 0) || points > 1 || commas > 1) {
        cell.kind = NumberCell::Kind::grouped;
        return cell;
    }
    cell.kind = NumberCell::Kind::number;
    cell.mark = points ? '.' : commas ? ',' : 0;
    cell.plain = plain;
    // "d.ddd" to "ddd.ddd": one to three digits, not starting with 0, then
    // the mark and three digits.
    const std::size_t at = mantissa.find_first_of(".,");
    cell.groupShape = cell.mark != 0 && !exponent && at >= 1 && at <= 3 && mantissa[0] != '0' &&
                      mantissa.size() - at - 1 == 3;
    return cell;
}

// The float nearest to a number as classify writes it. Read as a float at
// once: through a double, a number near the middle of two floats could round
// twice and land on the other one.
float floatOf(const std::string& plain) {
    const char* first = plain.data();
    const char* last = first + plain.size();
    if (first != last && *first == '+')
        ++first;
    float value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range)
        return static_cast<float>(parseLeadingNumber(plain)); // 0 or infinity, as strtof
    (void)end;
    return value;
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
    std::vector<NumberCell> numbers;
    std::optional<Position> firstPoint, firstComma;
    bool pointMaybeGrouping = true, commaMaybeGrouping = true;
    for (std::size_t r = firstRow; r < cells.size(); ++r)
        for (std::size_t c = firstCol; c < cells[r].size(); ++c) {
            const std::string_view text = trimmed(cells[r][c]);
            NumberCell number = classify(text);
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
    std::size_t n = 0;
    for (std::size_t r = firstRow; r < cells.size(); ++r)
        for (std::size_t c = firstCol; c < cells[r].size(); ++c, ++n) {
            const float value = floatOf(numbers[n].plain);
            if (!std::isfinite(value))
                return atPlace(r, c) + inQuotes(trimmed(cells[r][c])) +
                       " è fuori dall'intervallo dei valori di una matrice.";
            block.values.push_back(value);
        }
    return block;
}

bool isLabel(const Cell& cell) {
    const NumberCell::Kind kind = classify(trimmed(cell)).kind;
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

// The first cell whose label differs from the target's, as a message.
std::optional<std::string> labelMismatch(const CellRows& cells, const PasteTarget& target) {
    const auto mismatch = [](std::size_t r, std::size_t c, std::string_view got,
                             const std::string& expected) {
        return "Il testo incollato ha le etichette nella prima riga e nella prima colonna, ma "
               "non sono quelle della matrice: " +
               place(r, c) + " " + inQuotes(got) + " invece di " + inQuotes(expected) + ".";
    };
    for (std::int32_t j = 0; j < target.cols; ++j) {
        const auto c = static_cast<std::size_t>(j) + 1;
        const std::string expected = labelText(target.colLabels, j);
        if (trimmed(cells[0][c]) != expected)
            return mismatch(0, c, trimmed(cells[0][c]), expected);
    }
    for (std::int32_t i = 0; i < target.rows; ++i) {
        const auto r = static_cast<std::size_t>(i) + 1;
        const std::string expected = labelText(target.rowLabels, i);
        if (trimmed(cells[r][0]) != expected)
            return mismatch(r, 0, trimmed(cells[r][0]), expected);
    }
    return std::nullopt;
}

bool matchesLabels(const CellRows& cells, const PasteTarget& target) {
    return cells.size() == static_cast<std::size_t>(target.rows) + 1 &&
           cells[0].size() == static_cast<std::size_t>(target.cols) + 1 &&
           trimmed(cells[0][0]).empty() && !labelMismatch(cells, target);
}

} // namespace

std::string cellBlockText(const matrix& m, std::int32_t k, CellRange range,
                          const LabelArray* rowLabels, const LabelArray* colLabels,
                          bool withLabels) {
    std::string text;
    if (withLabels) {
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
    if (cells.size() > limit || cells.front().size() > limit)
        return std::string("Il testo incollato ha troppe righe o colonne.");
    for (std::size_t r = 1; r < cells.size(); ++r)
        if (cells[r].size() != cells.front().size())
            return "Riga " + std::to_string(r + 1) +
                   " del testo incollato: " + cellCount(cells[r].size()) +
                   ", ma la prima riga ne ha " + std::to_string(cells.front().size()) + ".";

    if (matchesLabels(cells, target)) {
        auto numbers = readNumbers(cells, 1, 1, groupingMark);
        if (auto* block = std::get_if<PastedBlock>(&numbers))
            block->wholeMatrix = true;
        return numbers;
    }
    if (looksLabelled(cells)) {
        if (cells.size() != static_cast<std::size_t>(target.rows) + 1 ||
            cells.front().size() != static_cast<std::size_t>(target.cols) + 1)
            return "Il testo incollato ha le etichette nella prima riga e nella prima colonna: "
                   "deve essere allora la matrice intera, " +
                   std::to_string(target.rows) + " righe e " + std::to_string(target.cols) +
                   " colonne di valori, ma ne ha " + std::to_string(cells.size() - 1) + " e " +
                   std::to_string(cells.front().size() - 1) + ".";
        return *labelMismatch(cells, target);
    }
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

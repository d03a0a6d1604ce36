/*
 * Writes layer 0 of a matrix as text and reads it back, one line per row or one line per element.
 * On reading, HeaderReader first checks the shape, two more lines are skipped, and readBody passes
 * the rest to the reader of the chosen form. Both readers store straight into the matrix they are
 * given and report odd input to an InexactNotes, so strict reading gives them a copy to fill
 * instead. Line numbers in messages build on the header's count, so code that consumes a line
 * there must count it.
 */
#include "io/MatrixTextFile.h"

#include "base/NumberText.h"
#include "io/ReadableFile.h"
#include "io/TextFileAccess.h"
#include "matrix/Matrix.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <istream>
#include <optional>
#include <ostream>
#include <string_view>

namespace ombrive {

namespace {

constexpr const char* lineEnd = "\r\n";

// Takes an int so that the result of peek() can be passed as it is: at the end of the stream that
// is EOF, which is neither white space nor a digit, and the scanning loops stop.
bool isWhiteSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

// ---- writing ----------------------------------------------------------------

// printf("%3d") of n.
void appendNumber(std::string& line, std::int32_t n) {
    const std::string digits = std::to_string(n);
    // The test also guards the unsigned subtraction: for 1234, 3 - 4 would wrap round to a huge
    // count of spaces. Such a number just makes its line wider.
    if (digits.size() < 3)
        line.append(3 - digits.size(), ' ');
    line += digits;
}

void appendValue(std::string& line, float value, bool highPrecision) {
    line += formatFixed(static_cast<double>(value), 8, highPrecision ? 6 : 3);
}

void writeHeader(std::ostream& out, const matrix& m) {
    out << std::to_string(m.rows()) << ' ' << std::to_string(m.cols()) << ' '
        << std::to_string(m.layers()) << lineEnd << "----" << lineEnd << "----" << lineEnd;
}

void writeMatrixForm(std::ostream& out, const matrix& m, bool highPrecision) {
    std::string line;
    for (std::int32_t i = 0; i < m.rows(); ++i) {
        line.clear();
        appendNumber(line, i + 1);
        line += ' ';
        for (std::int32_t j = 0; j < m.cols(); ++j) {
            appendValue(line, m.element(i, j, 0), highPrecision);
            line += ' ';
        }
        line += lineEnd;
        out << line;
    }
}

void writeVectorForm(std::ostream& out, const matrix& m, bool highPrecision) {
    std::string line;
    for (std::int32_t i = 0; i < m.rows(); ++i)
        for (std::int32_t j = 0; j < m.cols(); ++j) {
            line.clear();
            appendNumber(line, i + 1);
            line += ' ';
            appendNumber(line, j + 1);
            line += ' ';
            appendValue(line, m.element(i, j, 0), highPrecision);
            line += lineEnd;
            out << line;
        }
}

// ---- reading the header -----------------------------------------------------

// scanf("%d %d %d\n\n") on the stream, counting the line ends it consumes so
// that later lines can be named by number.
class HeaderReader {
  public:
    explicit HeaderReader(std::istream& stream) : in(stream) {}

    bool matches(const matrix& m) {
        const std::int64_t shape[3] = {m.rows(), m.cols(), m.layers()};
        for (std::int64_t expected : shape) {
            const auto n = integer();
            if (!n || *n != expected)
                return false;
        }
        // Takes the line end that integer() leaves unread after the last digit, and any blank
        // lines after it. For "3 3 1" CR LF "----", lineEnds is then 1 and the stream stands on
        // the first dash.
        skipWhiteSpace();
        return true;
    }
    int lineEndsRead() const { return lineEnds; }

  private:
    void skipWhiteSpace() {
        while (isWhiteSpace(in.peek()))
            if (in.get() == '\n')
                ++lineEnds;
    }

    // White space, an optional sign, digits. Values beyond the int range
    // saturate, so they can never match a dimension.
    std::optional<std::int64_t> integer() {
        skipWhiteSpace();
        bool negative = false;
        if (in.peek() == '+' || in.peek() == '-')
            negative = in.get() == '-';
        if (!isDigit(in.peek()))
            return std::nullopt;
        std::int64_t value = 0;
        while (isDigit(in.peek())) {
            const int digit = in.get() - '0';
            // From INT64_MAX / 100 on, about 9.2e16, further digits are consumed but no longer
            // added, so the multiplication cannot overflow and the value stays far beyond the int
            // range.
            if (value < INT64_MAX / 100)
                value = value * 10 + digit;
        }
        return negative ? -value : value;
    }

    std::istream& in;
    int lineEnds = 0;
};

// ---- reading the matrix form ------------------------------------------------

std::size_t skipSpaces(std::string_view line, std::size_t p) {
    while (p < line.size() && line[p] == ' ')
        ++p;
    return p;
}
std::size_t skipField(std::string_view line, std::size_t p) {
    while (p < line.size() && line[p] != ' ')
        ++p;
    return p;
}

// Whether a value's text is one whole number that fits a float: nothing
// before it (a tab), nothing after it ("3714,75", "7.5xyz"), not beyond the
// float range. The reading rules read such texts too, but not as written.
bool wholeNumber(std::string_view field, double value, std::size_t used) {
    // The empty test comes first because front() needs a character. For "7.5xyz" used is 3 but the
    // field has 6 characters, so it is refused; 1e39 is finite as a double and fails only after
    // the cast to float.
    return !field.empty() && !isWhiteSpace(static_cast<unsigned char>(field.front())) &&
           used == field.size() && std::isfinite(static_cast<float>(value));
}

// Notes the first value of a line that is not a whole number text.
class InexactNotes {
  public:
    explicit InexactNotes(InexactValues* target) : notes(target) {}

    // stored: the value the text was read as (an infinity beyond the float
    // range).
    void note(int line, std::int32_t column, std::string_view text, float stored) {
        FileError e;
        e.kind = FileErrorKind::inexactValue;
        e.line = line;
        e.column = column;
        e.detail = std::string(text);
        e.becameInfinite = std::isinf(stored);
        e.found = stored < 0 ? -1 : 1;
        add(std::move(e));
    }

    // A line, or the end of the file, that does not follow the matrix's shape.
    void noteShape(FileErrorKind kind, int line, std::int32_t row, std::int64_t found,
                   std::int64_t wanted) {
        FileError e;
        e.kind = kind;
        e.line = line;
        e.row = row;
        e.found = found;
        e.wanted = wanted;
        add(std::move(e));
    }
    // False with a null target whatever was read, so strict reading has to supply one. The count
    // adds to what the target already holds, so the target must start empty for the answer to
    // concern this file alone.
    bool any() const { return notes && notes->lines > 0; }

  private:
    void add(FileError e) {
        // One note per line: a row line with both a bad value and surplus fields counts once, for
        // the value, which readRowLine notes first. Comparing with the last line is enough because
        // the readers only move forward, and their line numbers start above 0.
        if (!notes || e.line == lastLine)
            return;
        lastLine = e.line;
        ++notes->lines;
        if (notes->first.size() < InexactValues::kept)
            notes->first.push_back(std::move(e));
    }

    InexactValues* notes;
    int lastLine = 0;
};

// Stores something in every column whatever the line holds: past the last field p stays at the end
// of the line, so the remaining texts are empty and give 0.0. A blank line among the rows
// therefore fills its row with zeros.
void readRowLine(std::string_view line, matrix& m, std::int32_t i, int number,
                 InexactNotes& notes) {
    std::size_t p = skipField(line, skipSpaces(line, 0)); // the row number is not used
    for (std::int32_t j = 0; j < m.cols(); ++j) {
        p = skipSpaces(line, p);
        const std::size_t end = skipField(line, p);
        std::size_t used = 0;
        // The parser gets the rest of the line, not the field alone; comparing used with the
        // field's length shows whether it stopped early. The value passes through a double, while
        // the vector form rounds straight to float, so the last bit may differ between the forms.
        const double value = parseLeadingNumber(line.substr(p), &used);
        const float stored = static_cast<float>(value);
        m.element(i, j, 0) = stored;
        if (!wholeNumber(line.substr(p, end - p), value, used))
            notes.note(number, j + 1, line.substr(p, end - p), stored);
        p = end;
    }
    std::int64_t extra = 0;
    // Surplus fields are counted, not stored. With 3 columns and 5 values on the line, extra is 2
    // and the note says found 5, wanted 3.
    for (p = skipSpaces(line, p); p < line.size(); p = skipSpaces(line, skipField(line, p)))
        ++extra;
    if (extra > 0)
        notes.noteShape(FileErrorKind::extraValues, number, i + 1, m.cols() + extra, m.cols());
}

bool isBlank(std::string_view line) {
    return std::all_of(line.begin(), line.end(),
                       [](char c) { return isWhiteSpace(static_cast<unsigned char>(c)); });
}

FileResult<bool> readMatrixForm(std::istream& in, matrix& m, int firstDataLine,
                                InexactNotes& notes) {
    std::string line;
    std::int32_t i = 0;
    for (; i < m.rows() && readLine(in, line); ++i)
        readRowLine(line, m, i, firstDataLine + i, notes);
    if (i < m.rows())
        notes.noteShape(FileErrorKind::missingRows, firstDataLine + i, i + 1, 0, m.rows());
    // Blank lines after the last row are no rows.
    for (int number = firstDataLine + i; i == m.rows() && readLine(in, line); ++number)
        if (!isBlank(line)) {
            notes.noteShape(FileErrorKind::extraRows, number, 0, 0, m.rows());
            break;
        }
    // The value tells whether rows were stored; a file with the header alone is a success holding
    // false, not an error.
    return FileResult<bool>(i > 0);
}

// ---- reading the vector form ------------------------------------------------

// sscanf-like scanning of one line.
class LineScanner {
  public:
    explicit LineScanner(std::string_view text) : line(text) {}

    // Moves pos only when digits were found, and stops at the first other character without asking
    // for white space: "1,5 2" gives 1, and the next call fails at the comma.
    std::optional<std::int64_t> integer() {
        skipWhite();
        std::size_t p = pos;
        bool negative = false;
        if (p < line.size() && (line[p] == '+' || line[p] == '-'))
            negative = line[p++] == '-';
        if (p >= line.size() || !isDigit(line[p]))
            return std::nullopt;
        std::int64_t value = 0;
        for (; p < line.size() && isDigit(line[p]); ++p)
            if (value < INT64_MAX / 100)
                value = value * 10 + (line[p] - '0');
        pos = p;
        return negative ? -value : value;
    }

    // scanf("%f"): the decimal number is rounded once, straight to a float.
    // whole tells whether the number was the whole field (up to white space
    // or the end of the line) and fits a float.
    std::optional<float> number(bool* whole = nullptr, std::string_view* field = nullptr) {
        skipWhite();
        std::size_t length = 0;
        const double wide = parseLeadingNumber(line.substr(pos), &length);
        if (length == 0)
            return std::nullopt;
        std::string_view text = line.substr(pos, length);
        if (field) {
            std::size_t end = pos;
            while (end < line.size() && !isWhiteSpace(static_cast<unsigned char>(line[end])))
                ++end;
            *field = line.substr(pos, end - pos);
        }
        if (whole)
            *whole = pos + length == line.size() ||
                     isWhiteSpace(static_cast<unsigned char>(line[pos + length]));
        pos += length;
        const bool negative = text.front() == '-';
        // std::from_chars does not accept a leading plus, so either sign is taken off here and a
        // minus is put back on return.
        if (text.front() == '+' || text.front() == '-')
            text.remove_prefix(1);
        float value = 0.0f;
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        (void)ptr;
        // For a number out of range from_chars reports an error and leaves value as it was, so the
        // double decides: 1e39 becomes infinity, 1e-60 becomes 0. fabs drops the sign that wide
        // still carries, as the return applies it.
        if (ec != std::errc())
            value = static_cast<float>(std::fabs(wide));
        if (whole && !std::isfinite(value))
            *whole = false;
        return negative ? -value : value;
    }

    bool blank() const {
        for (char c : line)
            if (!isWhiteSpace(static_cast<unsigned char>(c)))
                return false;
        return true;
    }

  private:
    void skipWhite() {
        while (pos < line.size() && isWhiteSpace(static_cast<unsigned char>(line[pos])))
            ++pos;
    }

    std::string_view line;
    std::size_t pos = 0;
};

// One parsed line, with row and col still 1-based. field is a view into the scanned string, so an
// entry is valid only until that string is read into again.
struct VectorEntry {
    std::int64_t row;
    std::int64_t col;
    float value;
    bool whole;             // the value's text was one whole number that fits a float
    std::string_view field; // the value's text up to white space
};

std::optional<VectorEntry> scanVectorLine(std::string_view line) {
    LineScanner scan(line);
    const auto row = scan.integer();
    if (!row)
        return std::nullopt;
    const auto col = scan.integer();
    if (!col)
        return std::nullopt;
    bool whole = true;
    std::string_view field;
    // Text after the value is ignored once white space separates it: "1 2 3.5 x" gives 3.5 and
    // counts as whole, while "1 2 3,5" gives 3 and does not.
    const auto value = scan.number(&whole, &field);
    if (!value)
        return std::nullopt;
    return VectorEntry{*row, *col, *value, whole, field};
}

// Must be asked before row and col are narrowed to 32 bits: row 4294967297, less one, could be cut
// to 0 and land in the first row.
bool inside(const VectorEntry& e, const matrix& m) {
    return e.row >= 1 && e.row <= m.rows() && e.col >= 1 && e.col <= m.cols();
}

FileResult<bool> badLine(const std::string& line, int number, bool stored) {
    FileError e;
    e.kind = FileErrorKind::badVectorLine;
    e.line = number;
    e.detail = line;
    e.partlyStored = stored;
    return e;
}

FileResult<bool> readVectorForm(std::istream& in, matrix& m, int firstDataLine,
                                InexactNotes& notes) {
    std::string line;
    bool stored = false;
    for (int number = firstDataLine; readLine(in, line); ++number) {
        if (LineScanner(line).blank())
            continue;
        const auto entry = scanVectorLine(line);
        if (!entry || !inside(*entry, m))
            return badLine(line, number, stored);
        // Lines may come in any order; an element named twice keeps the later value, and one that
        // is never named keeps what the matrix held.
        m.element(static_cast<std::int32_t>(entry->row - 1),
                  static_cast<std::int32_t>(entry->col - 1), 0) = entry->value;
        if (!entry->whole)
            notes.note(number, static_cast<std::int32_t>(entry->col), entry->field, entry->value);
        stored = true;
    }
    return FileResult<bool>(stored);
}

} // namespace

void writeMatrixText(std::ostream& out, const matrix& m, TextForm form, bool highPrecision) {
    writeHeader(out, m);
    if (form == TextForm::vectorForm)
        writeVectorForm(out, m, highPrecision);
    else
        writeMatrixForm(out, m, highPrecision);
}

TextForm textFormOf(MatrixFileForm form) {
    return form == MatrixFileForm::vector ? TextForm::vectorForm : TextForm::matrixForm;
}

namespace {

FileResult<bool> headerMismatch() {
    FileError e;
    e.kind = FileErrorKind::headerMismatch;
    e.line = 1;
    return e;
}

} // namespace

namespace {

FileResult<bool> readBody(std::istream& in, matrix& m, TextForm form, int firstDataLine,
                          InexactNotes& notes) {
    if (form == TextForm::vectorForm)
        return readVectorForm(in, m, firstDataLine, notes);
    return readMatrixForm(in, m, firstDataLine, notes);
}

// Strict reading: into a copy of layer 0, which replaces it only when every
// value was written out whole and the file fits.
FileResult<bool> readStrictly(std::istream& in, matrix& m, TextForm form, int firstDataLine,
                              InexactValues& inexact) {
    // One layer is enough, as both readers touch layer 0 only. The copy starts from the present
    // values because a vector file may name just some elements, and the others must survive the
    // copy back.
    matrix copy(m.rows(), m.cols(), 1);
    std::copy(m.layerData(0), m.layerData(0) + m.layerSize(), copy.layerData(0));
    InexactNotes notes(&inexact);
    FileResult<bool> result = readBody(in, copy, form, firstDataLine, notes);
    if (!result) {
        // The reader's flag speaks of the copy, which is discarded; the caller's matrix is still
        // unchanged.
        FileError e = result.error();
        e.partlyStored = false;
        return e;
    }
    if (notes.any())
        return inexact.first.front();
    std::copy(copy.layerData(0), copy.layerData(0) + copy.layerSize(), m.layerData(0));
    return result;
}

} // namespace

FileResult<bool> readMatrixText(std::istream& in, matrix& m, TextForm form,
                                const TextReadOptions& options) {
    HeaderReader header(in);
    if (!header.matches(m))
        return headerMismatch();
    int linesRead = header.lineEndsRead();
    std::string skipped;
    for (int n = 0; n < 2; ++n)
        if (readLine(in, skipped))
            ++linesRead;
    if (options.strict) {
        // Strict reading decides by the notes, so it needs a place for them even when the caller
        // wants none: with a null target any() would be false and inexact values would pass.
        InexactValues own;
        return readStrictly(in, m, form, linesRead + 1, options.inexact ? *options.inexact : own);
    }
    InexactNotes notes(options.inexact);
    return readBody(in, m, form, linesRead + 1, notes);
}

FileResult<bool> saveMatrixText(const matrix& m, const std::string& path, TextForm form,
                                bool highPrecision) {
    return writeWhole(path,
                      [&](std::ostream& out) { writeMatrixText(out, m, form, highPrecision); });
}

FileResult<bool> loadMatrixText(matrix& m, const std::string& path, TextForm form,
                                const TextReadOptions& options) {
    ReadableFile file(path);
    if (!file.opened())
        return openFailure(path, file);
    FileResult<bool> result = readMatrixText(file.stream(), m, form, options);
    // Asked before the result is used, because a read that breaks off midway can look to the
    // readers like an ordinary end of file. The read failure then takes the place of their result.
    if (file.readError())
        return readFailure(path, file, storedAny(result));
    return inFile(std::move(result), path);
}

} // namespace ombrive

/*
 * Splits delimited text into records one at a time from a stream, and picks separators and quotes
 * fields for writing. next reads a physical line and has parseRecord cut it, which calls
 * readQuoted for a field in quotes; that one may pull in further lines. The field views point into
 * the reader's own buffer, so a record has to be used or copied before next runs again, as
 * parseCsv does.
 */
#include "io/CsvTable.h"

#include "io/TextFileAccess.h"

#include <algorithm>
#include <istream>
#include <sstream>

namespace ombrive {

namespace {

const char* separatorName(char separator) {
    return separator == ';' ? "un punto e virgola" : "una virgola";
}

// A doubled quote flips the state twice and so leaves it as it was: in "a;""b";c the count of ';'
// is 1.
std::size_t unquotedCount(std::string_view text, char c) {
    std::size_t n = 0;
    bool quoted = false;
    for (char x : text) {
        if (x == '"')
            quoted = !quoted;
        else if (x == c && !quoted)
            ++n;
    }
    return n;
}

} // namespace

CsvReader::CsvReader(std::istream& input, char separator) : in(input), sep(separator) {}

// The next physical line, without its line end; a CR is part of the line
// end only before an LF.
bool CsvReader::readLine() {
    if (!readRawLine(in, line))
        return false;
    lineEnd = in.eof() ? "" : "\n";
    if (!lineEnd.empty() && !line.empty() && line.back() == '\r') {
        line.pop_back();
        lineEnd = "\r\n";
    }
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
        line.erase(0, 3);
    first = false;
    ++lineNumber;
    return true;
}

bool CsvReader::next(CsvRecordView& record) {
    if (!readLine())
        return false;
    record.line = lineNumber;
    return parseRecord(record);
}

// A quoted field from just after its opening quote to just after its
// closing one, over as many lines as it takes.
bool CsvReader::readQuoted(std::size_t& p, int recordLine) {
    for (;;) {
        // The copy in end is needed because readLine overwrites lineEnd. An empty end means the
        // input stopped inside the quotes, and the fault is put on the line where the record
        // began.
        if (p >= line.size()) {
            // The line end belongs to the field, as it was written.
            const std::string end = lineEnd;
            if (end.empty() || !readLine()) {
                problem = "virgolette aperte e mai chiuse";
                problemLine = recordLine;
                return false;
            }
            unquoted += end;
            p = 0;
            continue;
        }
        const char c = line[p++];
        if (c != '"') {
            unquoted += c;
        } else if (p < line.size() && line[p] == '"') {
            unquoted += '"';
            ++p;
        } else {
            return true;
        }
    }
}

bool CsvReader::parseRecord(CsvRecordView& record) {
    unquoted.clear();
    spans.clear();
    std::size_t p = 0;
    for (;;) {
        const std::size_t start = unquoted.size();
        if (p < line.size() && line[p] == '"') {
            ++p;
            if (!readQuoted(p, record.line))
                return false;
        } else {
            // Without another separator find gives npos, which min turns into the end of the line.
            const std::size_t end = std::min(line.find(sep, p), line.size());
            unquoted.append(line, p, end - p);
            p = end;
        }
        // Offsets are kept because unquoted may move in memory while it grows; the views are made
        // after the last append.
        spans.emplace_back(start, unquoted.size() - start);
        if (p >= line.size())
            break;
        if (line[p] != sep) {
            problem = std::string("dopo le virgolette di chiusura di un campo deve esserci ") +
                      separatorName(sep) + " o la fine della riga";
            problemLine = record.line;
            return false;
        }
        // After a trailing separator the loop runs once more with p at the end, so "a," gives two
        // fields, the second empty.
        ++p;
    }
    record.fields.clear();
    for (const auto& [offset, length] : spans)
        record.fields.emplace_back(unquoted.data() + offset, length);
    return true;
}

char detectCsvSeparator(std::string_view firstLine, std::size_t fieldsWanted) {
    const std::size_t wanted = fieldsWanted > 0 ? fieldsWanted - 1 : 0;
    const std::size_t semicolons = unquotedCount(firstLine, ';');
    const std::size_t commas = unquotedCount(firstLine, ',');
    // With fieldsWanted 3, the line a;b,c;d has the two semicolons wanted, and its comma is taken
    // as part of a field.
    if (semicolons == wanted && semicolons > 0)
        return ';';
    if (commas == wanted)
        return ',';
    return semicolons > commas ? ';' : ',';
}

CsvParseOutcome parseCsv(const std::string& text, char separator) {
    std::istringstream in(text, std::ios::binary);
    CsvReader reader(in, separator);
    CsvParseOutcome out;
    CsvRecordView view;
    while (reader.next(view)) {
        CsvRecord record;
        record.line = view.line;
        for (std::string_view f : view.fields)
            record.fields.emplace_back(f);
        out.records.push_back(std::move(record));
    }
    // next returns false both at the end and on a fault; a message in error() tells them apart,
    // and the records already read are then dropped.
    if (!reader.error().empty()) {
        out.error = reader.error();
        out.errorLine = reader.errorLine();
        out.records.clear();
        return out;
    }
    while (!out.records.empty() && out.records.back().fields.size() == 1 &&
           out.records.back().fields.front().empty())
        out.records.pop_back();
    return out;
}

std::string csvField(const std::string& text, char separator) {
    const char special[] = {separator, '"', '\r', '\n', '\0'};
    if (text.find_first_of(special) == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

} // namespace ombrive

#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace ombrive {

// RFC 4180 records: fields separated by a separator (a comma, or the
// semicolon of spreadsheets set for a decimal comma), a field in double
// quotes may hold separators, line ends and doubled quotes. Records end with
// CR LF or LF. A leading UTF-8 byte-order mark is skipped.
struct CsvRecord {
    std::vector<std::string> fields;
    int line = 0; // 1-based line of the file where the record starts
};

struct CsvParseOutcome {
    std::vector<CsvRecord> records;
    std::string error; // empty when the whole text was read
    int errorLine = 0;
};

// Splits text into records; empty lines at the end of the text make none.
CsvParseOutcome parseCsv(const std::string& text, char separator = ',');

// The field as written in a record: quoted when it holds the separator, a
// quote or a line end.
std::string csvField(const std::string& text, char separator = ',');

// The separator of a table whose first line is firstLine and whose records
// have fieldsWanted fields: the semicolon when the line has just enough of
// them outside quotes (the comma then being a decimal mark or part of a
// label), else the comma when it has just enough, else the one it has more
// of, the comma on a tie.
char detectCsvSeparator(std::string_view firstLine, std::size_t fieldsWanted);

// One record as the reader holds it: the fields stay valid until the next
// call of next().
struct CsvRecordView {
    std::vector<std::string_view> fields;
    int line = 0;
    bool empty() const { return fields.size() == 1 && fields.front().empty(); }
};

// Reads records one at a time from a stream, whatever the size of the table:
// only the current record is in memory. Empty lines come as records of one
// empty field; the caller decides whether they end the table.
class CsvReader {
  public:
    CsvReader(std::istream& input, char separator);

    // The next record; false at the end of the input, or on a fault of the
    // text (error() then says what, at errorLine()).
    bool next(CsvRecordView& record);

    const std::string& error() const { return problem; }
    int errorLine() const { return problemLine; }

  private:
    bool readLine();
    bool readQuoted(std::size_t& p, int recordLine);
    bool parseRecord(CsvRecordView& record);

    std::istream& in;
    char sep;
    std::string line;     // the physical line being read
    std::string lineEnd;  // how it ended: "\r\n", "\n", or "" at the end of the input
    std::string unquoted; // the fields' text, quotes removed
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    int lineNumber = 0;
    bool first = true;
    std::string problem;
    int problemLine = 0;
};

} // namespace ombrive

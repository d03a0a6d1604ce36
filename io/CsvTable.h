#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// RFC 4180 records: fields separated by commas, a field in double quotes may
// hold commas, line ends and doubled quotes. Records end with CR LF or LF.
struct CsvRecord {
    std::vector<std::string> fields;
    int line = 0; // 1-based line of the file where the record starts
};

struct CsvParseOutcome {
    std::vector<CsvRecord> records;
    std::string error; // empty when the whole text was read
    int errorLine = 0;
};

// Splits text into records. A leading UTF-8 byte-order mark is skipped, and
// empty lines at the end of the text make no records.
CsvParseOutcome parseCsv(const std::string& text);

// The field as written in a record: quoted when it holds a comma, a quote or
// a line end.
std::string csvField(const std::string& text);

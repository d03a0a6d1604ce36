#include "CsvTable.h"

#include <string_view>

namespace {

class CsvParser {
  public:
    explicit CsvParser(std::string_view input) : text(input) {
        if (text.substr(0, 3) == "\xEF\xBB\xBF")
            pos = 3;
    }

    CsvParseOutcome run() {
        CsvParseOutcome out;
        while (pos < text.size()) {
            CsvRecord record;
            record.line = line;
            if (!readRecord(record.fields)) {
                out.error = problem;
                out.errorLine = record.line;
                return out;
            }
            out.records.push_back(std::move(record));
        }
        dropTrailingEmptyRecords(out.records);
        return out;
    }

  private:
    bool atLineEnd() const {
        return text[pos] == '\n' ||
               (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n');
    }
    void skipLineEnd() {
        pos += text[pos] == '\r' ? 2 : 1;
        ++line;
    }

    bool readRecord(std::vector<std::string>& fields) {
        for (;;) {
            std::string field;
            if (pos < text.size() && text[pos] == '"') {
                if (!readQuoted(field))
                    return false;
            } else {
                readPlain(field);
            }
            fields.push_back(std::move(field));
            if (pos >= text.size())
                return true;
            if (atLineEnd()) {
                skipLineEnd();
                return true;
            }
            if (text[pos] != ',') {
                problem = "dopo le virgolette di chiusura di un campo deve esserci una virgola "
                          "o la fine della riga";
                return false;
            }
            ++pos;
        }
    }

    void readPlain(std::string& field) {
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] != ',' && !atLineEnd())
            ++pos;
        field.assign(text.substr(start, pos - start));
    }

    bool readQuoted(std::string& field) {
        ++pos; // opening quote
        for (;;) {
            if (pos >= text.size()) {
                problem = "virgolette aperte e mai chiuse";
                return false;
            }
            const char c = text[pos++];
            if (c == '"') {
                if (pos < text.size() && text[pos] == '"') {
                    field += '"';
                    ++pos;
                    continue;
                }
                return true;
            }
            if (c == '\n')
                ++line;
            field += c;
        }
    }

    static void dropTrailingEmptyRecords(std::vector<CsvRecord>& records) {
        while (!records.empty() && records.back().fields.size() == 1 &&
               records.back().fields.front().empty())
            records.pop_back();
    }

    std::string_view text;
    std::size_t pos = 0;
    int line = 1;
    std::string problem;
};

} // namespace

CsvParseOutcome parseCsv(const std::string& text) {
    return CsvParser(text).run();
}

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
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

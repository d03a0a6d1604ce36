#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace ombrive {

// An independent model of reading a label file: the text with CR LF taken
// as LF, split into whole lines, each name cut at its first NUL byte as a C
// string would be.

inline std::string crLfAsLf(std::string_view text) {
    std::string out;
    for (std::size_t n = 0; n < text.size(); ++n)
        if (!(text[n] == '\r' && n + 1 < text.size() && text[n + 1] == '\n'))
            out.push_back(text[n]);
    return out;
}

// A UTF-8 byte-order mark before the count line is no part of the file.
inline std::string withoutByteOrderMark(std::string text) {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    return text;
}

// The label file as lines, once a leading byte-order mark is dropped.
class LineModel {
  public:
    explicit LineModel(std::string content) {
        const std::string text = withoutByteOrderMark(std::move(content));
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }

    // Line n (0 the count line) as a C string; empty past the end.
    std::string line(std::size_t n) const {
        return n < lines.size() ? std::string(lines[n].c_str()) : std::string();
    }
    std::size_t size() const { return lines.size(); }

    // The lines after line n that hold a name (text before any NUL).
    long long namesAfter(std::size_t n) const {
        long long names = 0;
        for (std::size_t i = n + 1; i < lines.size(); ++i)
            names += line(i).empty() ? 0 : 1;
        return names;
    }

  private:
    std::vector<std::string> lines;
};

// Blanks and tabs, then what strtoll makes of the rest; no number is 0.
inline long long countOf(const char* line) {
    while (*line == ' ' || *line == '\t')
        ++line;
    if (*line != '+' && *line != '-' && (*line < '0' || *line > '9'))
        return 0;
    return std::strtoll(line, nullptr, 10);
}

// The count a label file declares, as the model reads it; 0 for none.
inline long long declaredCount(std::string_view content) {
    const LineModel model(crLfAsLf(content));
    return model.size() > 0 ? countOf(model.line(0).c_str()) : 0;
}

// Counts between this and the reader's own limit only make the reader build
// more of the same names; a fuzzer that met them would spend its time there.
inline constexpr long long fuzzedCountLimit = 4'096;

} // namespace ombrive

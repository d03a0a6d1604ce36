#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace ombrive {

// An independent model of reading a label file, built on the C library's
// fgets with a 99-byte buffer over the text with CR LF taken as LF: what the
// reader must agree with.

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

// The label file as a reader built on fgets sees it, once a leading
// byte-order mark is dropped: the count line's text and then the buffer
// after each of the following reads.
class FgetsModel {
  public:
    explicit FgetsModel(std::string content) : text(withoutByteOrderMark(std::move(content))) {
        if (!text.empty())
            file = fmemopen(text.data(), text.size(), "r");
        buffer[0] = '\0';
    }
    ~FgetsModel() {
        if (file)
            std::fclose(file);
    }
    FgetsModel(const FgetsModel&) = delete;
    FgetsModel& operator=(const FgetsModel&) = delete;

    // Returns false at the end of the file, leaving the buffer as it was.
    bool next() { return file && std::fgets(buffer, sizeof buffer, file) != nullptr; }

    // The buffer as a C string, cut at its line feed.
    std::string name() const {
        std::string s(buffer);
        const std::size_t lf = s.find('\n');
        return lf == std::string::npos ? s : s.substr(0, lf);
    }
    const char* raw() const { return buffer; }

  private:
    std::string text;
    FILE* file = nullptr;
    char buffer[99];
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
    FgetsModel model(crLfAsLf(content));
    return model.next() ? countOf(model.raw()) : 0;
}

// Counts between this and the reader's own limit only make the reader build
// more of the same names; a fuzzer that met them would spend its time there.
inline constexpr long long fuzzedCountLimit = 4'096;

} // namespace ombrive

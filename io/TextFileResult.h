#pragma once

#include <string>
#include <utility>

// The outcome of reading or writing a matrix text file. On failure it holds
// the text and the caption of the message box that reports it (Italian), and
// the 1-based line of the file at fault when there is one. A reader also says
// whether it stored anything into the matrix before it stopped, so that the
// editor knows it must redraw.
class TextFileResult {
  public:
    static TextFileResult success(bool stored) {
        TextFileResult r;
        r.storedFlag = stored;
        return r;
    }
    static TextFileResult failure(std::string message, std::string caption, bool stored = false,
                                  int line = 0) {
        TextFileResult r;
        r.okFlag = false;
        r.text = std::move(message);
        r.title = std::move(caption);
        r.storedFlag = stored;
        r.lineNumber = line;
        return r;
    }

    bool ok() const { return okFlag; }
    explicit operator bool() const { return okFlag; }
    const std::string& message() const { return text; }
    const std::string& caption() const { return title; }
    // True when at least one element of the matrix was written.
    bool stored() const { return storedFlag; }
    // The line (CSV: the record) that stopped the reading; 0 when none.
    int line() const { return lineNumber; }

  private:
    TextFileResult() = default;

    bool okFlag = true;
    bool storedFlag = false;
    int lineNumber = 0;
    std::string text;
    std::string title;
};

// Captions of the message boxes.
inline constexpr const char* captionError = "Errore";
inline constexpr const char* captionBadFormat = "Formato incompatibile";

#pragma once

#include "io/IoResult.h"

#include <string>
#include <utility>

namespace ombrive {

// The outcome of reading or writing a matrix text file. A reader also says
// whether it stored anything into the matrix, even when it stopped on an
// error, so that the editor knows it must redraw.
class TextFileResult : public IoResult {
  public:
    static TextFileResult success(bool stored) {
        TextFileResult r{IoResult::success()};
        r.storedFlag = stored;
        return r;
    }

    TextFileResult(IoResult result) : IoResult(std::move(result)) {}
    TextFileResult(FileError error) : IoResult(std::move(error)) {}

    // The caption of the message box that reports the failure.
    std::string caption() const { return ok() ? std::string() : captionOf(error()); }
    // True when at least one element of the matrix was written.
    bool stored() const { return ok() ? storedFlag : error().partlyStored; }
    // The line (CSV: the record) that stopped the reading; 0 when none.
    int line() const { return ok() ? 0 : error().line; }

  private:
    bool storedFlag = false;
};

} // namespace ombrive

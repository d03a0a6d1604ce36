#pragma once

#include "io/Expected.h"
#include "io/FileError.h"

#include <string>
#include <utility>

namespace ombrive {

// The outcome of a file operation: success, or the FileError that stopped it.
// message() is the error's description for the user.
class IoResult : public Expected<void, FileError> {
  public:
    static IoResult success() { return IoResult(); }
    // A failure known only by its message, for operations whose errors have
    // no kind of their own yet.
    static IoResult failure(std::string message) {
        FileError e;
        e.kind = FileErrorKind::message;
        e.detail = std::move(message);
        return IoResult(std::move(e));
    }

    IoResult(FileError error) : Expected(Unexpected<FileError>(std::move(error))) {}

    bool ok() const { return has_value(); }
    std::string message() const { return ok() ? std::string() : describe(error()); }

  private:
    IoResult() = default;
};

} // namespace ombrive

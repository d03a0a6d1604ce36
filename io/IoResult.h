#pragma once

#include <string>
#include <utility>

// The outcome of a file operation: success, or a message for the user
// (Italian) saying what went wrong.
class IoResult {
  public:
    static IoResult success() { return IoResult(); }
    static IoResult failure(std::string message) { return IoResult(std::move(message)); }

    bool ok() const { return okFlag; }
    explicit operator bool() const { return okFlag; }
    const std::string& message() const { return text; }

  private:
    IoResult() = default;
    explicit IoResult(std::string message) : okFlag(false), text(std::move(message)) {}

    bool okFlag = true;
    std::string text;
};

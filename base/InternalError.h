#pragma once

#include <string>

namespace ombrive {

// Called for an internal error (a fault of the program, not of the user's
// data) with the message text, the caption and the message-box style
// (0: OK only; 0x10: OK with the stop icon). The handler shows the message;
// the process then ends with status 1 whether or not the handler returns.
using InternalErrorHandler = void (*)(const char* text, const char* caption, unsigned style);

// Installs a handler and returns the previous one; nullptr restores the
// default, which writes the message to stderr.
InternalErrorHandler setInternalErrorHandler(InternalErrorHandler handler);

// Shows the message through the installed handler, then exits with status 1.
[[noreturn]] void internalErrorStop(const char* text, const char* caption, unsigned style);

// Out of memory: an allocation the machine or the process's memory limit
// cannot satisfy leaves the constructor as std::bad_alloc, and whoever ends
// the operation there tells the user with this message (Italian). missing,
// when known, is the number of bytes the operation could not get.
std::string outOfMemoryMessage(double missingBytes = 0.0);

} // namespace ombrive

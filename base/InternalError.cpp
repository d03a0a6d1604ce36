/*
 * Keeps one process-wide handler for internal errors and words the out-of-memory message.
 * internalErrorStop passes its arguments to the current handler and then exits; that pointer is
 * never null, since it starts as writeToStderr and a null argument puts writeToStderr back.
 */
#include "base/InternalError.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ombrive {

namespace {

void writeToStderr(const char* text, const char* caption, unsigned /*style*/) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

InternalErrorHandler currentHandler = writeToStderr;

} // namespace

InternalErrorHandler setInternalErrorHandler(InternalErrorHandler handler) {
    InternalErrorHandler previous = currentHandler;
    currentHandler = handler ? handler : writeToStderr;
    return previous;
}

void internalErrorStop(const char* text, const char* caption, unsigned style) {
    currentHandler(text, caption, style);
    std::exit(1);
}

std::string outOfMemoryMessage(double missingBytes) {
    std::string text = "Memoria insufficiente: l'operazione è stata interrotta";
    if (missingBytes > 0.0) {
        // Rounded up, so 1 missing byte gives 1 MB, not 0.
        const double megabytes = std::ceil(missingBytes / 1048576.0);
        text += " (servono altri " + std::to_string(static_cast<unsigned long long>(megabytes)) +
                " MB)";
    }
    return text + ".";
}

} // namespace ombrive

/*
 * Builds small pieces of message text; countText takes the singular word for exactly 1, so 0 gets
 * many.
 */
#include "base/Quoting.h"

namespace ombrive {

std::string inQuotes(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 2);
    result += '"';
    result += text;
    result += '"';
    return result;
}

std::string countText(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace ombrive

#pragma once

#include <string>
#include <string_view>

namespace ombrive {

// A name, path or cell text as messages show it: in double quotes, as it is.
std::string inQuotes(std::string_view text);

// "1 pressione", "3 pressioni": a count with the word for one or for many.
std::string countText(long long n, const char* one, const char* many);

} // namespace ombrive

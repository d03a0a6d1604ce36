/*
 * Formats a figure with std::to_chars, which ignores the locale, so the decimal sign is a point
 * everywhere.
 */
#include "base/Figures.h"

#include <charconv>
#include <cmath>

namespace ombrive {

std::string shortFigure(double value) {
    if (std::isnan(value))
        return "nan";
    // The longest result, such as "-1.798e+308", takes 11 characters, so the conversion cannot run
    // out of room.
    char buffer[32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 3);
    return std::string(buffer, result.ptr);
}

} // namespace ombrive

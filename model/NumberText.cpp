/*
 * Reads a decimal number from the start of a text and writes doubles with a fixed number of
 * decimals, through std::from_chars and std::to_chars, so the locale plays no part.
 * parseLeadingNumber handles white space and sign itself and has decimalLength measure the rest,
 * so from_chars sees only a span already known to be a number. Text without a number gives 0, not
 * an exception.
 */
#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the decimal number at the start of s (no sign, no white space),
// following strtod's grammar without hexadecimal, infinity or NaN forms.
std::size_t decimalLength(std::string_view s) {
    std::size_t n = 0;
    std::size_t digits = 0;
    while (n < s.size() && isDigit(s[n]))
        ++n, ++digits;
    // Digits on both sides of the point share one count, so "5." and ".5" are numbers while "."
    // alone has length 0.
    if (n < s.size() && s[n] == '.') {
        std::size_t m = n + 1;
        while (m < s.size() && isDigit(s[m]))
            ++m, ++digits;
        n = m;
    }
    if (digits == 0)
        return 0;
    if (n < s.size() && (s[n] == 'e' || s[n] == 'E')) {
        // The exponent counts only once a digit follows: "2e+3" has length 4, but "2e+x" stops
        // after the 2 with length 1.
        std::size_t m = n + 1;
        if (m < s.size() && (s[m] == '+' || s[m] == '-'))
            ++m;
        if (m < s.size() && isDigit(s[m])) {
            while (m < s.size() && isDigit(s[m]))
                ++m;
            n = m;
        }
    }
    return n;
}

} // namespace

double parseLeadingNumber(std::string_view text, std::size_t* consumed) {
    if (consumed)
        *consumed = 0;
    std::size_t start = 0;
    while (start < text.size() && isSpace(text[start]))
        ++start;
    bool negative = false;
    std::size_t body = start;
    // from_chars rejects a plus sign, so the sign is stepped over here; a minus is applied at the
    // end.
    if (body < text.size() && (text[body] == '+' || text[body] == '-'))
        negative = text[body++] == '-';
    const std::size_t length = decimalLength(text.substr(body));
    if (length == 0)
        return 0.0;

    const char* first = text.data() + body;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(first, first + length, value);
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves value alone; strtod gives HUGE_VAL or 0. Tell
        // overflow from underflow by the exponent's sign and the mantissa.
        const std::string_view digits(first, length);
        const std::size_t e = digits.find_first_of("eE");
        const bool tinyExponent = e != std::string_view::npos && e + 1 < digits.size() &&
                                  digits[e + 1] == '-';
        value = tinyExponent ? 0.0 : std::numeric_limits<double>::infinity();
    }
    (void)ptr;
    if (consumed)
        *consumed = body + length;
    return negative ? -value : value;
}

std::string formatFixed(double value, int decimals) {
    // The largest double has 309 digits before the point, so with sign and point up to 89 decimals
    // fit.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

std::string formatFixed(double value, int width, int decimals) {
    std::string text = formatFixed(value, decimals);
    // The width is a minimum: longer text is returned whole.
    if (text.size() < static_cast<std::size_t>(width))
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

float betaFromText(std::string_view text) {
    return static_cast<float>(parseLeadingNumber(text.substr(0, 99)));
}

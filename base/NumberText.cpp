#include "base/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace ombrive {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Length of the decimal number at the start of s (no sign, no white space),
// following strtod's grammar without hexadecimal, infinity or NaN forms.
std::size_t decimalLength(std::string_view s) {
    std::size_t n = 0;
    std::size_t digits = 0;
    while (n < s.size() && isDigit(s[n]))
        ++n, ++digits;
    if (n < s.size() && s[n] == '.') {
        std::size_t m = n + 1;
        while (m < s.size() && isDigit(s[m]))
            ++m, ++digits;
        n = m;
    }
    if (digits == 0)
        return 0;
    if (n < s.size() && (s[n] == 'e' || s[n] == 'E')) {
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

// The power of ten of the first non-zero digit of a decimal number as
// decimalLength accepts it (for 0.05 it is -2, for 12e3 it is 4). Only the
// sign matters to the caller, so the exponent saturates far beyond any
// double. A number without a non-zero digit gives the lowest order.
long long decimalOrder(std::string_view s) {
    constexpr long long limit = 1'000'000'000;
    const std::size_t e = s.find_first_of("eE");
    const std::string_view mantissa = s.substr(0, e);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t lead = mantissa.find_first_of("123456789");
    if (lead == std::string_view::npos)
        return -limit;
    long long order = lead < point ? static_cast<long long>(point - lead) - 1
                                   : -static_cast<long long>(lead - point);
    if (e != std::string_view::npos) {
        std::size_t n = e + 1;
        const bool negativeExponent = n < s.size() && s[n] == '-';
        if (n < s.size() && (s[n] == '+' || s[n] == '-'))
            ++n;
        long long exponent = 0;
        for (; n < s.size() && isDigit(s[n]); ++n)
            exponent = std::min(limit, exponent * 10 + (s[n] - '0'));
        order += negativeExponent ? -exponent : exponent;
    }
    return order;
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
    if (body < text.size() && (text[body] == '+' || text[body] == '-'))
        negative = text[body++] == '-';
    const std::size_t length = decimalLength(text.substr(body));
    if (length == 0)
        return 0.0;

    const char* first = text.data() + body;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(first, first + length, value);
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves value alone; strtod gives HUGE_VAL on overflow
        // and 0 on underflow. Which one it is depends on the whole number,
        // not on the exponent alone: 0.000...01 underflows without one.
        value = decimalOrder(std::string_view(first, length)) >= 0
                    ? std::numeric_limits<double>::infinity()
                    : 0.0;
    }
    (void)ptr;
    if (consumed)
        *consumed = body + length;
    return negative ? -value : value;
}

std::string shortestText(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string formatFixed(double value, int decimals) {
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

std::string formatFixed(double value, int width, int decimals) {
    std::string text = formatFixed(value, decimals);
    if (text.size() < static_cast<std::size_t>(width))
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

float betaFromText(std::string_view text) {
    return static_cast<float>(parseLeadingNumber(text.substr(0, 99)));
}

std::string roundTripText(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string roundTripText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace ombrive

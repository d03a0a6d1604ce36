/*
 * Decides whether a text typed or pasted by a person is one decimal number, and rewrites it with
 * '.' as its mark so the number parser can read it. classifyNumberText does the scan;
 * typedNumberText trims blanks, calls it and adds a check for a finite float. floatOfPlainNumber
 * turns the plain text into a float, and notANumberMessage words a refusal.
 */
#include "base/TypedNumber.h"

#include "base/NumberText.h"

#include <charconv>
#include <cmath>

namespace ombrive {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Characters spreadsheets put between groups of digits besides '.' and ','.
std::size_t groupingSpaceLength(std::string_view s) {
    if (!s.empty() && (s[0] == ' ' || s[0] == '\''))
        return 1;
    // These separators are sequences of two or three bytes, so the function returns a length and
    // the caller skips that many.
    for (const std::string_view space : {"\xc2\xa0", "\xe2\x80\xaf", "\xe2\x80\x99"})
        if (s.substr(0, space.size()) == space)
            return space.size();
    return 0;
}

} // namespace

NumberCell classifyNumberText(std::string_view s) {
    NumberCell cell;
    if (s.empty()) {
        cell.kind = NumberCell::Kind::empty;
        return cell;
    }
    std::size_t n = 0;
    std::string plain;
    if (s[n] == '+' || s[n] == '-')
        plain += s[n++];
    const std::size_t mantissaStart = n;
    std::size_t digits = 0, points = 0, commas = 0, spaces = 0;
    while (n < s.size()) {
        if (isDigit(s[n])) {
            ++digits;
            plain += s[n++];
        } else if (s[n] == '.' || s[n] == ',') {
            ++(s[n] == '.' ? points : commas);
            plain += '.';
            ++n;
        } else if (const std::size_t space = groupingSpaceLength(s.substr(n));
                   space > 0 && digits > 0 && n + space < s.size() && isDigit(s[n + space])) {
            // A separator counts only after some digit and right before another: "1 234" is
            // grouped, while the blank ending "12 " stops the scan and the text is not a number.
            ++spaces;
            n += space;
        } else {
            break;
        }
    }
    const std::string_view mantissa = s.substr(mantissaStart, n - mantissaStart);
    bool exponent = false;
    if (digits > 0 && n < s.size() && (s[n] == 'e' || s[n] == 'E')) {
        std::size_t m = n + 1;
        if (m < s.size() && (s[m] == '+' || s[m] == '-'))
            ++m;
        // Without a digit after it the 'e' stays unread, so "12e" fails the whole-text test below.
        if (m < s.size() && isDigit(s[m])) {
            plain += s.substr(n, m - n);
            while (m < s.size() && isDigit(s[m]))
                plain += s[m++];
            n = m;
            exponent = true;
        }
    }
    if (digits == 0 || n != s.size())
        return cell; // not a number
    if (spaces > 0 || (points > 0 && commas > 0) || points > 1 || commas > 1) {
        cell.kind = NumberCell::Kind::grouped;
        return cell;
    }
    cell.kind = NumberCell::Kind::number;
    cell.mark = points ? '.' : commas ? ',' : 0;
    cell.plain = plain;
    // "d.ddd" to "ddd.ddd": one to three digits, not starting with 0, then
    // the mark and three digits.
    const std::size_t at = mantissa.find_first_of(".,");
    // "1.234" has at = 1 and 5 - 1 - 1 = 3 digits after the mark, so it fits; "0.123" fails on its
    // leading 0, "1.5" on the count.
    cell.groupShape = cell.mark != 0 && !exponent && at >= 1 && at <= 3 && mantissa[0] != '0' &&
                      mantissa.size() - at - 1 == 3;
    return cell;
}

float floatOfPlainNumber(const std::string& plain) {
    const char* first = plain.data();
    const char* last = first + plain.size();
    // std::from_chars accepts '-' but not '+', which classifyNumberText keeps in plain.
    if (first != last && *first == '+')
        ++first;
    float value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range)
        return static_cast<float>(parseLeadingNumber(plain)); // 0 or infinity, as strtof
    (void)end;
    return value;
}

std::optional<std::string> typedNumberText(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    const NumberCell cell = classifyNumberText(text);
    if (cell.kind != NumberCell::Kind::number)
        return std::nullopt;
    // 1e39 is finite as a double but not as a float, so it is refused.
    if (!std::isfinite(static_cast<float>(parseLeadingNumber(cell.plain))))
        return std::nullopt;
    return cell.plain;
}

std::string notANumberMessage(std::string_view text) {
    const std::string advice = "Scrivere un solo numero, con la virgola o il punto per i decimali "
                               "(12,5 o 12.5), senza separatori delle migliaia.";
    if (text.find_first_not_of(" \t") == std::string_view::npos)
        return "Manca il numero: il testo è vuoto. " + advice;
    return "\"" + std::string(text) + "\" non è un numero. " + advice;
}

} // namespace ombrive

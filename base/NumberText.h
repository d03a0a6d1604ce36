#pragma once

#include <string>
#include <string_view>

namespace ombrive {

// Decimal text for numbers, always with '.', whatever the process locale.

// The value of the longest prefix of text, after leading white space, that
// reads as a decimal floating-point number (sign, digits with an optional
// point, optional exponent), as strtod reads it in the "C" locale; 0 when
// there is none. Out-of-range values saturate to infinity or 0 like strtod.
// If consumed is given, it receives the number of characters read (0 when
// no number was found).
double parseLeadingNumber(std::string_view text, std::size_t* consumed = nullptr);

// The shortest decimal text that reads back to the same float, with '.'
// (std::to_chars; large and small values in exponent form, as "1e-07").
std::string shortestText(float value);

// printf("%.<decimals>f") of value.
std::string formatFixed(double value, int decimals);

// printf("%<width>.<decimals>f") of value: right-aligned in width positions.
std::string formatFixed(double value, int width, int decimals);

// The Beta box rule: at most 99 characters of the text are read, converted
// as above and rounded to a 32-bit float.
float betaFromText(std::string_view text);

// The shortest decimal text that reads back to the same value, as printf
// never gives it ("0.1", "1e-06", "381140.25"); "nan" and "inf" as such.
std::string roundTripText(float value);
std::string roundTripText(double value);

} // namespace ombrive

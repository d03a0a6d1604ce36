#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrive {

// Numbers as a person types or pastes them: an optional sign, digits with at
// most one decimal mark, '.' or ',' ("12,5" and "12.5" are both 12.5), an
// optional exponent. Nothing may come before or after but blanks.

// What a text holds as a number.
struct NumberCell {
    enum class Kind { number, empty, notNumber, grouped } kind = Kind::notNumber;
    char mark = 0;           // the decimal mark it uses: '.', ',' or none
    bool groupShape = false; // reads as well as a grouped integer: "1.234"
    std::string plain;       // the number with '.' for its mark
};

// Classifies text as it stands (no blanks are skipped). Two marks
// ("1.234,5"), or digits grouped by spaces or apostrophes, are kind grouped.
NumberCell classifyNumberText(std::string_view text);

// The float nearest to a number as classifyNumberText writes it (plain).
// Read as a float at once: through a double, a number near the middle of two
// floats could round twice and land on the other one. Out of range: 0 or
// infinity, as strtof.
float floatOfPlainNumber(const std::string& plain);

// A text typed into a cell or the Beta box, as the number it shows: the
// whole text, blanks around it aside, must be one number with '.' or ',' as
// its decimal mark, finite as a 32-bit float. The result is that number
// with '.' for its mark ("12,5" gives "12.5"), so the program's own rule for
// '.' texts reads it; nothing when the text is not such a number.
std::optional<std::string> typedNumberText(std::string_view text);

// Why a typed text was refused, for a message (Italian); it holds "non è un
// numero" or, for a text of blanks only, says that the number is missing.
std::string notANumberMessage(std::string_view text);

} // namespace ombrive

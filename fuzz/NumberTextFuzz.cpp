// Any text as a number, as typed into the Beta box or read from a file: the
// value and the length read must be those of strtod in the "C" locale (the
// hexadecimal, infinity and NaN forms excepted, which are not numbers here),
// the Beta box must round that value to float, and the fixed-point text
// written for any value must be printf's.
#include "base/NumberText.h"
#include "fuzz/FuzzSupport.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ombrive {

namespace {

bool sameDouble(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// strtod's forms that this program does not read as numbers.
bool isSpecialForm(std::string_view consumed) {
    return consumed.find_first_of("xXiInN") != std::string_view::npos;
}

void checkAgainstStrtod(const std::string& text) {
    char* end = nullptr;
    const double expected = std::strtod(text.c_str(), &end);
    const std::size_t expectedLength =
        end == text.c_str() ? 0 : static_cast<std::size_t>(end - text.c_str());
    if (isSpecialForm(std::string_view(text).substr(0, expectedLength)))
        return;
    std::size_t consumed = 99999;
    const double value = parseLeadingNumber(text, &consumed);
    FUZZ_REQUIRE(consumed == expectedLength);
    FUZZ_REQUIRE(sameDouble(value, expected));
}

void checkBetaBox(const std::string& text) {
    const std::string box = text.substr(0, 99);
    const double expected = std::strtod(box.c_str(), nullptr);
    char* end = nullptr;
    std::strtod(box.c_str(), &end);
    if (isSpecialForm(std::string_view(box).substr(0, static_cast<std::size_t>(end - box.c_str()))))
        return;
    const float beta = betaFromText(text);
    const float rounded = static_cast<float>(expected);
    FUZZ_REQUIRE(std::memcmp(&beta, &rounded, sizeof beta) == 0 ||
                 (std::isnan(beta) && std::isnan(rounded)));
}

// The input's first bytes as a double and a number of decimals.
void checkFixedText(const std::uint8_t* data, std::size_t size) {
    if (size < sizeof(double) + 1)
        return;
    double value;
    std::memcpy(&value, data, sizeof value);
    const int decimals = data[sizeof value] % 10;
    const int width = data[sizeof value] / 10 % 12;
    char expected[512];
    std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
    FUZZ_REQUIRE(formatFixed(value, decimals) == expected);
    std::snprintf(expected, sizeof expected, "%*.*f", width, decimals, value);
    FUZZ_REQUIRE(formatFixed(value, width, decimals) == expected);
}

} // namespace

} // namespace ombrive

using namespace ombrive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // strtod and printf are the reference only in the "C" locale, which is
    // where a process starts.
    // strtod stops at a NUL byte, and so must the parser.
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkAgainstStrtod(text);
    checkBetaBox(text);
    checkFixedText(data, size);
    return 0;
}

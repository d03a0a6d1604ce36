#pragma once

#include <string>
#include <string_view>

namespace ombrive {

// Label files come from the analysts' own machines, often written in
// Windows-1252 (the "à" of "Città" as the one byte E0). The state and the editor keep those bytes
// as they are; outputs that promise UTF-8 (CSV, JSON, HTML) pass each label through here. Text that
// already is valid UTF-8 is returned unchanged; anything else is decoded as Windows-1252, byte by
// byte, so the result is always valid UTF-8 and no byte is lost.
std::string utf8Label(std::string_view bytes);

// Whether bytes are well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes);

} // namespace ombrive

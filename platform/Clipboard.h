#pragma once

#include <string>

namespace ombrive {

// The system clipboard's plain text, in UTF-8. GetClipboardText gives an
// empty text when the clipboard holds no text.
std::string GetClipboardText();
void SetClipboardText(const std::string& text);

} // namespace ombrive

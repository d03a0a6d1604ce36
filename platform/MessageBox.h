#pragma once

#include "platform/Notifications.h"

#include <string>

namespace ombrive {

class CWnd;

// Shows a modal message box over owner (nullptr: no owner) and returns the
// answer: IDOK for MB_OK styles, IDYES or IDNO for MB_YESNO, IDYES, IDNO or
// IDCANCEL for MB_SAVECHANGES. The icon bits
// select the stop (MB_ICONSTOP), question (MB_ICONQUESTION), warning
// (MB_ICONEXCLAMATION) or information (MB_ICONINFORMATION) icon. Under a DialogScript
// nothing is shown: the box is recorded and answered from the script.
int MessageBox(CWnd* owner, const std::string& text, const std::string& caption,
               unsigned style = MB_OK);

// The system beep; type 0 is the default sound.
void MessageBeep(unsigned type = 0);

} // namespace ombrive

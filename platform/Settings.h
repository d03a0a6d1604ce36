#pragma once

#include <string>
#include <vector>

namespace ombrive {

class CWnd;

// What the program remembers between its runs for this user (the toolkit's
// settings store): the recent files, where the windows were. Under a
// DialogScript the store is one of its own, empty at first and gone with
// the script, so that tests and tools never read or change the user's.

std::vector<std::string> ReadSettingList(const std::string& key);
void WriteSettingList(const std::string& key, const std::vector<std::string>& values);

// Keeps the window's place and size under key.
void SaveWindowPlacement(const CWnd& window, const std::string& key);
// Puts the window where it was kept under key, moved inside the screen if
// the screen has changed since; false when nothing was kept.
bool RestoreWindowPlacement(CWnd& window, const std::string& key);

// Puts the window beside owner, on its right when there is room on the
// screen there, else on its left, else over it; always inside the screen,
// made smaller if the screen is smaller than the window.
void PlaceBeside(CWnd& window, const CWnd& owner);

// Opens a document (a page of the help) with the program the desktop uses
// for it; false if that failed. Under a DialogScript nothing is opened: the
// script records the path.
bool OpenDocument(const std::string& path);

} // namespace ombrive

#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ombrive {

class CWnd;

// One entry of a file dialog's type list: the text shown and the mask
// (patterns separated by ';', e.g. "*.TXT;*.DAT").
struct FileFilter {
    std::string text;
    std::string mask;
};

// Option bits of a file dialog request.
namespace fileDialogFlags {
inline constexpr unsigned overwritePrompt = 0x0002; // save: ask before replacing a file
inline constexpr unsigned pathMustExist = 0x0800;   // the folder must exist
inline constexpr unsigned fileMustExist = 0x1000;   // the file itself must exist
} // namespace fileDialogFlags

struct FileDialogRequest {
    CWnd* owner = nullptr;
    std::vector<FileFilter> filters;
    int filterIndex = 1;  // 1-based entry of filters selected at first
    std::string fileName; // shown in the name field at first
    unsigned flags = 0;
    // Applied to the name the user chose before it is checked against the
    // flags and returned (e.g. a default-extension rule); none: as typed.
    std::function<std::string(const std::string&)> completeName;
};

struct FileDialogResult {
    bool chosen = false; // false: the user cancelled
    std::string path;    // the full path chosen (after completeName)
    int filterIndex = 0; // 1-based entry of filters selected at the end
};

// The standard open and save dialogs, modal over the request's owner. A
// name that breaks a flag is refused the way the dialog refuses it; with
// overwritePrompt an existing file is replaced only after a Yes/No message
// box says so. Under a DialogScript nothing is shown: the answer
// comes from the script and is checked the same way.
//
// A dialog opens in the folder of the request's file name when that name
// has one, otherwise in the folder of the last file chosen in any file
// dialog while the program runs (at first the current folder).
FileDialogResult GetOpenFileName(const FileDialogRequest& request);
FileDialogResult GetSaveFileName(const FileDialogRequest& request);

// The folder remembered from the last file chosen; empty before the first.
std::string rememberedFileDialogFolder();
// Forgets it, as at start-up (a DialogScript starts this way).
void forgetFileDialogFolder();

// The folder a dialog for this initial file name opens in; empty: the
// current folder.
std::string fileDialogStartFolder(const std::string& fileName);

} // namespace ombrive

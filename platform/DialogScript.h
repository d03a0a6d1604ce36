#pragma once

#include "platform/Cursor.h"
#include "platform/FileDialog.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ombrive {

class CDialog;
class CWnd;

// The seam through which the user interface can run unattended. While a
// script is installed (at most one at a time), message boxes and file dialogs
// are not shown but asked of the script, and modal dialogs, cursors and beeps
// are reported to it. The program itself never installs one: the scripts that
// answer for a user live with the tests and tools (ScriptedDialogs).
class DialogScript {
  public:
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    // The installed script, or nullptr.
    static DialogScript* active();

    struct MessageBoxShown {
        CWnd* owner = nullptr;
        std::string text;
        std::string caption;
        unsigned style = 0;
        int answer = 0;
    };
    struct FileDialogShown {
        bool save = false;
        CWnd* owner = nullptr;
        std::vector<FileFilter> filters;
        int filterIndex = 0;  // as requested
        std::string fileName; // as requested
        unsigned flags = 0;
        std::string directory; // the folder it opened in; empty: the current one
        FileDialogResult result;
        // Why the dialog refused the scripted choice (empty: it did not).
        std::string refusal;
    };
    struct FileChoice {
        bool cancel = true;
        std::string path;
        int filterIndex = 0;
    };

    // The answer to a message box instead of the user's.
    virtual int nextMessageBoxAnswer(const MessageBoxShown& shown) = 0;
    // The user's choice in a file dialog, and what the dialog then did.
    virtual FileChoice nextFileChoice() = 0;
    virtual void recordFileDialog(FileDialogShown shown) = 0;
    // What to do once a modal dialog is up; empty for nothing queued.
    virtual std::function<void(CDialog&)> nextModalStep() = 0;
    virtual void recordCursor(StandardCursor cursor) = 0;
    virtual void recordBeep() = 0;
    // A box, file dialog or modal dialog that found nothing queued.
    virtual void recordUnexpected() = 0;
    // Whether message boxes are also written to stderr.
    virtual bool echoing() const = 0;
    // A document the program would have opened (OpenDocument).
    virtual void recordOpenedDocument(const std::string& path) { (void)path; }

    // The settings store while the script runs, in place of the user's.
    std::map<std::string, std::vector<std::string>> settings;

  protected:
    // Installs this script; each is a program run of its own, so the file
    // dialogs start with no folder remembered.
    DialogScript();
    virtual ~DialogScript();
};

} // namespace ombrive

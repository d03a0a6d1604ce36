#pragma once

#include "platform/DialogScript.h"

#include <functional>
#include <string>
#include <vector>

namespace ombrive {

// Answers for the user in tests and tools: message boxes and file dialogs
// are recorded and answered from the queues below, in order. Modal dialogs
// (DoModal) still run, and each one's loop first runs the next queued step;
// a modal dialog for which no step is queued is cancelled at once and
// counted as unexpected, so a test never hangs on a window nobody answers.
// Not part of the program: it is built into ombrive_platform_testing.
class ScriptedDialogs final : public DialogScript {
  public:
    ScriptedDialogs() = default;
    ~ScriptedDialogs() override = default;

    // The one active session, or nullptr.
    static ScriptedDialogs* active();

    // --- answers -------------------------------------------------------
    // The answer to the next message box (IDOK, IDYES, IDNO). A box with no
    // queued answer is answered IDOK (IDNO for a Yes/No box, IDCANCEL for the
    // question before something is lost) and counted as unexpected.
    void answerMessageBox(int answer);

    // The user's choice in the next file dialog: a path typed or picked and
    // the 1-based filter entry selected at the end (0: leave the request's).
    void chooseFile(std::string path, int filterIndex = 0);
    // The user cancels the next file dialog. A file dialog with nothing
    // queued is cancelled too, and counted as unexpected.
    void cancelFileDialog();

    // Runs once the next modal dialog is up and its loop is running. The
    // step may drive the dialog and should end it (EndDialog, or a click on
    // a button that does).
    void onNextModal(std::function<void(CDialog&)> step);

    // Writes every message box to stderr as "caption: text [style 0xS]", so a
    // test that watches a process end can see what it showed.
    void echoMessageBoxesToStderr(bool echo);

    // --- what was shown ------------------------------------------------
    const std::vector<MessageBoxShown>& messageBoxes() const { return boxes; }
    const std::vector<FileDialogShown>& fileDialogs() const { return files; }
    // Every cursor set, in order.
    const std::vector<StandardCursor>& cursorChanges() const { return cursors; }
    int beeps() const { return beepCount; }
    // Every document OpenDocument was asked to open, in order.
    const std::vector<std::string>& openedDocuments() const { return documents; }
    // Boxes, file dialogs and modal dialogs that found nothing queued.
    int unexpected() const { return unexpectedCount; }
    // Answers and steps still queued (not used up).
    int pending() const;

    // --- used by the toolkit -------------------------------------------
    int nextMessageBoxAnswer(const MessageBoxShown& shown) override;
    FileChoice nextFileChoice() override;
    void recordFileDialog(FileDialogShown shown) override { files.push_back(std::move(shown)); }
    std::function<void(CDialog&)> nextModalStep() override;
    void recordCursor(StandardCursor cursor) override { cursors.push_back(cursor); }
    void recordBeep() override { ++beepCount; }
    void recordUnexpected() override { ++unexpectedCount; }
    bool echoing() const override { return echo; }
    void recordOpenedDocument(const std::string& path) override { documents.push_back(path); }

  private:
    std::vector<int> boxAnswers;
    std::vector<FileChoice> fileChoices;
    std::vector<std::function<void(CDialog&)>> modalSteps;
    std::vector<MessageBoxShown> boxes;
    std::vector<FileDialogShown> files;
    std::vector<StandardCursor> cursors;
    std::vector<std::string> documents;
    int beepCount = 0;
    int unexpectedCount = 0;
    bool echo = false;
};

} // namespace ombrive

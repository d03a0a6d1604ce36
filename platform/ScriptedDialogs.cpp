/*
 * Stands in for the user with three independent first-in, first-out queues: message-box answers,
 * file choices and steps for modal dialogs. Tests fill them beforehand, and the toolkit takes from
 * the front whenever it would have asked someone.
 */
#include "platform/ScriptedDialogs.h"

#include "platform/Notifications.h"

namespace ombrive {

namespace {

// The queue must not be empty: front() has no element to give then, so callers check first.
template <typename T> T takeFirst(std::vector<T>& queue) {
    T first = std::move(queue.front());
    queue.erase(queue.begin());
    return first;
}
} // namespace

ScriptedDialogs* ScriptedDialogs::active() {
    // Gives nullptr both when no script is active and when the active one is of another class.
    return dynamic_cast<ScriptedDialogs*>(DialogScript::active());
}

void ScriptedDialogs::answerMessageBox(int answer) {
    boxAnswers.push_back(answer);
}

void ScriptedDialogs::chooseFile(std::string path, int filterIndex) {
    fileChoices.push_back({false, std::move(path), filterIndex});
}

void ScriptedDialogs::cancelFileDialog() {
    fileChoices.push_back({true, {}, 0});
}

void ScriptedDialogs::onNextModal(std::function<void(CDialog&)> step) {
    modalSteps.push_back(std::move(step));
}

void ScriptedDialogs::echoMessageBoxesToStderr(bool on) {
    echo = on;
}

int ScriptedDialogs::pending() const {
    return static_cast<int>(boxAnswers.size() + fileChoices.size() + modalSteps.size());
}

int ScriptedDialogs::nextMessageBoxAnswer(const MessageBoxShown& shown) {
    MessageBoxShown record = shown;
    if (boxAnswers.empty()) {
        recordUnexpected();
        const unsigned buttons = shown.style & 0x0Fu;
        record.answer = buttons == MB_YESNO ? IDNO : buttons == MB_SAVECHANGES ? IDCANCEL : IDOK;
    } else {
        record.answer = takeFirst(boxAnswers);
    }
    // Stored with the answer filled in, whether queued or fallback.
    boxes.push_back(record);
    return record.answer;
}

ScriptedDialogs::FileChoice ScriptedDialogs::nextFileChoice() {
    if (fileChoices.empty()) {
        recordUnexpected();
        return {};
    }
    return takeFirst(fileChoices);
}

std::function<void(CDialog&)> ScriptedDialogs::nextModalStep() {
    // An empty function means no step; nothing is counted as unexpected here.
    if (modalSteps.empty())
        return {};
    return takeFirst(modalSteps);
}

} // namespace ombrive

#pragma once

#include "platform/CDialog.h"
#include "resources/DialogTemplate.h"

#include <functional>
#include <vector>

namespace ombrive {

// A small dialog of its own for the toolkit tests: two buttons, two edit
// fields, a label and two scroll bars. It records every hook call.
inline DialogTemplate sampleTemplate() {
    using namespace controlStyle;
    DialogTemplate t;
    t.name = "SAMPLE";
    t.caption = "Prova";
    t.x = 10, t.y = 10, t.width = 200, t.height = 120;
    t.fontName = "MS Sans Serif";
    t.style = dialogStyle::visible | dialogStyle::caption | dialogStyle::systemMenu;
    t.controls = {
        {unaddressedControlId, ControlKind::staticText, "Etichetta", 0, 0, 4, 8, none},
        {10, ControlKind::pushButton, "Primo", 12, 24, 48, 12, tabStop},
        {20, ControlKind::edit, "", 64, 24, 40, 12, tabStop | border},
        {21, ControlKind::edit, "", 64, 40, 40, 12, tabStop | border},
        {30, ControlKind::pushButton, "Secondo", 12, 40, 48, 12, tabStop},
        {40, ControlKind::horizontalScrollBar, "", 0, 100, 160, 10, none},
        {41, ControlKind::verticalScrollBar, "", 180, 0, 10, 100, none},
    };
    return t;
}

struct Hook {
    enum Kind { command, hscroll, vscroll, close, key, wheel, mouseDown, mouseMove, mouseUp } kind;
    int first;     // command: id; scroll: code; key: key; wheel: delta; mouse: control id
    int second;    // command: code; scroll: position; key, mouse: flags; wheel: horizontal
    int third = 0; // wheel: flags
    bool operator==(const Hook&) const = default;
};

// The id a mouse hook records when no control is under the pointer.
inline constexpr int noControl = -100;

class RecordingDialog : public CDialog {
  public:
    using CDialog::CDialog;

    std::vector<Hook> hooks;  // commands, scrolling, closing
    std::vector<Hook> inputs; // keys, the wheel, the mouse
    int initCalls = 0;
    bool initReturns = true;
    // Runs inside OnInitDialog, when the controls exist but nothing shows.
    std::function<void(RecordingDialog&)> onInit;
    // Handles a command before the base does; true: handled.
    std::function<bool(int id, int code)> onCommand;
    bool ownScrollHandling = true; // moves the thumb as asked
    // Keys and wheel turns the dialog takes for itself.
    std::function<bool(int key, unsigned flags)> onKey;
    bool takesWheel = true;
    // Runs inside each mouse hook.
    std::function<void(Hook::Kind)> onMouse;

    std::vector<Hook> inputsOf(Hook::Kind kind) const {
        std::vector<Hook> found;
        for (const Hook& h : inputs)
            if (h.kind == kind)
                found.push_back(h);
        return found;
    }

    std::vector<Hook> commandsOf(int id) const {
        std::vector<Hook> found;
        for (const Hook& h : hooks)
            if (h.kind == Hook::command && h.first == id)
                found.push_back(h);
        return found;
    }

  protected:
    bool OnInitDialog() override {
        ++initCalls;
        if (onInit)
            onInit(*this);
        return initReturns;
    }
    bool OnCommand(int id, int code) override {
        hooks.push_back({Hook::command, id, code});
        if (onCommand && onCommand(id, code))
            return true;
        return CDialog::OnCommand(id, code);
    }
    void OnClose() override {
        hooks.push_back({Hook::close, 0, 0});
        CDialog::OnClose();
    }
    void OnHScroll(int code, int pos, CWnd* bar) override {
        hooks.push_back({Hook::hscroll, code, pos});
        follow(code, pos, bar);
    }
    void OnVScroll(int code, int pos, CWnd* bar) override {
        hooks.push_back({Hook::vscroll, code, pos});
        follow(code, pos, bar);
    }

    bool OnKeyDown(int key, unsigned flags) override {
        inputs.push_back({Hook::key, key, static_cast<int>(flags)});
        return onKey && onKey(key, flags);
    }
    bool OnMouseWheel(unsigned flags, int delta, int horizontalDelta) override {
        inputs.push_back({Hook::wheel, delta, horizontalDelta, static_cast<int>(flags)});
        return takesWheel;
    }
    void OnLButtonDown(unsigned flags, CWnd* control) override {
        mouse(Hook::mouseDown, flags, control);
    }
    void OnMouseMove(unsigned flags, CWnd* control) override {
        mouse(Hook::mouseMove, flags, control);
    }
    void OnLButtonUp(unsigned flags, CWnd* control) override {
        mouse(Hook::mouseUp, flags, control);
    }

  private:
    void mouse(Hook::Kind kind, unsigned flags, CWnd* control) {
        const int id = control ? control->GetDlgCtrlID() : noControl;
        inputs.push_back({kind, id, static_cast<int>(flags)});
        if (onMouse)
            onMouse(kind);
    }

    void follow(int code, int pos, CWnd* bar) {
        if (!ownScrollHandling || !bar)
            return;
        if (code == SB_LINEDOWN)
            bar->SetScrollPos(bar->GetScrollPos() + 1);
        else if (code == SB_THUMBPOSITION)
            bar->SetScrollPos(pos);
    }
};

} // namespace ombrive

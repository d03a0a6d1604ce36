#pragma once

#include "CDialog.h"
#include "DialogTemplate.h"

#include <functional>
#include <vector>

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
    enum Kind { command, hscroll, vscroll, close } kind;
    int first;  // command: id; scroll: code
    int second; // command: code; scroll: position
    bool operator==(const Hook&) const = default;
};

class RecordingDialog : public CDialog {
  public:
    using CDialog::CDialog;

    std::vector<Hook> hooks;
    int initCalls = 0;
    bool initReturns = true;
    // Runs inside OnInitDialog, when the controls exist but nothing shows.
    std::function<void(RecordingDialog&)> onInit;
    // Handles a command before the base does; true: handled.
    std::function<bool(int id, int code)> onCommand;
    bool ownScrollHandling = true; // moves the thumb as asked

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

  private:
    void follow(int code, int pos, CWnd* bar) {
        if (!ownScrollHandling || !bar)
            return;
        if (code == SB_LINEDOWN)
            bar->SetScrollPos(bar->GetScrollPos() + 1);
        else if (code == SB_THUMBPOSITION)
            bar->SetScrollPos(pos);
    }
};

#pragma once

#include "platform/CWnd.h"
#include "platform/Notifications.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ombrive {

struct DialogTemplate;
struct DialogAccess;

// A dialog built from a template (resources/DialogTemplate.h): one window
// with its controls placed in dialog units, in template order, which is
// also the child order and the tab order.
//
// Modeless: construct with the default constructor and call Create; the
// window lives until the object is destroyed (EndDialog only hides it).
// Modal: construct with the template name and the parent, then DoModal,
// which disables the parent, runs until EndDialog and destroys the window
// before it returns.
//
// The toolkit calls the hooks below on the user-interface thread:
// - OnInitDialog once the window and all its controls exist, before the
//   window is first shown. Returning true puts the keyboard focus on the
//   first enabled control with a tab stop.
// - OnCommand(id, code) for every notification of a control: a push button
//   click (BN_CLICKED), each change of an edit field's text including the
//   program's own writes (EN_CHANGE), an edit field gaining or losing the
//   focus (EN_SETFOCUS, EN_KILLFOCUS). Enter sends IDOK and Escape sends
//   IDCANCEL with BN_CLICKED. Unhandled commands go to CDialog::OnCommand,
//   which calls OnOK for IDOK and OnCancel for IDCANCEL.
// - OnHScroll/OnVScroll(code, pos, scrollBar) for what the user does on a
//   horizontal or vertical scroll bar, with the codes SB_LINEUP (0) to
//   SB_ENDSCROLL (8); pos is meaningful for SB_THUMBTRACK/SB_THUMBPOSITION.
// - OnClose when the user closes the window from its title bar; by default
//   the same as IDCANCEL.
// - OnKeyDown(key, flags) for every key pressed while the dialog or one of
//   its controls has the focus, before the control sees it (auto-repeat
//   sends it again): key is the virtual key code (VK_LEFT, 'C', ...), flags
//   the modifiers held (MK_SHIFT, MK_CONTROL). Returning true keeps the key
//   from the control; the default returns false.
// - OnMouseWheel(flags, delta, horizontalDelta) for the wheel turned over
//   the dialog or any of its controls, in units of WHEEL_DELTA per notch:
//   delta > 0 is a turn away from the user (towards the top), a horizontal
//   delta > 0 a tilt towards the left. Returning true keeps it from the
//   control; the default returns false.
// - OnLButtonDown(flags, control), OnMouseMove(flags, control) while the
//   left button is held, OnLButtonUp(flags, control): the left mouse button
//   over the dialog; control is the control under the pointer (nullptr:
//   none) and still gets the button as usual. A press that moves the focus
//   arrives after the focus notifications (EN_SETFOCUS).
// - OnTimer(id) each time a timer set with SetTimer elapses.
// - OnDropFiles(paths) when files are dropped on a dialog that accepts
//   them (DragAcceptFiles), with their full paths.
class CDialog : public CWnd {
  public:
    // A dialog whose window Create makes later.
    CDialog();
    // A dialog for DoModal on the named template (see findDialogTemplate),
    // owned by parent (nullptr: the application's main window).
    explicit CDialog(std::string_view templateName, CWnd* parent = nullptr);
    ~CDialog() override;

    // Creates the modeless window from the named template; the window is
    // visible after OnInitDialog if the template says so. False if the name
    // is not a template or the window exists already.
    bool Create(std::string_view templateName, CWnd* parent = nullptr);
    bool Create(const DialogTemplate& dialogTemplate, CWnd* parent = nullptr);

    // Runs the dialog modally and returns the result given to EndDialog, or
    // -1 when the template is missing. The parent is disabled meanwhile and
    // enabled again before the window goes away.
    int DoModal();

    // Ends the dialog: a modal run returns result; a modeless window hides.
    void EndDialog(int result);

    // True while DoModal runs for this dialog.
    bool isModal() const;

    // Puts the named menu bar (resources/MenuTemplate.h) above the client
    // area: the window grows by the bar's height, the controls keep their
    // places in the client area. Choosing an item, or its shortcut while
    // the window is active and enabled, calls OnCommand(item id, 0), the
    // same call a push button with that id makes. False if the name is no
    // menu, the window does not exist or has a menu already.
    bool SetMenu(std::string_view menuName);

    // Calls OnTimer(id) every elapseMs milliseconds of event-loop time
    // until KillTimer(id) or the window goes; setting an id again restarts
    // it. False if the window does not exist.
    bool SetTimer(int id, int elapseMs);
    void KillTimer(int id);

    // Puts a status bar under the client area: the window grows by the
    // bar's height, the controls keep their places. False if the window
    // does not exist or has one already.
    bool SetStatusBar();
    // The text the status bar shows (one line); nothing without a bar.
    void SetStatusText(const std::string& text);
    std::string GetStatusText() const;

    // Fills the menu bar's list of commands that stands in place of the
    // item placeholderId: the item texts, with the command ids firstId,
    // firstId + 1, ...; an empty list shows the placeholder item, disabled.
    // False if there is no such item.
    bool SetMenuList(int placeholderId, const std::vector<std::string>& texts, int firstId);

    // Whether files dragged over the window may be dropped on it.
    void DragAcceptFiles(bool accept = true);

  protected:
    virtual bool OnInitDialog();
    virtual bool OnCommand(int id, int code);
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnClose();
    virtual void OnHScroll(int code, int pos, CWnd* scrollBar);
    virtual void OnVScroll(int code, int pos, CWnd* scrollBar);
    virtual bool OnKeyDown(int key, unsigned flags);
    virtual bool OnMouseWheel(unsigned flags, int delta, int horizontalDelta);
    virtual void OnLButtonDown(unsigned flags, CWnd* control);
    virtual void OnMouseMove(unsigned flags, CWnd* control);
    virtual void OnLButtonUp(unsigned flags, CWnd* control);
    virtual void OnTimer(int id);
    virtual void OnDropFiles(const std::vector<std::string>& paths);

  private:
    friend struct DialogAccess;
    struct State;
    std::unique_ptr<State> state;
};

} // namespace ombrive

#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace ombrive {

class CDialog;
struct WindowAccess;

// A window of the toolkit: a dialog or one of its controls. CWnd objects of
// controls are created and owned by their dialog; callers reach them through
// CDialog::GetDlgItem and the child walk and never delete them.
//
// Texts are UTF-8. Every operation on a CWnd whose window no longer exists
// (a dialog not created yet, or after its modal run) does nothing and
// returns an empty or zero result.
class CWnd {
  public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // True while the window exists on screen (created and not destroyed).
    bool hasWindow() const;

    // The control id from the template (0 for a dialog, -1 for a static
    // text that has no id).
    int GetDlgCtrlID() const;

    // The control with this id among this window's children, or nullptr.
    CWnd* GetDlgItem(int id) const;

    // The owning dialog of a control, the parent window of a dialog.
    CWnd* GetParent() const;

    // The child walk, in template order: the first child (nullptr when none)
    // and the next sibling (nullptr after the last).
    CWnd* GetTopWindow() const;
    CWnd* GetNextWindow() const;

    // The window's text: the caption of a dialog or a button, the contents
    // of an edit field or a static text. Writing an edit field's text sends
    // EN_CHANGE to its dialog at once, before SetWindowText returns, even
    // when the text is the same as before, and puts the caret at the start.
    // GetWindowText returns at most maxChars characters.
    //
    // An edit field too narrow for its text shows the start of it, cut with
    // an ellipsis at the end while it has no focus; a static text shows its
    // start and its end, cut in the middle, so names that share their start
    // still tell apart. Either has the whole text as its tooltip.
    void SetWindowText(const std::string& text);
    std::string GetWindowText(std::size_t maxChars = std::string::npos) const;

    // The same on the child with the given id; nothing when there is none.
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id, std::size_t maxChars = std::string::npos) const;

    // The length of the window's text in the character positions of
    // SetSel and GetSel.
    int GetWindowTextLength() const;

    // An edit field's selection: the characters start .. end - 1 (end -1:
    // to the end of the text). The caret goes to start, so the start of the
    // text stays in view. GetSel gives the selection, or start = end = the
    // caret when nothing is selected. Other windows: nothing, and 0, 0.
    void SetSel(int start, int end);
    void GetSel(int& start, int& end) const;

    // Marks an edit field as one of the cells the user has selected: it is
    // drawn in a tint of the selection colour. Other windows ignore it.
    void SetHighlight(bool on);
    bool IsHighlighted() const;

    // Enables or disables the window for mouse and keyboard input; returns
    // true if it was disabled before the call.
    bool EnableWindow(bool enable);
    bool IsWindowEnabled() const;
    bool IsWindowVisible() const;

    // SW_HIDE hides the window, any other command shows it.
    void ShowWindow(int showCommand);
    // Paints the window now rather than when the event loop gets to it.
    void UpdateWindow();

    // Gives this window the keyboard focus; GetFocus returns the window that
    // has it (nullptr when it is none of the program's windows).
    void SetFocus();
    static CWnd* GetFocus();

    // A scroll bar control's range and thumb position. The toolkit never
    // moves the thumb by itself: OnHScroll/OnVScroll report what the user
    // did, and the thumb moves only when the program calls SetScrollPos.
    // On other windows these do nothing (GetScrollPos returns 0).
    void SetScrollRange(int minPos, int maxPos, bool redraw = true);
    void GetScrollRange(int& minPos, int& maxPos) const;
    int SetScrollPos(int pos, bool redraw = true); // returns the previous position
    int GetScrollPos() const;

    // A progress bar control's range and position; the bar shows how far
    // the position is from the minimum to the maximum. On other windows these
    // do nothing (GetProgressPos returns 0).
    void SetProgressRange(int minPos, int maxPos);
    void SetProgressPos(int pos);
    int GetProgressPos() const;

    // The short text shown when the pointer rests on the window; empty:
    // none. A text the control shows cut is shown whole instead.
    void SetToolTip(const std::string& text);
    std::string GetToolTip() const;

    // An edit field that shows its text but takes no typing; others ignore it.
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const;

    // Whether the control would show text whole, uncut (an edit field
    // between its margins, a static text in its width).
    bool ShowsWhole(const std::string& text) const;

  protected:
    friend struct WindowAccess;
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace ombrive

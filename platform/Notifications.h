#pragma once

namespace ombrive {

// The numbers that pass between the toolkit and the dialogs: command ids of
// the standard buttons, notification codes, scroll codes, message-box styles
// and answers, show commands. They keep the classic values, so code written
// against the classic dialog toolkit reads the same here.

// Command ids of the standard buttons. Enter in a dialog sends IDOK and
// Escape sends IDCANCEL, whether or not such a button exists.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Notification codes passed to OnCommand with the control id.
inline constexpr int BN_CLICKED = 0;       // a push button was clicked
inline constexpr int EN_SETFOCUS = 0x100;  // an edit field gained the focus
inline constexpr int EN_KILLFOCUS = 0x200; // an edit field lost the focus
inline constexpr int EN_CHANGE = 0x300;    // an edit field's text changed (typed or written)

// Scroll codes passed to OnHScroll / OnVScroll.
inline constexpr int SB_LINEUP = 0; // also line left
inline constexpr int SB_LINELEFT = 0;
inline constexpr int SB_LINEDOWN = 1; // also line right
inline constexpr int SB_LINERIGHT = 1;
inline constexpr int SB_PAGEUP = 2; // also page left
inline constexpr int SB_PAGELEFT = 2;
inline constexpr int SB_PAGEDOWN = 3; // also page right
inline constexpr int SB_PAGERIGHT = 3;
inline constexpr int SB_THUMBPOSITION = 4; // the thumb was released at pos
inline constexpr int SB_THUMBTRACK = 5;    // the thumb is being dragged, now at pos
inline constexpr int SB_TOP = 6;           // also left end
inline constexpr int SB_LEFT = 6;
inline constexpr int SB_BOTTOM = 7; // also right end
inline constexpr int SB_RIGHT = 7;
inline constexpr int SB_ENDSCROLL = 8; // the user let go of the scroll bar

// Message-box styles (bits combine: buttons | icon).
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_YESNO = 0x04;
// The question before something unsaved would be lost: "Salva" answers
// IDYES, "Non salvare" IDNO, "Annulla" (and Escape) IDCANCEL.
inline constexpr unsigned MB_SAVECHANGES = 0x03;
inline constexpr unsigned MB_ICONSTOP = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;

// Virtual key codes passed to CDialog::OnKeyDown and asked of IsKeyDown;
// the letter keys are their upper-case ASCII codes ('A' .. 'Z').
inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_PRIOR = 0x21; // Page Up
inline constexpr int VK_NEXT = 0x22;  // Page Down
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_DELETE = 0x2E;

// Flags passed with key, mouse and wheel notifications: which modifier keys
// and mouse buttons are held.
inline constexpr unsigned MK_LBUTTON = 0x01;
inline constexpr unsigned MK_SHIFT = 0x04;
inline constexpr unsigned MK_CONTROL = 0x08;

// One notch of a mouse wheel in the deltas of CDialog::OnMouseWheel.
inline constexpr int WHEEL_DELTA = 120;

// Show commands for CWnd::ShowWindow.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

} // namespace ombrive

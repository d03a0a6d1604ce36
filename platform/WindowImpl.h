#pragma once

// Inside the toolkit layer only: how CWnd and CDialog sit on Qt widgets.
// Nothing outside platform/ includes this header.

#include "platform/CDialog.h"
#include "platform/CWnd.h"
#include "resources/DialogTemplate.h"

#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

namespace ombrive {

struct CWnd::Impl {
    QPointer<QWidget> widget;
    int id = 0;
    bool isDialog = false;
    ControlKind kind = ControlKind::staticText;
    CDialog* dialog = nullptr; // a control's dialog
    CWnd* parent = nullptr;    // a control's dialog, a dialog's parent window
    CWnd* firstChild = nullptr;
    CWnd* nextSibling = nullptr;
    // A scroll bar's own idea of its range and thumb; the widget follows it.
    int scrollMin = 0;
    int scrollMax = 0;
    int scrollPos = 0;
    int dragPos = 0;
    // A dialog with a menu bar: the bar, and the widget under it that holds
    // the controls (the client area). Both null without a menu.
    QPointer<QWidget> menuBar;
    QPointer<QWidget> client;
    // A dialog's status bar and the text in it (SetStatusBar).
    QPointer<QWidget> statusBar;
    QPointer<QWidget> statusText;
};

struct WindowAccess {
    static CWnd::Impl& impl(CWnd& window) { return *window.impl; }
    static const CWnd::Impl& impl(const CWnd& window) { return *window.impl; }
    static QWidget* widget(const CWnd& window) { return window.impl->widget.data(); }
    // The CWnd of one of the program's widgets, or nullptr.
    static CWnd* fromWidget(const QWidget* widget);
    static void bind(CWnd& window, QWidget* widget);
    static void unbind(CWnd& window);
};

// The toolkit's side of a dialog: delivering notifications to its hooks.
struct DialogAccess {
    static void command(CDialog& dialog, int id, int code);
    static void scroll(CDialog& dialog, CWnd& scrollBar, int code, int pos);
    static void close(CDialog& dialog);
    static bool keyDown(CDialog& dialog, int key, unsigned flags);
    static bool wheel(CDialog& dialog, unsigned flags, int delta, int horizontalDelta);
    enum class Mouse { down, move, up };
    static void mouse(CDialog& dialog, Mouse what, unsigned flags, CWnd* control);
    static bool dispatching(const CDialog& dialog);
    static void timer(CDialog& dialog, int id);
    static bool acceptsFiles(const CDialog& dialog);
    static void dropFiles(CDialog& dialog, const std::vector<std::string>& paths);
};

} // namespace ombrive

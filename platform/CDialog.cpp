/*
 * Builds a dialog from a template as a Qt window with a widget and a bound CWnd for each control,
 * and turns Qt events into calls of the dialog's virtual handlers. DialogWidget catches the
 * window's own events, ControlEvents and connectControl() those of the controls, and both go
 * through DialogAccess, which drops them while state->dispatching is false. Create() sets that
 * flag once the controls exist; DoModal() and the destructor clear it before taking anything
 * apart. DoModal() runs Create(), then a nested event loop until EndDialog(), then the teardown.
 */
#include "platform/CDialog.h"

#include "base/InternalError.h"
#include "matrix/Matrix.h"
#include "platform/CWinApp.h"
#include "platform/ControlWidgets.h"
#include "platform/DialogScript.h"
#include "platform/DialogUnits.h"
#include "platform/MessageBox.h"
#include "platform/WindowImpl.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <map>
#include <new>
#include <vector>

namespace ombrive {

namespace {

// Translates a Qt key to the code the hooks expect. Zero stands for a key without a translation,
// which offerKey() does not pass on.
int virtualKey(int qtKey) {
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey; // the same codes as ASCII
    switch (qtKey) {
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    default:
        return 0;
    }
}

unsigned flagsOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton) {
    unsigned flags = 0;
    if (modifiers.testFlag(Qt::ShiftModifier))
        flags |= MK_SHIFT;
    if (modifiers.testFlag(Qt::ControlModifier))
        flags |= MK_CONTROL;
    if (buttons.testFlag(Qt::LeftButton))
        flags |= MK_LBUTTON;
    return flags;
}

// Offers a key to the dialog's hook; true when the hook took it.
bool offerKey(CDialog& dialog, const QKeyEvent& event) {
    const int key = virtualKey(event.key());
    return key != 0 && DialogAccess::keyDown(dialog, key, flagsOf(event.modifiers()));
}

bool offerWheel(CDialog& dialog, const QWheelEvent& event) {
    const QPoint delta = event.angleDelta();
    if (delta.isNull())
        return false;
    // The vertical delta goes first and the horizontal one second, the order OnMouseWheel takes
    // them in.
    return DialogAccess::wheel(dialog, flagsOf(event.modifiers(), event.buttons()), delta.y(),
                               delta.x());
}

// The control of the dialog's window under a point of the screen.
CWnd* controlAt(const QWidget& window, QPointF globalPos) {
    // childAt() gives the deepest widget, which may be an inner part of a control, so the search
    // climbs to the first widget bound to a CWnd. It stops at the window, which is itself bound to
    // the dialog and would otherwise be returned as a control.
    QWidget* w = window.childAt(window.mapFromGlobal(globalPos).toPoint());
    while (w && w != &window && !WindowAccess::fromWidget(w))
        w = w->parentWidget();
    return w && w != &window ? WindowAccess::fromWidget(w) : nullptr;
}

// Offers a left-button event over the dialog's window to the mouse hooks.
void offerMouse(CDialog& dialog, const QWidget& window, const QMouseEvent& event) {
    const unsigned flags = flagsOf(event.modifiers(), event.buttons());
    CWnd* control = controlAt(window, event.globalPosition());
    switch (event.type()) {
    case QEvent::MouseButtonPress:
        if (event.button() == Qt::LeftButton)
            DialogAccess::mouse(dialog, DialogAccess::Mouse::down, flags, control);
        break;
    case QEvent::MouseMove:
        // A move event names no button of its own, so the held buttons are tested instead. On a
        // release the left button is already gone from buttons(), so the up hook gets its flags
        // without MK_LBUTTON.
        if (event.buttons().testFlag(Qt::LeftButton))
            DialogAccess::mouse(dialog, DialogAccess::Mouse::move, flags, control);
        break;
    case QEvent::MouseButtonRelease:
        if (event.button() == Qt::LeftButton)
            DialogAccess::mouse(dialog, DialogAccess::Mouse::up, flags, control);
        break;
    default:
        break;
    }
}

// Keeps the dropped URLs that name local files. An empty result makes the window refuse the drag
// or the drop.
std::vector<std::string> localFiles(const QMimeData& data) {
    std::vector<std::string> paths;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    return paths;
}

// The dialog's window: turns the keys Enter and Escape into the commands
// IDOK/IDCANCEL and the title bar's close into OnClose. Keys, the wheel and
// the mouse reach the dialog's hooks here when no control took them first.
class DialogWidget : public QWidget {
  public:
    explicit DialogWidget(CDialog& dialog) : owner(dialog) {}

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        // A control's keys were offered by the control's filter already.
        const bool fromControl = focusWidget() && focusWidget() != this;
        if (!fromControl && offerKey(owner, *event)) {
            event->accept();
            return;
        }
        const int key = event->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            event->modifiers() == Qt::NoModifier) {
            // Enter acts as a click on the default button, so OnCommand() sees the same id and
            // code as from the mouse.
            DialogAccess::command(owner, defaultCommand(), BN_CLICKED);
        } else if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            DialogAccess::command(owner, IDCANCEL, BN_CLICKED);
        } else {
            QWidget::keyPressEvent(event);
            return;
        }
        event->accept();
    }

    void wheelEvent(QWheelEvent* event) override {
        // Only the window's own background: a control's wheel was offered
        // by the control's filter.
        if (!controlAt(*this, event->globalPosition()) && offerWheel(owner, *event))
            event->accept();
        else
            QWidget::wheelEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override { mouseOverWindow(*event); }
    void mouseMoveEvent(QMouseEvent* event) override { mouseOverWindow(*event); }
    void mouseReleaseEvent(QMouseEvent* event) override { mouseOverWindow(*event); }

    void dragEnterEvent(QDragEnterEvent* event) override {
        if (DialogAccess::acceptsFiles(owner) && !localFiles(*event->mimeData()).empty())
            event->acceptProposedAction();
        else
            event->ignore();
    }

    void dropEvent(QDropEvent* event) override {
        // The conditions are tested again at the drop, since the dialog may have stopped accepting
        // files after the drag entered.
        const std::vector<std::string> paths = localFiles(*event->mimeData());
        if (!DialogAccess::acceptsFiles(owner) || paths.empty()) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        DialogAccess::dropFiles(owner, paths);
    }

    void closeEvent(QCloseEvent* event) override {
        // The window goes only through EndDialog; closing is a request.
        event->ignore();
        DialogAccess::close(owner);
    }

  private:
    // Only the window's own background: a control's mouse was offered by
    // the control's filter.
    void mouseOverWindow(QMouseEvent& event) {
        if (!controlAt(*this, event.globalPosition()))
            offerMouse(owner, *this, event);
        event.ignore();
    }

    // The id Enter sends: that of the first default button bound to a control, or IDOK when the
    // dialog has none.
    int defaultCommand() const {
        for (const auto* button : findChildren<QPushButton*>())
            if (button->isDefault())
                if (CWnd* control = WindowAccess::fromWidget(button))
                    return control->GetDlgCtrlID();
        return IDOK;
    }

    CDialog& owner;
};

int scrollCode(int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        return SB_LINEUP;
    case QAbstractSlider::SliderSingleStepAdd:
        return SB_LINEDOWN;
    case QAbstractSlider::SliderPageStepSub:
        return SB_PAGEUP;
    case QAbstractSlider::SliderPageStepAdd:
        return SB_PAGEDOWN;
    case QAbstractSlider::SliderToMinimum:
        return SB_TOP;
    case QAbstractSlider::SliderToMaximum:
        return SB_BOTTOM;
    // Actions without a scroll code, such as a move of the slider, give -1, and the caller then
    // sends nothing.
    default:
        return -1;
    }
}

// What the controls pass on to their dialog: keys before the control sees
// them, the left mouse button, the wheel over a scroll bar, focus changes of
// edit fields and the release of a scroll bar; and the tooltips of texts that
// show cut.
class ControlEvents : public QObject {
  public:
    explicit ControlEvents(CDialog& dialog) : owner(dialog) {}

  protected:
    // Runs before the control handles the event, and returning true keeps the event from it. A key
    // or wheel step is withheld when the dialog's hook takes it; mouse and focus events are
    // reported and still reach the control.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        CWnd* control = widget ? WindowAccess::fromWidget(widget) : nullptr;
        if (!control)
            return false;
        switch (event->type()) {
        case QEvent::KeyPress:
            return offerKey(owner, static_cast<QKeyEvent&>(*event));
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            // The whole window is passed rather than this widget, because controlAt() looks for
            // the control among the window's children.
            offerMouse(owner, *widget->window(), static_cast<QMouseEvent&>(*event));
            break;
        case QEvent::Wheel:
            return offerWheel(owner, static_cast<QWheelEvent&>(*event));
        case QEvent::ToolTip:
            return showCutText(*widget, static_cast<QHelpEvent&>(*event));
        default:
            break;
        }
        const ControlKind kind = WindowAccess::impl(*control).kind;
        if (kind == ControlKind::edit) {
            if (event->type() == QEvent::FocusIn)
                DialogAccess::command(owner, control->GetDlgCtrlID(), EN_SETFOCUS);
            else if (event->type() == QEvent::FocusOut)
                DialogAccess::command(owner, control->GetDlgCtrlID(), EN_KILLFOCUS);
        } else if (kind == ControlKind::horizontalScrollBar ||
                   kind == ControlKind::verticalScrollBar) {
            // SB_ENDSCROLL follows once the scroll bar has handled the release.
            if (event->type() == QEvent::MouseButtonRelease) {
                pendingEnd = control;
                // The filter sees the release before the bar does. A zero timer lets the bar emit
                // sliderReleased first, so the dialog gets SB_THUMBPOSITION and then SB_ENDSCROLL.
                // With this object as context, a pending call is dropped when the filter is
                // destroyed.
                QTimer::singleShot(0, this, [this] { flushEndScroll(); });
            }
        }
        return false;
    }

  private:
    // Shows the full text when the control shows it cut. For uncut text, a tooltip of the
    // control's own is left to Qt, and without one any tooltip still showing is hidden.
    static bool showCutText(QWidget& widget, const QHelpEvent& help) {
        const QString full = cutText(&widget);
        if (full.isEmpty() && !widget.toolTip().isEmpty())
            return false; // the control's own tooltip (SetToolTip)
        if (full.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help.globalPos(), full, &widget);
        return true;
    }

    void flushEndScroll() {
        // Cleared before the call, so that two timers queued by quick releases send one
        // SB_ENDSCROLL for the same pending bar, and a release during the handler can register
        // anew.
        if (CWnd* bar = pendingEnd) {
            pendingEnd = nullptr;
            DialogAccess::scroll(owner, *bar, SB_ENDSCROLL, bar->GetScrollPos());
        }
    }

    CDialog& owner;
    CWnd* pendingEnd = nullptr;
};

QWidget* topLevelWidget(CWnd* window) {
    QWidget* widget = window ? WindowAccess::widget(*window) : nullptr;
    return widget ? widget->window() : nullptr;
}

Qt::FocusPolicy focusPolicy(const ControlTemplate& t) {
    // Scroll bars take no focus, so using one leaves the focus in the edit field and causes no
    // EN_KILLFOCUS. Other controls without the tab stop style can still be focused by a click.
    if (t.kind == ControlKind::staticText || t.kind == ControlKind::horizontalScrollBar ||
        t.kind == ControlKind::verticalScrollBar || t.kind == ControlKind::progressBar)
        return Qt::NoFocus;
    return (t.style & controlStyle::tabStop) ? Qt::StrongFocus : Qt::ClickFocus;
}

} // namespace

// What a dialog holds while its window exists. The window owns the control widgets and the timers,
// while controls owns the CWnd objects bound to those widgets, so both sides are unbound before
// either is destroyed.
struct CDialog::State {
    const DialogTemplate* modalTemplate = nullptr;
    CWnd* parent = nullptr;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<ControlEvents> events;
    std::vector<std::unique_ptr<CWnd>> controls;
    std::map<int, QPointer<QTimer>> timers; // children of the window
    // Points to the local loop of DoModal() while it runs and is null otherwise, also while
    // OnInitDialog() runs.
    QEventLoop* loop = nullptr;
    bool modal = false;
    bool ended = false;
    // The gate for all handlers: off while the controls are being built and again from the start
    // of the teardown, when Qt may still send focus or change events.
    bool dispatching = false;
    bool acceptFiles = false;
    int result = 0;
};

namespace {

// The toolkit's allocation failure: a command that runs out of memory ends
// with the out-of-memory message, and the program goes on. No exception may
// cross the toolkit's event dispatch.
template <typename Handler> void reportingOutOfMemory(CDialog& dialog, Handler handler) {
    try {
        handler();
    } catch (const std::bad_alloc&) {
        MessageBox(&dialog, outOfMemoryMessage(), "Errore", MB_OK | MB_ICONSTOP);
    }
}

} // namespace

// Events outside the dispatching phase are dropped, not kept for later.
void DialogAccess::command(CDialog& dialog, int id, int code) {
    if (dialog.state->dispatching)
        reportingOutOfMemory(dialog, [&] { dialog.OnCommand(id, code); });
}

void DialogAccess::scroll(CDialog& dialog, CWnd& scrollBar, int code, int pos) {
    if (!dialog.state->dispatching)
        return;
    reportingOutOfMemory(dialog, [&] {
        if (WindowAccess::impl(scrollBar).kind == ControlKind::horizontalScrollBar)
            dialog.OnHScroll(code, pos, &scrollBar);
        else
            dialog.OnVScroll(code, pos, &scrollBar);
    });
}

void DialogAccess::close(CDialog& dialog) {
    if (dialog.state->dispatching)
        reportingOutOfMemory(dialog, [&] { dialog.OnClose(); });
}

bool DialogAccess::keyDown(CDialog& dialog, int key, unsigned flags) {
    // When the gate is closed the key counts as not taken, so it goes on to the control or to Qt's
    // own handling.
    return dialog.state->dispatching && dialog.OnKeyDown(key, flags);
}

bool DialogAccess::wheel(CDialog& dialog, unsigned flags, int delta, int horizontalDelta) {
    return dialog.state->dispatching && dialog.OnMouseWheel(flags, delta, horizontalDelta);
}

void DialogAccess::mouse(CDialog& dialog, Mouse what, unsigned flags, CWnd* control) {
    if (!dialog.state->dispatching)
        return;
    switch (what) {
    case Mouse::down:
        dialog.OnLButtonDown(flags, control);
        break;
    case Mouse::move:
        dialog.OnMouseMove(flags, control);
        break;
    case Mouse::up:
        dialog.OnLButtonUp(flags, control);
        break;
    }
}

bool DialogAccess::dispatching(const CDialog& dialog) {
    return dialog.state->dispatching;
}

bool DialogAccess::acceptsFiles(const CDialog& dialog) {
    return dialog.state->dispatching && dialog.state->acceptFiles;
}

void DialogAccess::dropFiles(CDialog& dialog, const std::vector<std::string>& paths) {
    if (acceptsFiles(dialog))
        reportingOutOfMemory(dialog, [&] { dialog.OnDropFiles(paths); });
}

void DialogAccess::timer(CDialog& dialog, int id) {
    if (dialog.state->dispatching)
        reportingOutOfMemory(dialog, [&] { dialog.OnTimer(id); });
}

namespace {

// Creates the widget as a child of the window, which thereby owns it; the caller sets its
// geometry, focus policy and enabled state.
QWidget* makeControlWidget(const ControlTemplate& t, QWidget* window) {
    const QString text = QString::fromStdString(t.text);
    switch (t.kind) {
    case ControlKind::pushButton: {
        auto* button = new QPushButton(text, window);
        // Without auto-default, focus does not move the default mark between buttons, and
        // defaultCommand() finds the one the template chose.
        button->setAutoDefault(false);
        button->setDefault((t.style & controlStyle::defaultButton) != 0);
        return button;
    }
    case ControlKind::edit: {
        auto* edit = new EditField(text, window);
        edit->setFrame((t.style & controlStyle::border) != 0);
        return edit;
    }
    case ControlKind::horizontalScrollBar:
    case ControlKind::verticalScrollBar: {
        auto* bar = new QScrollBar(
            t.kind == ControlKind::horizontalScrollBar ? Qt::Horizontal : Qt::Vertical, window);
        // With the range 0..0 the bar cannot move until the program sets a range.
        bar->setRange(0, 0);
        bar->setPageStep(1);
        // Without tracking, dragging the thumb changes the slider position but not the value. The
        // drag reaches the dialog through sliderMoved, and the value is settled at the release.
        bar->setTracking(false);
        return bar;
    }
    case ControlKind::progressBar: {
        auto* bar = new QProgressBar(window);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        return bar;
    }
    case ControlKind::staticText:
        break;
    }
    auto* label = new StaticText(text, window);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(
        Qt::AlignLeft |
        ((t.style & controlStyle::centreVertically) ? Qt::AlignVCenter : Qt::AlignTop));
    return label;
}

// Wires one control to the dialog. The id is read here once and copied into the connections, so
// Create() sets it beforehand. The control's own widget is the context of each connection, which
// therefore ends with the widget, while the CWnd it points to must live at least as long.
void connectControl(CDialog& dialog, CWnd& control, ControlEvents& events) {
    QWidget* widget = WindowAccess::widget(control);
    const int id = control.GetDlgCtrlID();
    widget->installEventFilter(&events);
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        QObject::connect(button, &QPushButton::clicked, button,
                         [&dialog, id] { DialogAccess::command(dialog, id, BN_CLICKED); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // textChanged also fires for text set by code, not just typed, so a handler of EN_CHANGE
        // that sets the text can cause another EN_CHANGE unless signals are blocked.
        QObject::connect(edit, &QLineEdit::textChanged, edit,
                         [&dialog, id] { DialogAccess::command(dialog, id, EN_CHANGE); });
    } else if (auto* bar = qobject_cast<QScrollBar*>(widget)) {
        CWnd* wnd = &control;
        // Qt emits this after moving the slider position but before taking it over as the value,
        // so the slot can still correct it. With scrollPos 5 and a page step of 10, Qt proposes
        // 15; the position goes back to 5 and the handler gets SB_PAGEDOWN with 5. If the handler
        // makes scrollPos 8, the last line shows 8.
        QObject::connect(bar, &QAbstractSlider::actionTriggered, bar,
                         [&dialog, wnd, bar](int action) {
                             const int code = scrollCode(action);
                             auto& impl = WindowAccess::impl(*wnd);
                             // The bar does not move by itself: the program moves it.
                             bar->setSliderPosition(impl.scrollPos);
                             if (code < 0)
                                 return;
                             DialogAccess::scroll(dialog, *wnd, code, impl.scrollPos);
                             bar->setSliderPosition(impl.scrollPos);
                         });
        QObject::connect(bar, &QAbstractSlider::sliderMoved, bar, [&dialog, wnd](int pos) {
            // Remembered because the release reports this position: the thumb may by then have
            // been put elsewhere by the handler.
            WindowAccess::impl(*wnd).dragPos = pos;
            DialogAccess::scroll(dialog, *wnd, SB_THUMBTRACK, pos);
        });
        // A press without any movement emits no sliderMoved; setting dragPos here keeps the
        // release from reporting the end of an earlier drag.
        QObject::connect(bar, &QAbstractSlider::sliderPressed, bar,
                         [wnd, bar] { WindowAccess::impl(*wnd).dragPos = bar->sliderPosition(); });
        QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [&dialog, wnd, bar] {
            auto& impl = WindowAccess::impl(*wnd);
            DialogAccess::scroll(dialog, *wnd, SB_THUMBPOSITION, impl.dragPos);
            // A thumb the program did not move goes back where it was.
            const QSignalBlocker quiet(bar);
            // Position and value are separate while tracking is off, so both are set. The blocker
            // keeps this from sending further scroll events to the dialog.
            bar->setSliderPosition(impl.scrollPos);
            bar->setValue(impl.scrollPos);
        });
    }
}

} // namespace

CDialog::CDialog() : state(std::make_unique<State>()) {
    impl->isDialog = true;
}

CDialog::CDialog(std::string_view templateName, CWnd* parent) : CDialog() {
    // The template is looked up now but built in DoModal(), which returns -1 if there is none.
    state->modalTemplate = findDialogTemplate(templateName);
    state->parent = parent;
}

CDialog::~CDialog() {
    // The order matters: closing the gate first keeps the dying widgets from calling handlers, and
    // unbinding cuts the links in both directions. The window then deletes the widgets and timers,
    // and the CWnd objects go last because the widgets' connections point to them.
    state->dispatching = false;
    state->loop = nullptr;
    for (auto& control : state->controls)
        WindowAccess::unbind(*control);
    WindowAccess::unbind(*this);
    state->window.reset();
    state->controls.clear();
}

bool CDialog::isModal() const {
    return state->modal;
}

bool CDialog::Create(std::string_view templateName, CWnd* parent) {
    const DialogTemplate* t = findDialogTemplate(templateName);
    return t && Create(*t, parent);
}

namespace {

void placeWindow(QWidget& window, const DialogTemplate& t, const DialogUnits& units, CWnd* parent) {
    // Template sizes are in dialog units and converted to pixels here; the window cannot be
    // resized by the user.
    window.setFixedSize(units.x(t.width), units.y(t.height));
    QPoint origin(0, 0);
    if (QWidget* owner = topLevelWidget(parent))
        origin = owner->geometry().topLeft();
    // The template position is an offset from the top left of the parent's window, or of the
    // screen without one: a parent at (100, 50) and an offset of 20 by 10 pixels give (120, 60).
    window.move(origin + QPoint(units.x(t.x), units.y(t.y)));
}

Qt::WindowFlags windowFlags(const DialogTemplate& t) {
    // CustomizeWindowHint switches off Qt's default title bar parts, so a close button appears
    // only with the system menu style.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint;
    if (t.style & dialogStyle::caption)
        flags |= Qt::WindowTitleHint;
    else
        flags |= Qt::FramelessWindowHint;
    if (t.style & dialogStyle::systemMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    return flags;
}

} // namespace

// Builds the window and its controls, then lets OnInitDialog() prepare them before anything is
// shown. False means the dialog already has a window, which is left untouched.
bool CDialog::Create(const DialogTemplate& t, CWnd* parent) {
    if (hasWindow())
        return false;
    ensureToolkit();
    state->parent = parent;
    impl->parent = parent;
    impl->id = 0;

    auto window = std::make_unique<DialogWidget>(*this);
    window->setWindowFlags(windowFlags(t));
    QFont font(QString::fromStdString(t.fontName), t.fontPointSize);
    font.setStyleHint(QFont::SansSerif);
    window->setFont(font);
    window->setWindowTitle(QString::fromStdString(t.caption));
    // The units are measured from the font, so the font must be set before any coordinate is
    // converted.
    const DialogUnits units(window->font());
    placeWindow(*window, t, units, parent);
    if (QWidget* owner = topLevelWidget(parent)) {
        // winId() forces the native window into being; before that windowHandle() would be null
        // and could not be tied to the parent's window.
        window->winId();
        if (owner->windowHandle())
            window->windowHandle()->setTransientParent(owner->windowHandle());
    }

    if (state->modal)
        window->setWindowModality(Qt::ApplicationModal);
    state->events = std::make_unique<ControlEvents>(*this);
    WindowAccess::bind(*this, window.get());
    CWnd* previous = nullptr;
    for (const ControlTemplate& ct : t.controls) {
        QWidget* widget = makeControlWidget(ct, window.get());
        widget->setGeometry(units.x(ct.x), units.y(ct.y), units.x(ct.width), units.y(ct.height));
        widget->setFocusPolicy(focusPolicy(ct));
        widget->setEnabled((ct.style & controlStyle::disabled) == 0);
        auto control = std::make_unique<CWnd>();
        WindowAccess::bind(*control, widget);
        auto& ci = WindowAccess::impl(*control);
        ci.id = ct.id;
        ci.kind = ct.kind;
        ci.dialog = this;
        ci.parent = this;
        connectControl(*this, *control, *state->events);
        // Links the controls in template order. The search for the first focus below walks this
        // chain.
        if (previous)
            WindowAccess::impl(*previous).nextSibling = control.get();
        else
            impl->firstChild = control.get();
        previous = control.get();
        state->controls.push_back(std::move(control));
    }
    // DragAcceptFiles() may have been called before there was a window, so its stored choice is
    // applied now.
    window->setAcceptDrops(state->acceptFiles);
    state->window = std::move(window);
    state->ended = false;
    // Opened before OnInitDialog(), so changes made there can already reach OnCommand(). The
    // window is stored before as well, since SetTimer() needs it.
    state->dispatching = true;

    const bool defaultFocus = OnInitDialog();
    if (!hasWindow())
        return true;
    if (t.style & dialogStyle::visible)
        ShowWindow(SW_SHOWNORMAL);
    // A false result from OnInitDialog() means it chose the focus itself. Otherwise the first
    // enabled control with the tab stop style gets it, as focusPolicy() gives StrongFocus to
    // those.
    if (defaultFocus)
        for (CWnd* child = impl->firstChild; child; child = child->GetNextWindow()) {
            QWidget* w = WindowAccess::widget(*child);
            if (w && w->focusPolicy() == Qt::StrongFocus && w->isEnabled()) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    return true;
}

// Shows the dialog and returns after EndDialog() with its result, or -1 if there is no template or
// a window already exists. The teardown at the end leaves the template in place, so the same
// object can be run again.
int CDialog::DoModal() {
    if (!state->modalTemplate || hasWindow())
        return -1;
    CWnd* parent = state->parent;
    if (!parent && AfxGetApp())
        parent = AfxGetApp()->m_pMainWnd;
    // A parent that was already disabled, for instance by an outer modal dialog, is neither
    // disabled here nor enabled at the end, so it stays blocked for the outer one.
    const bool parentWasEnabled = parent && parent->IsWindowEnabled();
    if (parentWasEnabled)
        parent->EnableWindow(false);

    // Set before Create(), which reads it to make the window modal, and before OnInitDialog(),
    // where EndDialog() must already take the modal path.
    state->modal = true;
    state->ended = false;
    state->result = 0;
    Create(*state->modalTemplate, parent);

    if (DialogScript* script = DialogScript::active()) {
        auto step = script->nextModalStep();
        if (!step) {
            // With a script active but no step left, the dialog is recorded and cancelled, since
            // the loop would otherwise wait for input.
            script->recordUnexpected();
            step = [](CDialog& d) { d.EndDialog(IDCANCEL); };
        }
        // The zero timer lets the step run inside the event loop started below, where EndDialog()
        // finds a loop to leave. It is tied to the window and lapses with it.
        QTimer::singleShot(0, state->window.get(), [this, step] {
            if (state->modal && !state->ended)
                step(*this);
        });
    }

    // If OnInitDialog() already ended the dialog, the loop is skipped: its exit could not have
    // been requested before it ran, and it would wait on.
    if (!state->ended && state->window) {
        QEventLoop loop;
        state->loop = &loop;
        loop.exec(QEventLoop::DialogExec);
        state->loop = nullptr;
    }

    // The parent comes back before this window goes, so it gets the focus.
    if (parentWasEnabled)
        parent->EnableWindow(true);
    // From here on no handler runs, so the focus changes caused by hiding and deleting the window
    // send no EN_KILLFOCUS.
    state->dispatching = false;
    if (state->window)
        state->window->hide();
    for (auto& control : state->controls)
        WindowAccess::unbind(*control);
    WindowAccess::unbind(*this);
    impl->firstChild = nullptr;
    // This drops just the pointers; the timers themselves are children of the window and go with
    // it on the next line.
    state->timers.clear();
    state->window.reset();
    state->controls.clear();
    state->events.reset();
    state->modal = false;
    if (parentWasEnabled)
        if (QWidget* owner = topLevelWidget(parent))
            owner->activateWindow();
    return state->result;
}

void CDialog::EndDialog(int result) {
    // The result is stored before the loop is told to exit, because DoModal() returns this value
    // and not that of the loop. For a modal dialog the window is hidden by DoModal(); a modeless
    // one is hidden here and its window is kept.
    state->result = result;
    state->ended = true;
    if (state->modal) {
        if (state->loop)
            state->loop->exit(result);
    } else if (state->window) {
        state->window->hide();
    }
}

bool CDialog::OnInitDialog() {
    return true;
}

// Returns whether the command was handled. An override that does not pass IDOK and IDCANCEL on to
// this version takes over what Enter, Escape and the close button do.
bool CDialog::OnCommand(int id, int /*code*/) {
    if (id == IDOK) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

void CDialog::OnOK() {
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::OnClose() {
    // Goes through the virtual OnCommand(), so closing the window takes the same path as Escape or
    // a Cancel button.
    OnCommand(IDCANCEL, BN_CLICKED);
}

void CDialog::OnHScroll(int, int, CWnd*) {}

void CDialog::OnVScroll(int, int, CWnd*) {}

bool CDialog::OnKeyDown(int, unsigned) {
    // False leaves the key to the control that has the focus.
    return false;
}

bool CDialog::OnMouseWheel(unsigned, int, int) {
    return false;
}

void CDialog::OnLButtonDown(unsigned, CWnd*) {}

void CDialog::OnMouseMove(unsigned, CWnd*) {}

void CDialog::OnLButtonUp(unsigned, CWnd*) {}
void CDialog::OnTimer(int) {}

void CDialog::OnDropFiles(const std::vector<std::string>&) {}

void CDialog::DragAcceptFiles(bool accept) {
    // Kept in the state as well as on the window, so it works before Create() and holds for
    // windows created later.
    state->acceptFiles = accept;
    if (QWidget* window = state->window.get())
        window->setAcceptDrops(accept);
}

// Starts a repeating timer, or restarts the one with this id at the new interval. It needs the
// window, so OnInitDialog() is the earliest place to call it.
bool CDialog::SetTimer(int id, int elapseMs) {
    QWidget* window = state->window.get();
    if (!window)
        return false;
    QPointer<QTimer>& timer = state->timers[id];
    // Null for a new id. The timer is a child of the window, and the QPointer also turns null if
    // it is deleted along with it.
    if (!timer) {
        timer = new QTimer(window);
        QObject::connect(timer.data(), &QTimer::timeout, window,
                         [this, id] { DialogAccess::timer(*this, id); });
    }
    // A negative interval becomes 0, which fires whenever the event loop has handled its pending
    // events.
    timer->start(std::max(elapseMs, 0));
    return true;
}

void CDialog::KillTimer(int id) {
    const auto found = state->timers.find(id);
    if (found == state->timers.end())
        return;
    // Deleting the timer stops it at once and drops its connection; a pointer that has already
    // turned null deletes nothing.
    delete found->second.data();
    state->timers.erase(found);
}

} // namespace ombrive

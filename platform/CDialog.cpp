#include "CDialog.h"

#include "CWinApp.h"
#include "DialogUnits.h"
#include "ScriptedDialogs.h"
#include "WindowImpl.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <vector>

namespace {

// The dialog's window: turns the keys Enter and Escape into the commands
// IDOK/IDCANCEL and the title bar's close into OnClose.
class DialogWidget : public QWidget {
  public:
    explicit DialogWidget(CDialog& dialog) : owner(dialog) {}

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            event->modifiers() == Qt::NoModifier) {
            DialogAccess::command(owner, defaultCommand(), BN_CLICKED);
        } else if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            DialogAccess::command(owner, IDCANCEL, BN_CLICKED);
        } else {
            QWidget::keyPressEvent(event);
            return;
        }
        event->accept();
    }

    void closeEvent(QCloseEvent* event) override {
        // The window goes only through EndDialog; closing is a request.
        event->ignore();
        DialogAccess::close(owner);
    }

  private:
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
    default:
        return -1;
    }
}

// Focus changes of edit fields and the release of a scroll bar.
class ControlEvents : public QObject {
  public:
    explicit ControlEvents(CDialog& dialog) : owner(dialog) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        CWnd* control = widget ? WindowAccess::fromWidget(widget) : nullptr;
        if (!control)
            return false;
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
                QTimer::singleShot(0, this, [this] { flushEndScroll(); });
            }
        }
        return false;
    }

  private:
    void flushEndScroll() {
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
    if (t.kind == ControlKind::staticText || t.kind == ControlKind::horizontalScrollBar ||
        t.kind == ControlKind::verticalScrollBar)
        return Qt::NoFocus;
    return (t.style & controlStyle::tabStop) ? Qt::StrongFocus : Qt::ClickFocus;
}

} // namespace

struct CDialog::State {
    const DialogTemplate* modalTemplate = nullptr;
    CWnd* parent = nullptr;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<ControlEvents> events;
    std::vector<std::unique_ptr<CWnd>> controls;
    QEventLoop* loop = nullptr;
    bool modal = false;
    bool ended = false;
    bool dispatching = false;
    int result = 0;
};

void DialogAccess::command(CDialog& dialog, int id, int code) {
    if (dialog.state->dispatching)
        dialog.OnCommand(id, code);
}

void DialogAccess::scroll(CDialog& dialog, CWnd& scrollBar, int code, int pos) {
    if (!dialog.state->dispatching)
        return;
    if (WindowAccess::impl(scrollBar).kind == ControlKind::horizontalScrollBar)
        dialog.OnHScroll(code, pos, &scrollBar);
    else
        dialog.OnVScroll(code, pos, &scrollBar);
}

void DialogAccess::close(CDialog& dialog) {
    if (dialog.state->dispatching)
        dialog.OnClose();
}

bool DialogAccess::dispatching(const CDialog& dialog) {
    return dialog.state->dispatching;
}

namespace {

QWidget* makeControlWidget(const ControlTemplate& t, QWidget* window) {
    const QString text = QString::fromStdString(t.text);
    switch (t.kind) {
    case ControlKind::pushButton: {
        auto* button = new QPushButton(text, window);
        button->setAutoDefault(false);
        button->setDefault((t.style & controlStyle::defaultButton) != 0);
        return button;
    }
    case ControlKind::edit: {
        auto* edit = new QLineEdit(text, window);
        edit->setFrame((t.style & controlStyle::border) != 0);
        return edit;
    }
    case ControlKind::horizontalScrollBar:
    case ControlKind::verticalScrollBar: {
        auto* bar = new QScrollBar(
            t.kind == ControlKind::horizontalScrollBar ? Qt::Horizontal : Qt::Vertical, window);
        bar->setRange(0, 0);
        bar->setPageStep(1);
        bar->setTracking(false);
        return bar;
    }
    case ControlKind::staticText:
        break;
    }
    auto* label = new QLabel(text, window);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

void connectControl(CDialog& dialog, CWnd& control, ControlEvents& events) {
    QWidget* widget = WindowAccess::widget(control);
    const int id = control.GetDlgCtrlID();
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        QObject::connect(button, &QPushButton::clicked, button,
                         [&dialog, id] { DialogAccess::command(dialog, id, BN_CLICKED); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        QObject::connect(edit, &QLineEdit::textChanged, edit,
                         [&dialog, id] { DialogAccess::command(dialog, id, EN_CHANGE); });
        edit->installEventFilter(&events);
    } else if (auto* bar = qobject_cast<QScrollBar*>(widget)) {
        CWnd* wnd = &control;
        bar->installEventFilter(&events);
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
            WindowAccess::impl(*wnd).dragPos = pos;
            DialogAccess::scroll(dialog, *wnd, SB_THUMBTRACK, pos);
        });
        QObject::connect(bar, &QAbstractSlider::sliderPressed, bar,
                         [wnd, bar] { WindowAccess::impl(*wnd).dragPos = bar->sliderPosition(); });
        QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [&dialog, wnd, bar] {
            auto& impl = WindowAccess::impl(*wnd);
            DialogAccess::scroll(dialog, *wnd, SB_THUMBPOSITION, impl.dragPos);
            // A thumb the program did not move goes back where it was.
            const QSignalBlocker quiet(bar);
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
    state->modalTemplate = findDialogTemplate(templateName);
    state->parent = parent;
}

CDialog::~CDialog() {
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
    window.setFixedSize(units.x(t.width), units.y(t.height));
    QPoint origin(0, 0);
    if (QWidget* owner = topLevelWidget(parent))
        origin = owner->geometry().topLeft();
    window.move(origin + QPoint(units.x(t.x), units.y(t.y)));
}

Qt::WindowFlags windowFlags(const DialogTemplate& t) {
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
    const DialogUnits units(window->font());
    placeWindow(*window, t, units, parent);
    if (QWidget* owner = topLevelWidget(parent)) {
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
        if (previous)
            WindowAccess::impl(*previous).nextSibling = control.get();
        else
            impl->firstChild = control.get();
        previous = control.get();
        state->controls.push_back(std::move(control));
    }
    state->window = std::move(window);
    state->ended = false;
    state->dispatching = true;

    const bool defaultFocus = OnInitDialog();
    if (!hasWindow())
        return true;
    if (t.style & dialogStyle::visible)
        ShowWindow(SW_SHOWNORMAL);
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

int CDialog::DoModal() {
    if (!state->modalTemplate || hasWindow())
        return -1;
    CWnd* parent = state->parent;
    if (!parent && AfxGetApp())
        parent = AfxGetApp()->m_pMainWnd;
    const bool parentWasEnabled = parent && parent->IsWindowEnabled();
    if (parentWasEnabled)
        parent->EnableWindow(false);

    state->modal = true;
    state->ended = false;
    state->result = 0;
    Create(*state->modalTemplate, parent);

    if (ScriptedDialogs* script = ScriptedDialogs::active()) {
        auto step = script->nextModalStep();
        if (!step) {
            script->recordUnexpected();
            step = [](CDialog& d) { d.EndDialog(IDCANCEL); };
        }
        QTimer::singleShot(0, state->window.get(), [this, step] {
            if (state->modal && !state->ended)
                step(*this);
        });
    }

    if (!state->ended && state->window) {
        QEventLoop loop;
        state->loop = &loop;
        loop.exec(QEventLoop::DialogExec);
        state->loop = nullptr;
    }

    // The parent comes back before this window goes, so it gets the focus.
    if (parentWasEnabled)
        parent->EnableWindow(true);
    state->dispatching = false;
    if (state->window)
        state->window->hide();
    for (auto& control : state->controls)
        WindowAccess::unbind(*control);
    WindowAccess::unbind(*this);
    impl->firstChild = nullptr;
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
    OnCommand(IDCANCEL, BN_CLICKED);
}

void CDialog::OnHScroll(int, int, CWnd*) {}

void CDialog::OnVScroll(int, int, CWnd*) {}

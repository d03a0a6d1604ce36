/*
 * Carries out window operations on the toolkit widget held in each window's impl, choosing what to
 * do by the widget's runtime type. A registry leads back from widget to window, and bind and
 * unbind change it together with impl->widget so that the two directions agree. Child and sibling
 * links, ids and scroll values live in impl rather than in the widget. Calls that need a kind of
 * widget the window doesn't have change nothing, and text set on an edit field of a dialog is also
 * reported to that dialog as a command.
 */
#include "platform/WindowImpl.h"

#include "platform/ControlWidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <unordered_map>

namespace ombrive {

namespace {

// Built on the first call, so a window bound while other statics are still being set up finds it
// ready.
std::unordered_map<const QWidget*, CWnd*>& registry() {
    static std::unordered_map<const QWidget*, CWnd*> windows;
    return windows;
}

QString toQt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// maxChars counts UTF-16 units, not bytes: a limit of 5 returns "città" whole, as 6 bytes. The
// comparison comes before the cast, so a huge limit is never narrowed to a signed size.
std::string fromQt(const QString& text, std::size_t maxChars) {
    if (maxChars < static_cast<std::size_t>(text.size()))
        return text.left(static_cast<qsizetype>(maxChars)).toStdString();
    return text.toStdString();
}

} // namespace

// Matches the exact widget without climbing to its parents, so an unregistered inner part of a
// control gives nullptr.
CWnd* WindowAccess::fromWidget(const QWidget* widget) {
    const auto found = registry().find(widget);
    return found == registry().end() ? nullptr : found->second;
}

// Unbinding first leaves the window no entry under an earlier widget, which would otherwise still
// lead to it.
void WindowAccess::bind(CWnd& window, QWidget* widget) {
    unbind(window);
    window.impl->widget = widget;
    registry()[widget] = &window;
}

// Searches by window, not by impl->widget, so its entries go whatever that pointer holds now.
// erase returns the next iterator, which keeps the walk valid.
void WindowAccess::unbind(CWnd& window) {
    for (auto it = registry().begin(); it != registry().end();) {
        if (it->second == &window)
            it = registry().erase(it);
        else
            ++it;
    }
    window.impl->widget = nullptr;
}

CWnd::CWnd() : impl(std::make_unique<Impl>()) {}

// Without this the registry would keep a pointer to a destroyed window, and fromWidget could
// return it.
CWnd::~CWnd() {
    WindowAccess::unbind(*this);
}

bool CWnd::hasWindow() const {
    return impl->widget != nullptr;
}

int CWnd::GetDlgCtrlID() const {
    return impl->id;
}

// Looks at direct children only; when several share an id, the first in sibling order is returned.
CWnd* CWnd::GetDlgItem(int id) const {
    for (CWnd* child = impl->firstChild; child; child = child->impl->nextSibling)
        if (child->impl->id == id)
            return child;
    return nullptr;
}

CWnd* CWnd::GetParent() const {
    return impl->parent;
}

// Starts a walk over the children that GetNextWindow continues until nullptr.
CWnd* CWnd::GetTopWindow() const {
    return hasWindow() ? impl->firstChild : nullptr;
}

CWnd* CWnd::GetNextWindow() const {
    return impl->nextSibling;
}

void CWnd::SetWindowText(const std::string& text) {
    QWidget* w = impl->widget;
    if (!w)
        return;
    const QString qtext = toQt(text);
    if (impl->isDialog) {
        w->setWindowTitle(qtext);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        {
            // Silences the field's own change signals, since the change is reported explicitly
            // below. The block ends before that report, so signals work again while the command
            // runs.
            const QSignalBlocker quiet(edit);
            edit->setText(qtext);
            // setText leaves the caret at the end; moving it to 0 makes a text too long for the
            // field show its beginning.
            edit->setCursorPosition(0);
        }
        // Every write counts as a change, whether or not the text differs.
        if (impl->dialog)
            DialogAccess::command(*impl->dialog, impl->id, EN_CHANGE);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(qtext);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(qtext);
    } else {
        w->setWindowTitle(qtext);
    }
}

// Tests the kinds in the same order as SetWindowText, so text is read from the property it was
// written to.
std::string CWnd::GetWindowText(std::size_t maxChars) const {
    const QWidget* w = impl->widget;
    if (!w)
        return {};
    if (impl->isDialog)
        return fromQt(w->windowTitle(), maxChars);
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return fromQt(edit->text(), maxChars);
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return fromQt(button->text(), maxChars);
    if (auto* label = qobject_cast<const QLabel*>(w))
        return fromQt(label->text(), maxChars);
    return fromQt(w->windowTitle(), maxChars);
}

void CWnd::SetDlgItemText(int id, const std::string& text) {
    if (CWnd* item = GetDlgItem(id))
        item->SetWindowText(text);
}

// A missing control and an empty one both give an empty string.
std::string CWnd::GetDlgItemText(int id, std::size_t maxChars) const {
    const CWnd* item = GetDlgItem(id);
    return item ? item->GetWindowText(maxChars) : std::string();
}

// Counts UTF-16 units, as maxChars does: "città" gives 5, although GetWindowText returns 6 bytes.
int CWnd::GetWindowTextLength() const {
    const QWidget* w = impl->widget;
    if (!w)
        return 0;
    if (const auto* edit = qobject_cast<const QLineEdit*>(w))
        return static_cast<int>(edit->text().size());
    return static_cast<int>(QString::fromStdString(GetWindowText()).size());
}

void CWnd::SetSel(int start, int end) {
    auto* edit = qobject_cast<QLineEdit*>(impl->widget.data());
    if (!edit)
        return;
    const int length = static_cast<int>(edit->text().size());
    // A negative end means the end of the text, and start is then held within 0..last. With 5
    // characters, (0, -1) selects all 5, while (4, 2) gives last = 2 and first = 2, a bare caret
    // at 2.
    const int last = end < 0 ? length : std::clamp(end, 0, length);
    const int first = std::clamp(start, 0, last);
    if (first == last) {
        edit->deselect();
        edit->setCursorPosition(first);
        return;
    }
    // A negative length leaves the caret at the selection's start.
    edit->setSelection(last, first - last);
}

// With nothing selected both values are the caret position; without an edit field both are 0.
void CWnd::GetSel(int& start, int& end) const {
    start = end = 0;
    const auto* edit = qobject_cast<const QLineEdit*>(impl->widget.data());
    if (!edit)
        return;
    if (!edit->hasSelectedText()) {
        start = end = edit->cursorPosition();
        return;
    }
    start = edit->selectionStart();
    end = edit->selectionEnd();
}

void CWnd::SetHighlight(bool on) {
    if (auto* edit = dynamic_cast<EditField*>(impl->widget.data()))
        edit->setHighlighted(on);
}

bool CWnd::IsHighlighted() const {
    const auto* edit = dynamic_cast<const EditField*>(impl->widget.data());
    return edit && edit->isHighlighted();
}

// Returns the state before the call: true if the widget was disabled. A widget inside a disabled
// parent counts as disabled, and stays so even after enabling it here.
bool CWnd::EnableWindow(bool enable) {
    QWidget* w = impl->widget;
    if (!w)
        return false;
    const bool wasDisabled = !w->isEnabled();
    w->setEnabled(enable);
    return wasDisabled;
}

bool CWnd::IsWindowEnabled() const {
    const QWidget* w = impl->widget;
    return w && w->isEnabled();
}

bool CWnd::IsWindowVisible() const {
    const QWidget* w = impl->widget;
    return w && w->isVisible();
}

void CWnd::ShowWindow(int showCommand) {
    QWidget* w = impl->widget;
    if (!w)
        return;
    if (showCommand == SW_HIDE) {
        w->hide();
        return;
    }
    w->show();
    // Only top-level windows are raised and activated; showing a child control leaves the active
    // window as it is.
    if (w->isWindow()) {
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            w->raise();
        w->activateWindow();
    }
}

// repaint draws at once, whereas update would wait for the event loop.
void CWnd::UpdateWindow() {
    if (QWidget* w = impl->widget)
        w->repaint();
}

void CWnd::SetFocus() {
    QWidget* w = impl->widget;
    if (!w)
        return;
    if (impl->isDialog)
        w->activateWindow();
    else
        w->setFocus(Qt::OtherFocusReason);
}

// When no widget has the focus, falls back to the one the active window remembers. The result is
// still nullptr if that widget isn't bound to a window.
CWnd* CWnd::GetFocus() {
    QWidget* focused = QApplication::focusWidget();
    if (!focused)
        if (QWidget* active = QApplication::activeWindow())
            focused = active->focusWidget();
    return focused ? WindowAccess::fromWidget(focused) : nullptr;
}

void CWnd::SetScrollRange(int minPos, int maxPos, bool /*redraw*/) {
    auto* bar = qobject_cast<QScrollBar*>(impl->widget.data());
    if (!bar)
        return;
    impl->scrollMin = minPos;
    // An inverted range collapses to its minimum: (5, 2) becomes 5..5. This also keeps the bounds
    // valid for std::clamp, which requires low <= high.
    impl->scrollMax = std::max(minPos, maxPos);
    impl->scrollPos = std::clamp(impl->scrollPos, impl->scrollMin, impl->scrollMax);
    // Keeps a change made by the program from being signalled as if the user had scrolled.
    const QSignalBlocker quiet(bar);
    bar->setRange(impl->scrollMin, impl->scrollMax);
    bar->setValue(impl->scrollPos);
}

void CWnd::GetScrollRange(int& minPos, int& maxPos) const {
    minPos = impl->scrollMin;
    maxPos = impl->scrollMax;
}

// Returns the position before the call, or 0 without a scroll bar. An out-of-range pos lands on
// the nearest limit.
int CWnd::SetScrollPos(int pos, bool /*redraw*/) {
    auto* bar = qobject_cast<QScrollBar*>(impl->widget.data());
    if (!bar)
        return 0;
    const int previous = impl->scrollPos;
    impl->scrollPos = std::clamp(pos, impl->scrollMin, impl->scrollMax);
    const QSignalBlocker quiet(bar);
    bar->setSliderPosition(impl->scrollPos);
    bar->setValue(impl->scrollPos);
    return previous;
}

int CWnd::GetScrollPos() const {
    return qobject_cast<QScrollBar*>(impl->widget.data()) ? impl->scrollPos : 0;
}

void CWnd::SetProgressRange(int minPos, int maxPos) {
    if (auto* bar = qobject_cast<QProgressBar*>(impl->widget.data()))
        bar->setRange(minPos, std::max(minPos, maxPos));
}

// The toolkit ignores values outside the range, so clamping makes 120 on a 0..100 bar show 100
// instead of leaving it unchanged. Set the range first, as the clamp uses the current one.
void CWnd::SetProgressPos(int pos) {
    if (auto* bar = qobject_cast<QProgressBar*>(impl->widget.data()))
        bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
}

int CWnd::GetProgressPos() const {
    const auto* bar = qobject_cast<const QProgressBar*>(impl->widget.data());
    return bar ? bar->value() : 0;
}

void CWnd::SetToolTip(const std::string& text) {
    if (QWidget* w = impl->widget)
        w->setToolTip(toQt(text));
}

std::string CWnd::GetToolTip() const {
    const QWidget* w = impl->widget;
    return w ? w->toolTip().toStdString() : std::string();
}

void CWnd::SetReadOnly(bool readOnly) {
    if (auto* edit = qobject_cast<QLineEdit*>(impl->widget.data()))
        edit->setReadOnly(readOnly);
}

bool CWnd::IsReadOnly() const {
    const auto* edit = qobject_cast<const QLineEdit*>(impl->widget.data());
    return edit && edit->isReadOnly();
}

bool CWnd::ShowsWhole(const std::string& text) const {
    if (const auto* edit = dynamic_cast<const EditField*>(impl->widget.data()))
        return edit->fits(toQt(text));
    // Measures the text as one line in the label's own font: 120 pixels in a 100-pixel label gives
    // false, exactly 100 gives true.
    if (const auto* label = dynamic_cast<const StaticText*>(impl->widget.data()))
        return label->fontMetrics().horizontalAdvance(toQt(text)) <= label->contentsRect().width();
    // Other kinds of widget, and a window without one, count as showing everything.
    return true;
}

} // namespace ombrive

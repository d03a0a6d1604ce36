#include "UiDriver.h"

#include "CWinApp.h"
#include "WindowImpl.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace uiDriver {

namespace {

QWidget* widgetOf(CWnd& window) {
    return WindowAccess::widget(window);
}

// Focus moves only inside the active window, as on a real screen.
void activate(QWidget* widget) {
    QWidget* window = widget->window();
    if (QApplication::activeWindow() != window) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
    }
}

void giveFocus(QWidget* widget) {
    activate(widget);
    if (!widget->hasFocus())
        widget->setFocus(Qt::MouseFocusReason);
    processEvents();
}

} // namespace

void processEvents() {
    ensureToolkit();
    QApplication::sendPostedEvents();
    QApplication::processEvents(QEventLoop::AllEvents);
}

int runMessageLoop(CWinApp& app, int limitMs) {
    ensureToolkit();
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { PostQuitMessage(-1); });
    watchdog.start(limitMs);
    return app.Run();
}

void whenIdle(std::function<void()> step) {
    ensureToolkit();
    QTimer::singleShot(0, QApplication::instance(), std::move(step));
}

void afterDelay(int delayMs, std::function<void()> step) {
    ensureToolkit();
    QTimer::singleShot(delayMs, QApplication::instance(), std::move(step));
}

void click(CWnd& control) {
    QWidget* widget = widgetOf(control);
    if (!widget)
        return;
    activate(widget);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    processEvents();
}

void typeText(CWnd& edit, std::string_view text) {
    QWidget* widget = widgetOf(edit);
    if (!widget)
        return;
    giveFocus(widget);
    QTest::keyClicks(widget, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    processEvents();
}

void clearText(CWnd& edit) {
    QWidget* widget = widgetOf(edit);
    if (!widget)
        return;
    giveFocus(widget);
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(widget, Qt::Key_Delete);
    processEvents();
}

void focus(CWnd& control) {
    if (QWidget* widget = widgetOf(control))
        giveFocus(widget);
}

void pressKey(CDialog& dialog, Key key) {
    QWidget* window = widgetOf(dialog);
    if (!window)
        return;
    activate(window);
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    const Qt::Key code = key == Key::enter    ? Qt::Key_Return
                         : key == Key::escape ? Qt::Key_Escape
                         : key == Key::tab    ? Qt::Key_Tab
                                              : Qt::Key_Space;
    QTest::keyClick(target, code);
    processEvents();
}

void closeWindow(CDialog& dialog) {
    if (QWidget* window = widgetOf(dialog))
        window->close();
    processEvents();
}

void scroll(CWnd& scrollBar, ScrollAction action) {
    auto* bar = qobject_cast<QScrollBar*>(widgetOf(scrollBar));
    if (!bar)
        return;
    const QAbstractSlider::SliderAction slider =
        action == ScrollAction::lineUp     ? QAbstractSlider::SliderSingleStepSub
        : action == ScrollAction::lineDown ? QAbstractSlider::SliderSingleStepAdd
        : action == ScrollAction::pageUp   ? QAbstractSlider::SliderPageStepSub
        : action == ScrollAction::pageDown ? QAbstractSlider::SliderPageStepAdd
        : action == ScrollAction::toStart  ? QAbstractSlider::SliderToMinimum
                                           : QAbstractSlider::SliderToMaximum;
    bar->triggerAction(slider);
    // The mouse button comes up over the arrow or the track.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), bar->mapToGlobal(QPointF(1, 1)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &release);
    processEvents();
}

void dragThumb(CWnd& scrollBar, int position) {
    auto* bar = qobject_cast<QScrollBar*>(widgetOf(scrollBar));
    if (!bar)
        return;
    bar->setSliderDown(true);
    bar->setSliderPosition(position);
    bar->setSliderDown(false);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), bar->mapToGlobal(QPointF(1, 1)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &release);
    processEvents();
}

CWnd* focusedControl(CDialog& dialog) {
    QWidget* window = widgetOf(dialog);
    if (!window || !window->focusWidget())
        return nullptr;
    return WindowAccess::fromWidget(window->focusWidget());
}

PixelRect geometry(CWnd& window) {
    QWidget* widget = widgetOf(window);
    if (!widget)
        return {};
    if (widget->isWindow())
        return {0, 0, widget->width(), widget->height()};
    const QRect r = widget->geometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

bool saveScreenshot(CWnd& window, const std::string& pngPath) {
    QWidget* widget = widgetOf(window);
    if (!widget)
        return false;
    processEvents();
    return widget->grab().save(QString::fromStdString(pngPath), "PNG");
}

} // namespace uiDriver

/*
 * Plays the user against the real Qt widgets behind the dialogs and reads back what they show. An
 * action typically finds its widget through WindowAccess or ReportWindowAccess, makes the widget's
 * window active, sends events or triggers the widget directly, and then calls processEvents, so
 * that queued consequences are handled before it returns. Where the widget is missing, actions
 * have no target and queries mostly give an empty result. The chart functions share the last
 * pointer position, so resting the pointer has to follow a move.
 */
#include "platform/UiDriver.h"

#include "platform/CWinApp.h"
#include "platform/ControlWidgets.h"
#include "platform/ReportWindowImpl.h"
#include "platform/WindowImpl.h"

#include <QAction>
#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChartView>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsTextItem>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeySequence>
#include <QLegend>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScatterSeries>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>
#include <QXYSeries>
#include <QtTest/qtestspontaneevent.h>

#include <optional>

namespace ombrive {

namespace uiDriver {

namespace {

QWidget* widgetOf(CWnd& window) {
    return WindowAccess::widget(window);
}

// Focus moves only inside the active window, as on a real screen.
void activate(QWidget* widget) {
    // activateWindow() is a request to the window system, which may answer late or not at all;
    // setActiveWindow() makes Qt itself treat the window as active at once.
    QWidget* window = widget->window();
    if (QApplication::activeWindow() != window) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
    }
}

void giveFocus(QWidget* widget) {
    activate(widget);
    // The reason matters: a Qt line edit selects its whole text when focus comes by Tab, and
    // typing would then replace it. A widget that already has the focus is left alone.
    if (!widget->hasFocus())
        widget->setFocus(Qt::MouseFocusReason);
    processEvents();
}

// Only Shift and Control are carried over; MK_LBUTTON has no place among Qt's keyboard modifiers.
Qt::KeyboardModifiers qtModifiers(unsigned modifiers) {
    Qt::KeyboardModifiers m = Qt::NoModifier;
    if (modifiers & MK_SHIFT)
        m |= Qt::ShiftModifier;
    if (modifiers & MK_CONTROL)
        m |= Qt::ControlModifier;
    return m;
}

Qt::Key qtKey(Key key) {
    switch (key) {
    case Key::enter:
        return Qt::Key_Return;
    case Key::escape:
        return Qt::Key_Escape;
    case Key::tab:
        return Qt::Key_Tab;
    case Key::space:
        return Qt::Key_Space;
    case Key::left:
        return Qt::Key_Left;
    case Key::right:
        return Qt::Key_Right;
    case Key::up:
        return Qt::Key_Up;
    case Key::down:
        return Qt::Key_Down;
    case Key::pageUp:
        return Qt::Key_PageUp;
    case Key::pageDown:
        return Qt::Key_PageDown;
    case Key::home:
        return Qt::Key_Home;
    case Key::end:
        return Qt::Key_End;
    }
    return Qt::Key_unknown;
}

// The window that gets the keys of dialog: its focused control, or itself.
QWidget* keyTarget(CDialog& dialog) {
    QWidget* window = widgetOf(dialog);
    if (!window)
        return nullptr;
    activate(window);
    // focusWidget() is null while no child has been given the focus; the keys then go to the
    // dialog's own widget.
    return window->focusWidget() ? window->focusWidget() : window;
}

} // namespace

// Delivers what is already posted, then makes one pass over window-system events and timers that
// are due. It does not wait, so a timer set for later needs afterDelay or a running loop.
void processEvents() {
    ensureToolkit();
    QApplication::sendPostedEvents();
    QApplication::processEvents(QEventLoop::AllEvents);
}

int runMessageLoop(CWinApp& app, int limitMs) {
    ensureToolkit();
    // Ends a loop that nothing else ends, by posting quit code -1 after limitMs. It fires from
    // inside the loop, so it cannot interrupt a step that blocks without handling events. Being
    // local, it is gone once Run returns and cannot end a later loop.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { PostQuitMessage(-1); });
    watchdog.start(limitMs);
    return app.Run();
}

void whenIdle(std::function<void()> step) {
    ensureToolkit();
    // Runs once an event loop next gets control, which may be a modal dialog's loop or a
    // processEvents call of this driver. With the application as context, the step is dropped if
    // the application goes first.
    QTimer::singleShot(0, QApplication::instance(), std::move(step));
}

void afterDelay(int delayMs, std::function<void()> step) {
    ensureToolkit();
    QTimer::singleShot(delayMs, QApplication::instance(), std::move(step));
}

void click(CWnd& control, unsigned modifiers) {
    QWidget* widget = widgetOf(control);
    if (!widget)
        return;
    activate(widget);
    // The click's handlers run inside this call. If one of them runs a modal dialog, the call
    // returns only after that dialog has ended, so whatever is to happen in the dialog must be
    // queued beforehand.
    QTest::mouseClick(widget, Qt::LeftButton, qtModifiers(modifiers), widget->rect().center());
    processEvents();
}

void drag(CWnd& from, CWnd& to) {
    QWidget* start = widgetOf(from);
    QWidget* end = widgetOf(to);
    if (!start || !end)
        return;
    activate(start);
    // Both points are in the coordinates of the start widget, since that is where the events go.
    // With two 20 x 20 controls, the second 100 pixels to the right, origin is (9, 9), target
    // (109, 9) and the halfway move (59, 9).
    const QPoint origin = start->rect().center();
    QTest::mousePress(start, Qt::LeftButton, Qt::NoModifier, origin);
    // The pressed window keeps the mouse while the pointer travels.
    const QPoint target = start->mapFromGlobal(end->mapToGlobal(end->rect().center()));
    QTest::mouseMove(start, (origin + target) / 2);
    QTest::mouseMove(start, target);
    QTest::mouseRelease(start, Qt::LeftButton, Qt::NoModifier, target);
    processEvents();
}

void wheel(CWnd& window, int delta, int horizontalDelta, unsigned modifiers) {
    QWidget* widget = widgetOf(window);
    if (!widget)
        return;
    activate(widget);
    // A window gets the wheel only where none of its controls is.
    if (QWidget* child = widget->childAt(widget->rect().center()))
        widget = child;
    const QPointF at = widget->rect().center();
    // The angle delta holds the horizontal part in x and the vertical in y, and the pixel delta
    // stays empty, as with an ordinary mouse wheel. The position is recomputed from the widget
    // chosen above, so it is the centre of the child if there is one.
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(horizontalDelta, delta),
                      Qt::NoButton, qtModifiers(modifiers), Qt::NoScrollPhase, false);
    // As from the window system, so that it travels up to the window.
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::sendEvent(widget, &event);
    processEvents();
}

void typeText(CWnd& edit, std::string_view text) {
    QWidget* widget = widgetOf(edit);
    if (!widget)
        return;
    giveFocus(widget);
    // Sent as one key press and release per character, so handlers of text changes may run after
    // each of them and see the half-typed text.
    QTest::keyClicks(widget, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    processEvents();
}

void clearText(CWnd& edit) {
    QWidget* widget = widgetOf(edit);
    if (!widget)
        return;
    giveFocus(widget);
    // Not Ctrl+A, which a dialog may take for itself.
    QTest::keyClick(widget, Qt::Key_Home);
    QTest::keyClick(widget, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(widget, Qt::Key_Delete);
    processEvents();
}

void focus(CWnd& control) {
    if (QWidget* widget = widgetOf(control))
        giveFocus(widget);
}

// The key goes to the focused control first, as from a keyboard; the dialog sees it only as far as
// that control lets it through.
void pressKey(CDialog& dialog, Key key, unsigned modifiers) {
    if (QWidget* target = keyTarget(dialog)) {
        QTest::keyClick(target, qtKey(key), qtModifiers(modifiers));
        processEvents();
    }
}

void pressControl(CDialog& dialog, char letter) {
    if (QWidget* target = keyTarget(dialog)) {
        // The letter must be an upper-case 'A' to 'Z': 'C' is 2 past 'A' and gives Qt::Key_C,
        // while a lower-case letter would land outside the letter keys.
        QTest::keyClick(target, static_cast<Qt::Key>(Qt::Key_A + (letter - 'A')),
                        Qt::ControlModifier);
        processEvents();
    }
}

void closeWindow(CDialog& dialog) {
    // close() sends a close event, which the dialog can refuse, so the window may still be open
    // afterwards.
    if (QWidget* window = widgetOf(dialog))
        window->close();
    processEvents();
}

void scroll(CWnd& scrollBar, ScrollAction action) {
    auto* bar = qobject_cast<QScrollBar*>(widgetOf(scrollBar));
    if (!bar)
        return;
    // The final branch has no test of its own: an action that is none of the five named ones goes
    // to the maximum.
    const QAbstractSlider::SliderAction slider =
        action == ScrollAction::lineUp     ? QAbstractSlider::SliderSingleStepSub
        : action == ScrollAction::lineDown ? QAbstractSlider::SliderSingleStepAdd
        : action == ScrollAction::pageUp   ? QAbstractSlider::SliderPageStepSub
        : action == ScrollAction::pageDown ? QAbstractSlider::SliderPageStepAdd
        : action == ScrollAction::toStart  ? QAbstractSlider::SliderToMinimum
                                           : QAbstractSlider::SliderToMaximum;
    // This moves the bar without any mouse event, so a handler waiting for the button to come up
    // hears of it only through the release sent below. The release names the left button as the
    // one let go and no button as still held.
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
    // The order makes it a drag: while the slider is down, a change of position is reported as the
    // thumb moving, and setSliderDown(false) then reports its release. Qt limits the position to
    // the bar's range.
    bar->setSliderDown(true);
    bar->setSliderPosition(position);
    bar->setSliderDown(false);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), bar->mapToGlobal(QPointF(1, 1)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &release);
    processEvents();
}

std::string shownText(CWnd& control) {
    QWidget* widget = widgetOf(control);
    // Edit fields and static texts are asked for what they show, which can differ from the text
    // they hold; for other controls the window text is the answer. A missing widget fails both
    // casts and ends there too.
    if (const auto* edit = dynamic_cast<const EditField*>(widget))
        return edit->shownText().toStdString();
    if (const auto* label = dynamic_cast<const StaticText*>(widget))
        return label->shownText().toStdString();
    return control.GetWindowText();
}

namespace {

// QToolTip::hideText lets a tip fade for a while; a test wants it gone.
void removeTooltip() {
    // Qt shows a tip in a top-level label of its own, known by this object name. Hiding it
    // directly makes QToolTip::isVisible() false at once, so one tip cannot be mistaken for the
    // next.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qtooltip_label"))
            w->hide();
}

QMenuBar* menuBarOf(CDialog& dialog) {
    return qobject_cast<QMenuBar*>(WindowAccess::impl(dialog).menuBar.data());
}

// Searches the menus below the bar and returns the first action with the id. An action without a
// commandId property reads as 0, so 0 cannot be relied on to name a command.
QAction* menuAction(CDialog& dialog, int commandId) {
    QMenuBar* bar = menuBarOf(dialog);
    if (!bar)
        return nullptr;
    for (QMenu* menu : bar->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            if (action->property("commandId").toInt() == commandId)
                return action;
    return nullptr;
}

} // namespace

std::string tooltip(CWnd& control) {
    QWidget* widget = widgetOf(control);
    if (!widget)
        return {};
    // Activation events still queued would hide the tip at once.
    activate(widget);
    processEvents();
    // A tip left by an earlier call would otherwise be read as this control's when the control
    // shows none.
    removeTooltip();
    const QPoint at = widget->rect().center();
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &help);
    processEvents();
    // Read before the tip is removed; an empty result means that no tip appeared.
    const std::string shown = QToolTip::isVisible() ? QToolTip::text().toStdString() : "";
    removeTooltip();
    return shown;
}

void dropFiles(CDialog& dialog, const std::vector<std::string>& paths) {
    QWidget* window = widgetOf(dialog);
    if (!window)
        return;
    window = window->window();
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& path : paths)
        urls << QUrl::fromLocalFile(QString::fromStdString(path));
    data.setUrls(urls);
    const QPoint middle = window->rect().center();
    QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    // As in a real drag, the drop is sent only to a window that accepted the files on entry;
    // otherwise nothing happens. The mime data lives on the stack, which suffices because
    // sendEvent returns after the handlers have run.
    if (enter.isAccepted()) {
        QDropEvent drop(QPointF(middle), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &drop);
    }
    processEvents();
}

bool hasWindowIcon(CWnd& window) {
    QWidget* widget = widgetOf(window);
    return widget && !widget->window()->windowIcon().isNull();
}

bool canMaximize(CWnd& window) {
    QWidget* widget = widgetOf(window);
    if (!widget)
        return false;
    const Qt::WindowFlags flags = widget->window()->windowFlags();
    return flags.testFlag(Qt::WindowMaximizeButtonHint);
}

void chooseMenuItem(CDialog& dialog, int commandId) {
    QAction* action = menuAction(dialog, commandId);
    QMenuBar* bar = menuBarOf(dialog);
    // A disabled item, or any item under a disabled bar, is left alone, as it is for a user.
    if (!action || !bar || !bar->isEnabled() || !action->isEnabled())
        return;
    activate(bar);
    // Triggers the action without opening its menu, so nothing that waits for the menu to be shown
    // takes place.
    action->trigger();
    processEvents();
}

void pressShortcut(CDialog& dialog, std::string_view keys) {
    QWidget* window = widgetOf(dialog);
    if (!window)
        return;
    activate(window);
    // Portable text means names such as "Ctrl+S" in every user language.
    const QKeySequence sequence(QString::fromUtf8(keys.data(), static_cast<qsizetype>(keys.size())),
                                QKeySequence::PortableText);
    if (sequence.isEmpty())
        return;
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    // Only the first combination is pressed; for a sequence like "Ctrl+K, Ctrl+C" the rest is
    // ignored.
    const QKeyCombination combination = sequence[0];
    QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
    processEvents();
}

// Rebuilds a menu template from the live actions, so it can be compared with the one a dialog was
// given. Hidden items are left out, a separator keeps only its id, and entries of the bar without
// a menu are skipped.
MenuTemplate shownMenu(CDialog& dialog) {
    MenuTemplate shown;
    QMenuBar* bar = menuBarOf(dialog);
    if (!bar)
        return shown;
    for (QAction* top : bar->actions()) {
        QMenu* menu = top->menu();
        if (!menu)
            continue;
        MenuPopupTemplate popup{top->text().toStdString(), {}};
        for (QAction* action : menu->actions()) {
            if (!action->isVisible())
                continue;
            if (action->isSeparator())
                popup.items.push_back({menuSeparatorId, {}, {}});
            else
                popup.items.push_back(
                    {action->property("commandId").toInt(), action->text().toStdString(),
                     action->shortcut().toString(QKeySequence::PortableText).toStdString()});
        }
        shown.popups.push_back(std::move(popup));
    }
    return shown;
}

bool menuItemEnabled(CDialog& dialog, int commandId) {
    QAction* action = menuAction(dialog, commandId);
    QMenuBar* bar = menuBarOf(dialog);
    return action && bar && action->isEnabled() && bar->isEnabled();
}

std::string toolkitText(const char* context, const char* sourceText) {
    ensureToolkit();
    // Qt gives back the source text itself when no loaded translation has it.
    return QCoreApplication::translate(context, sourceText).toStdString();
}

void setUserLanguage(const std::string& name) {
    // Changes the locale that default-constructed QLocale objects take from now on; an empty name
    // returns to the system's. No translation is loaded here.
    QLocale::setDefault(name.empty() ? QLocale::system() : QLocale(QString::fromStdString(name)));
}

void clickReportButton(CReportWindow& window, int id) {
    QPushButton* button = ReportWindowAccess::button(window, id);
    if (!button)
        return;
    activate(button);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    processEvents();
}

bool reportButtonEnabled(CReportWindow& window, int id) {
    const QPushButton* button = ReportWindowAccess::button(window, id);
    return button && button->isEnabled();
}

// Tells for each legend entry its name and whether it can be read whole. A chart with a legend in
// columns is judged by the list, any other by the text items of the chart's own legend.
std::vector<LegendEntry> legendEntries(CReportWindow& window, int chart) {
    std::vector<LegendEntry> entries;
    window.finishPainting();
    QWidget* top = ReportWindowAccess::window(window);
    QChartView* view = ReportWindowAccess::chartView(window, chart);
    if (!top || !view)
        return entries;
    // Chart 0 is on tab 1, so the index is shifted by one.
    window.setCurrentTab(chart + 1);
    top->show();
    // A layout can ask for another; the window settles within a few rounds.
    for (int round = 0; round < 4; ++round) {
        // Grabbing makes the window lay itself out and paint; the event pass then delivers the
        // layout requests that this caused.
        top->grab();
        QCoreApplication::processEvents();
    }
    if (QListWidget* columns = ReportWindowAccess::legend(window, chart)) {
        // Whole: inside the list's visible area, and the name not elided.
        const QRect visible = columns->viewport()->rect();
        const QFontMetrics metrics(columns->font());
        for (int row = 0; row < columns->count(); ++row) {
            QListWidgetItem* item = columns->item(row);
            const QRect box = columns->visualItemRect(item);
            // The icon and a further 16 pixels are taken from the row: a row of 200 with an icon
            // 20 wide leaves 164, so a name 160 wide counts as whole and one of 170 does not.
            const int textRoom = box.width() - columns->iconSize().width() - 16;
            entries.push_back(
                {item->text().toStdString(),
                 visible.contains(box) && metrics.horizontalAdvance(item->text()) <= textRoom});
        }
        return entries;
    }
    QLegend* legend = view->chart()->legend();
    const QRectF area = legend->sceneBoundingRect();
    // Walks the legend's item tree with a list used as a stack. A hidden item is dropped together
    // with its children. The last child is taken first, so entries do not come in the order of the
    // child lists.
    QList<QGraphicsItem*> pending = legend->childItems();
    while (!pending.isEmpty()) {
        QGraphicsItem* item = pending.takeLast();
        if (!item->isVisible())
            continue;
        pending += item->childItems();
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item))
            entries.push_back(
                {text->toPlainText().toStdString(), area.contains(text->sceneBoundingRect())});
    }
    return entries;
}

std::vector<SeriesLook> chartSeries(CReportWindow& window, int chart) {
    std::vector<SeriesLook> looks;
    window.finishPainting();
    QChartView* view = ReportWindowAccess::chartView(window, chart);
    if (!view)
        return looks;
    for (QAbstractSeries* series : view->chart()->series()) {
        // Series that are not points or lines, such as bars, are skipped, so an index into the
        // result need not be the index in the chart that hoverChartPoint takes.
        auto* xy = qobject_cast<QXYSeries*>(series);
        if (!xy)
            continue;
        SeriesLook look;
        // The mask drops the alpha byte: 0xFF102030 becomes 0x102030.
        look.colour = xy->color().rgb() & 0xFFFFFFu;
        switch (xy->pen().style()) {
        case Qt::DashLine:
            look.pen = 1;
            break;
        case Qt::DotLine:
            look.pen = 2;
            break;
        case Qt::DashDotLine:
            look.pen = 3;
            break;
        default:
            look.pen = 0;
        }
        // Only scatter series have a marker shape; a line series keeps the marker SeriesLook
        // starts with. Shapes not named below, the circle among them, count as 0.
        if (auto* scatter = qobject_cast<QScatterSeries*>(xy))
            switch (scatter->markerShape()) {
            case QScatterSeries::MarkerShapeRectangle:
                look.marker = 1;
                break;
            case QScatterSeries::MarkerShapeTriangle:
                look.marker = 2;
                break;
            case QScatterSeries::MarkerShapeStar:
                look.marker = 3;
                break;
            default:
                look.marker = 0;
            }
        for (const QPointF& p : xy->points())
            look.points.emplace_back(p.x(), p.y());
        looks.push_back(std::move(look));
    }
    return looks;
}

// Emits the chart's hover signal itself instead of moving a pointer, so it works whatever tab is
// shown. The real pointer path is tested with movePointerOnChart.
std::string hoverChartPoint(CReportWindow& window, int chart, int series, int point) {
    window.finishPainting();
    QChartView* view = ReportWindowAccess::chartView(window, chart);
    if (!view)
        return {};
    const QList<QAbstractSeries*> all = view->chart()->series();
    auto* xy = series >= 0 && series < all.size() ? qobject_cast<QXYSeries*>(all[series]) : nullptr;
    if (!xy || point < 0 || point >= xy->count())
        return {};
    removeTooltip();
    // What the chart does when the pointer comes onto the point.
    emit xy->hovered(xy->at(point), true);
    processEvents();
    const std::string shown = QToolTip::isVisible() ? QToolTip::text().toStdString() : "";
    // The matching leave, so that the chart is not left believing the pointer is still on the
    // point.
    emit xy->hovered(xy->at(point), false);
    removeTooltip();
    return shown;
}

namespace {

// Where movePointer last put the pointer, in viewport coordinates. It is shared by all charts and
// windows, so restPointerOnChart is meaningful only after a move on the same chart.
QPoint lastPointer;

std::string tooltipShown() {
    return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
}

// Where on the chart's viewport an item is drawn.
std::optional<QPoint> itemPosition(QChartView& view, int series, int item) {
    QChart* chart = view.chart();
    const QList<QAbstractSeries*> all = chart->series();
    if (auto* bars = all.isEmpty() ? nullptr : qobject_cast<QBarSeries*>(all.front())) {
        const QList<QBarSet*> sets = bars->barSets();
        if (series < 0 || series >= sets.size() || item < 0 || item >= sets[series]->count())
            return std::nullopt;
        // The sets share the category's width, side by side.
        const double width = bars->barWidth() / static_cast<double>(sets.size());
        // Category n is centred on x = n. With a bar width of 0.8 and two sets each bar is 0.4
        // wide, so in category 3 the first set's bar is centred on 3 - 0.4 + 0.5 * 0.4 = 2.8 and
        // the second's on 3.2. Half the value as y puts the point inside the bar rather than on
        // its edge.
        const double x = item - bars->barWidth() / 2.0 + (series + 0.5) * width;
        const QPointF at = chart->mapToPosition(QPointF(x, sets[series]->at(item) / 2.0), bars);
        return view.mapFromScene(chart->mapToScene(at));
    }
    auto* xy = series >= 0 && series < all.size() ? qobject_cast<QXYSeries*>(all[series]) : nullptr;
    if (!xy || item < 0 || item >= xy->count())
        return std::nullopt;
    // Goes from the series' values to the chart, from there to the scene and then to the viewport,
    // where mouse events are sent.
    return view.mapFromScene(chart->mapToScene(chart->mapToPosition(xy->at(item), xy)));
}

// The chart has to be on the current tab and laid out before positions are asked for; otherwise
// itemPosition would work with an outdated plot area. Gives nullptr when the window or the chart
// does not exist.
QChartView* shownChart(CReportWindow& window, int chart) {
    window.finishPainting();
    QWidget* top = ReportWindowAccess::window(window);
    QChartView* view = ReportWindowAccess::chartView(window, chart);
    if (!top || !view)
        return nullptr;
    window.setCurrentTab(chart + 1);
    top->show();
    for (int round = 0; round < 4; ++round) {
        top->grab();
        QCoreApplication::processEvents();
    }
    return view;
}

void movePointer(QChartView& view, const QPoint& at) {
    lastPointer = at;
    QTest::mouseMove(view.viewport(), at);
    processEvents();
}

} // namespace

// The offset dx, dy is in pixels from the item's position, so a test can try how near the pointer
// must come. An empty result means either no such item or no tip.
std::string movePointerOnChart(CReportWindow& window, int chart, int series, int item, int dx,
                               int dy) {
    QChartView* view = shownChart(window, chart);
    const std::optional<QPoint> at = view ? itemPosition(*view, series, item) : std::nullopt;
    if (!at)
        return {};
    movePointer(*view, *at + QPoint(dx, dy));
    return tooltipShown();
}

std::string restPointerOnChart(CReportWindow& window, int chart) {
    QChartView* view = ReportWindowAccess::chartView(window, chart);
    if (!view)
        return {};
    // Sends the event Qt sends when the pointer has stayed still, at the place of the last move.
    QHelpEvent rest(QEvent::ToolTip, lastPointer, view->viewport()->mapToGlobal(lastPointer));
    QCoreApplication::sendEvent(view->viewport(), &rest);
    // A tooltip told to go goes after a short delay (300 ms): long enough
    // to see it.
    static_cast<void>(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 500));
    return tooltipShown();
}

std::string movePointerOffChart(CReportWindow& window, int chart) {
    QChartView* view = ReportWindowAccess::chartView(window, chart);
    if (!view)
        return {};
    // Still inside the viewport, two pixels from its corner, so the chart sees a mouse move and no
    // leave event.
    movePointer(*view, QPoint(2, 2));
    // The toolkit lets a tooltip go after a short delay of its own.
    static_cast<void>(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 500));
    return tooltipShown();
}

std::size_t pointsDrawn(CReportWindow& window) {
    std::size_t points = 0;
    // Goes up from chart 0 until chartView gives null. It does not call finishPainting, so it
    // counts the points the series hold at this moment; bars are not counted.
    for (int chart = 0; QChartView* view = ReportWindowAccess::chartView(window, chart); ++chart)
        for (QAbstractSeries* series : view->chart()->series())
            if (auto* xy = qobject_cast<QXYSeries*>(series))
                points += static_cast<std::size_t>(xy->count());
    return points;
}

bool reportButtonReachable(CReportWindow& window, int id) {
    const QPushButton* button = ReportWindowAccess::button(window, id);
    const QWidget* top = ReportWindowAccess::window(window);
    if (!button || !top || !button->isVisible())
        return false;
    // The same button in two coordinate systems: isVisible() stays true for a button pushed past
    // the window's edge, and one inside the window can still lie off the screen's available area.
    // Both rectangles must fit entirely.
    const QRect inWindow(button->mapTo(top, QPoint(0, 0)), button->size());
    const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
    const QScreen* screen = top->screen();
    return top->rect().contains(inWindow) && screen &&
           screen->availableGeometry().contains(onScreen);
}

CWnd* focusedControl(CDialog& dialog) {
    QWidget* window = widgetOf(dialog);
    if (!window || !window->focusWidget())
        return nullptr;
    // The focus widget is translated back to the CWnd it belongs to.
    return WindowAccess::fromWidget(window->focusWidget());
}

PixelRect geometry(CWnd& window) {
    QWidget* widget = widgetOf(window);
    if (!widget)
        return {};
    // A top-level window is measured by its client area with the origin at 0, 0, the client widget
    // taking precedence where there is one; a control gives its place inside its parent.
    if (widget->isWindow()) {
        if (const QWidget* client = WindowAccess::impl(window).client)
            return {0, 0, client->width(), client->height()};
        return {0, 0, widget->width(), widget->height()};
    }
    const QRect r = widget->geometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

PixelRect screenRect(CWnd& window) {
    QWidget* widget = widgetOf(window);
    if (!widget)
        return {};
    // Includes the frame, and for a control it is the rectangle of the window that holds it.
    const QRect r = widget->window()->frameGeometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

PixelRect screenArea() {
    ensureToolkit();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect r = screen->availableGeometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

void moveWindow(CWnd& window, int x, int y) {
    if (QWidget* widget = widgetOf(window)) {
        // Places the frame's corner, whereas resizeWindow sets the size without the frame;
        // screenRect therefore reports the same corner but a larger size where there is a frame.
        widget->window()->move(x, y);
        processEvents();
    }
}

void resizeWindow(CWnd& window, int width, int height) {
    if (QWidget* widget = widgetOf(window)) {
        widget->window()->resize(width, height);
        processEvents();
    }
}

bool isResizable(CWnd& window) {
    QWidget* widget = widgetOf(window);
    if (!widget)
        return false;
    widget = widget->window();
    // A window of fixed size has equal minimum and maximum sizes.
    return widget->minimumSize() != widget->maximumSize();
}

Picture picture(CWnd& window) {
    QWidget* widget = widgetOf(window);
    if (!widget)
        return {};
    processEvents();
    // In this format each pixel is one 32-bit QRgb value, which is what allows the rows to be read
    // as QRgb below. The size is in device pixels: at a scale of 2 a widget 200 wide gives a
    // picture 400 wide.
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    Picture p;
    p.width = image.width();
    p.height = image.height();
    // Both factors are widened before multiplying, so the product is not computed in int.
    p.pixels.reserve(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
    for (int y = 0; y < p.height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        p.pixels.insert(p.pixels.end(), line, line + p.width);
    }
    return p;
}

bool saveScreenshot(CWnd& window, const std::string& pngPath) {
    QWidget* widget = widgetOf(window);
    if (!widget)
        return false;
    // Pending changes are handled first, so that the picture shows them. The result is false also
    // when the file cannot be written.
    processEvents();
    return widget->grab().save(QString::fromStdString(pngPath), "PNG");
}

} // namespace uiDriver

} // namespace ombrive

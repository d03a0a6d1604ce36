#pragma once

#include "resources/MenuTemplate.h"
#include <cstdint>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrive {

class CDialog;
class CReportWindow;
class CWinApp;
class CWnd;

// Drives real windows the way a user does, for tests and tools: mouse
// clicks, key strokes, focus changes, scroll bar actions, closing. Each
// call delivers its input events and runs the pending events before it
// returns. Part of the library ombrive_platform_testing.
namespace uiDriver {

// Runs app's message loop like the program does, but gives up after
// limitMs with the exit code -1, so a loop nobody ends cannot hang a test.
int runMessageLoop(CWinApp& app, int limitMs = 10000);

// Runs the events waiting in the queue (paints, posted calls).
void processEvents();

// Runs step once the event loop is running and idle (e.g. to drive the
// main window once the program's message loop has started).
void whenIdle(std::function<void()> step);

// Runs step after delayMs of event-loop time (a watchdog for tests).
void afterDelay(int delayMs, std::function<void()> step);

// Presses and releases the left mouse button on the middle of a control,
// with the modifiers held (MK_SHIFT, MK_CONTROL).
void click(CWnd& control, unsigned modifiers = 0);

// Presses the left mouse button on the middle of from, moves the pointer to
// the middle of to with the button held and lets it go there.
void drag(CWnd& from, CWnd& to);

// Turns the mouse wheel over the middle of a window: delta and
// horizontalDelta in units of WHEEL_DELTA per notch, as CDialog's
// OnMouseWheel gets them, with the modifiers held.
void wheel(CWnd& window, int delta, int horizontalDelta = 0, unsigned modifiers = 0);

// Puts the focus on the control, then types text one key at a time.
void typeText(CWnd& edit, std::string_view text);

// Puts the focus on the edit field and deletes its whole text, as select
// all plus Delete does.
void clearText(CWnd& edit);

// Puts the focus on the control, the way Tab or a click does.
void focus(CWnd& control);

enum class Key { enter, escape, tab, space, left, right, up, down, pageUp, pageDown, home, end };
// Presses a key in the window that has the focus in dialog, with the
// modifiers held (MK_SHIFT, MK_CONTROL).
void pressKey(CDialog& dialog, Key key, unsigned modifiers = 0);
// Presses Ctrl and a letter ('A' .. 'Z') in the window that has the focus.
void pressControl(CDialog& dialog, char letter);

// The close command of the window's title bar.
void closeWindow(CDialog& dialog);

// What the user does on a scroll bar: the arrows, the track beside the
// thumb, the keys Home and End.
enum class ScrollAction { lineUp, lineDown, pageUp, pageDown, toStart, toEnd };
void scroll(CWnd& scrollBar, ScrollAction action);
// Drags the thumb to position and lets it go there.
void dragThumb(CWnd& scrollBar, int position);

// The text an edit field or static text shows on screen: its text, or, when
// it shows cut, the part with an ellipsis (an edit field's start, a static
// text's start and end).
std::string shownText(CWnd& control);

// Rests the pointer on the middle of a control and returns the tooltip that
// comes up (empty: none).
std::string tooltip(CWnd& control);
// Drags files (full paths) from outside the program and drops them on the
// middle of the dialog's window; a window that accepts no files refuses them.
void dropFiles(CDialog& dialog, const std::vector<std::string>& paths);

// Whether the window shows an icon in its title bar and task bar.
bool hasWindowIcon(CWnd& window);
// Whether the window's title bar offers to maximise it.
bool canMaximize(CWnd& window);

// Opens the menu bar's popup that holds the item and chooses the item, as
// a click does; nothing when the item is disabled or not there.
void chooseMenuItem(CDialog& dialog, int commandId);

// Presses a key combination ("Ctrl+O", "F5") in the window that has the
// focus in dialog, the way the keyboard does.
void pressShortcut(CDialog& dialog, std::string_view keys);

// The menu bar as the window shows it, read back from its widgets (texts,
// shortcuts in portable form, command ids); no popups without a menu.
MenuTemplate shownMenu(CDialog& dialog);
// Whether the item with this command id can be chosen now.
bool menuItemEnabled(CDialog& dialog, int commandId);

// The toolkit's own text for one of its standard strings in the language
// it speaks now, e.g. ("QFileDialog", "&Open").
std::string toolkitText(const char* context, const char* sourceText);

// Makes the program see the user's language settings as those of name
// ("it_IT", "en_US"); an empty name goes back to the real settings.
void setUserLanguage(const std::string& name);

// Clicks one of a report window's buttons (CReportWindow::idRefresh, ...).
void clickReportButton(CReportWindow& window, int id);
// Whether that button can be clicked now.
bool reportButtonEnabled(CReportWindow& window, int id);

// How one series of a chart is drawn: its colour (0xRRGGBB), its pen (0
// solid, 1 dashes, 2 dots, 3 dash-dot), its marker (0 circle, 1 square, 2
// triangle, 3 star; points only) and the points drawn (x, y on the axes).
struct SeriesLook {
    std::uint32_t colour = 0;
    int pen = 0;
    int marker = 0;
    std::vector<std::pair<double, double>> points;
};
std::vector<SeriesLook> chartSeries(CReportWindow& window, int chart);

// One name the legend of a chart shows, as drawn once the window is shown
// at its first size, and whether
// it lies wholly inside the legend's area (outside it, it is clipped away).
struct LegendEntry {
    std::string name;
    bool whole = false;
};
std::vector<LegendEntry> legendEntries(CReportWindow& window, int chart);

// Rests the pointer on point `point` of series `series` of chart `chart`
// and returns the tooltip that comes up (empty: none).
std::string hoverChartPoint(CReportWindow& window, int chart, int series, int point);

// The pointer as a mouse moves it over a chart of a shown window, chart's
// tab shown: onto point `item` of series `series` (in a bar chart, the bar
// of category `item` of bar set `series`), (dx, dy) pixels off its middle.
// Each returns the tooltip shown afterwards (empty: none).
std::string movePointerOnChart(CReportWindow& window, int chart, int series, int item, int dx = 0,
                               int dy = 0);
// The pointer resting where it is: the toolkit's tooltip event, then as
// long as the toolkit takes to hide a tooltip.
std::string restPointerOnChart(CReportWindow& window, int chart);
// The pointer moved to an empty corner of the chart, then as long as the
// toolkit takes to hide a tooltip.
std::string movePointerOffChart(CReportWindow& window, int chart);

// How many points the charts show now, without drawing the rest.
std::size_t pointsDrawn(CReportWindow& window);
// Whether a report window's button lies wholly inside the window's own
// area and inside the screen, so that it can be clicked.
bool reportButtonReachable(CReportWindow& window, int id);

// The control of dialog that has the keyboard focus, or nullptr.
CWnd* focusedControl(CDialog& dialog);

// A control's place in its dialog's client area and a window's client
// size (without its menu bar), in pixels.
struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
};
PixelRect geometry(CWnd& window);

// A top-level window's place and size on the screen, its frame included.
PixelRect screenRect(CWnd& window);
// The part of the screen that windows may use.
PixelRect screenArea();
// Moves a top-level window's frame corner to (x, y) on the screen.
void moveWindow(CWnd& window, int x, int y);
// Resizes a top-level window as its frame's handles do (client size).
void resizeWindow(CWnd& window, int width, int height);
// Whether the user can make the window larger or smaller.
bool isResizable(CWnd& window);

// The pixels of a window as it appears on screen, row by row (0xAARRGGBB).
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    bool operator==(const Picture&) const = default;
};
Picture picture(CWnd& window);

// Writes a picture of the window (as it would appear on screen, without
// the title bar) to a PNG file; false if that failed.
bool saveScreenshot(CWnd& window, const std::string& pngPath);

} // namespace uiDriver

} // namespace ombrive

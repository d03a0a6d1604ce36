/*
 * Keeps named lists of strings between runs and uses them to put windows back where they were.
 * Reads and writes go to QSettings, or to the active DialogScript's own map, and the placement
 * functions go through the same two calls, so a script covers them too. Positions are those of the
 * outer frame while sizes leave the frame out, matching what QWidget's move() and resize() expect.
 */
#include "platform/Settings.h"

#include "platform/CWinApp.h"
#include "platform/DialogScript.h"
#include "platform/WindowImpl.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace ombrive {

namespace {

QSettings userSettings() {
    return QSettings(QStringLiteral("Ombrive"), QStringLiteral("ombrive"));
}

QString toQt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QScreen* screenOf(const QWidget& window) {
    QScreen* screen = window.screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

// Moves (and if need be shrinks) the window so that all of it, its frame
// included, lies on the screen's available area.
void keepInsideScreen(QWidget& window) {
    const QScreen* screen = screenOf(window);
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = window.frameGeometry();
    // What the frame adds to the window's size; resize() takes a size without it, so it is
    // subtracted from the area.
    const QSize frameExtra = frame.size() - window.size();
    const QSize most = area.size() - frameExtra;
    if (window.width() > most.width() || window.height() > most.height())
        window.resize(std::min(window.width(), most.width()),
                      std::min(window.height(), most.height()));
    const QRect now = window.frameGeometry();
    // QRect::right() is the last pixel inside, hence the + 1: on an area from 0 to 1919 a frame
    // 800 wide may start at 1120 at most. The inner max keeps the upper bound from falling below
    // the lower, which std::clamp requires, when the frame is still wider than the area.
    const int x =
        std::clamp(now.x(), area.left(), std::max(area.left(), area.right() - now.width() + 1));
    const int y =
        std::clamp(now.y(), area.top(), std::max(area.top(), area.bottom() - now.height() + 1));
    window.move(x, y);
}

} // namespace

std::vector<std::string> ReadSettingList(const std::string& key) {
    ensureToolkit();
    if (DialogScript* script = DialogScript::active()) {
        // Looked up with find, so that reading an unknown key adds no entry to the script's
        // settings.
        const auto found = script->settings.find(key);
        return found == script->settings.end() ? std::vector<std::string>{} : found->second;
    }
    std::vector<std::string> values;
    for (const QString& value : userSettings().value(toQt(key)).toStringList())
        values.push_back(value.toStdString());
    return values;
}

void WriteSettingList(const std::string& key, const std::vector<std::string>& values) {
    ensureToolkit();
    if (DialogScript* script = DialogScript::active()) {
        script->settings[key] = values;
        return;
    }
    QStringList list;
    for (const std::string& value : values)
        list << toQt(value);
    userSettings().setValue(toQt(key), list);
}

// Kept as "x y width height": the frame's corner on the screen and the size
// of the window without its frame.
void SaveWindowPlacement(const CWnd& window, const std::string& key) {
    const QWidget* widget = WindowAccess::widget(window);
    if (!widget)
        return;
    widget = widget->window();
    const QPoint corner = widget->frameGeometry().topLeft();
    WriteSettingList(key,
                     {std::to_string(corner.x()) + " " + std::to_string(corner.y()) + " " +
                      std::to_string(widget->width()) + " " + std::to_string(widget->height())});
}

bool RestoreWindowPlacement(CWnd& window, const std::string& key) {
    QWidget* widget = WindowAccess::widget(window);
    const std::vector<std::string> kept = ReadSettingList(key);
    if (!widget || kept.empty())
        return false;
    widget = widget->window();
    int x = 0, y = 0, width = 0, height = 0;
    // All four numbers must be read and the size be positive, else the window is left untouched.
    if (std::sscanf(kept.front().c_str(), "%d %d %d %d", &x, &y, &width, &height) != 4 ||
        width <= 0 || height <= 0)
        return false;
    // A window of fixed size keeps its own.
    if (widget->minimumSize() != widget->maximumSize())
        widget->resize(width, height);
    // Moved after the resize, so that keepInsideScreen judges the final size.
    widget->move(x, y);
    keepInsideScreen(*widget);
    return true;
}

void PlaceBeside(CWnd& window, const CWnd& owner) {
    QWidget* widget = WindowAccess::widget(window);
    const QWidget* ownerWidget = WindowAccess::widget(owner);
    if (!widget || !ownerWidget)
        return;
    widget = widget->window();
    ownerWidget = ownerWidget->window();
    const QScreen* screen = screenOf(*ownerWidget);
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QRect beside = ownerWidget->frameGeometry();
    const int width = widget->frameGeometry().width();
    int x = beside.right() + 1;
    // On an area from 0 to 1919, a window 300 wide beside an owner from 1000 to 1799 would end at
    // 2099, so it goes left, to 700. With an owner from 200 to 1799 the left would need -100, so
    // it goes to 1620, against the right edge and over the owner.
    if (screen && x + width - 1 > area.right())
        x = beside.left() - width >= area.left() ? beside.left() - width : area.right() - width + 1;
    widget->move(x, beside.top());
    keepInsideScreen(*widget);
}

bool OpenDocument(const std::string& path) {
    ensureToolkit();
    if (DialogScript* script = DialogScript::active()) {
        script->recordOpenedDocument(path);
        return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(toQt(path)));
}

} // namespace ombrive

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ombrive {

// A dialog described as data, the way the toolkit builds it: the window and
// its controls in template order, positions and sizes in dialog units (a
// quarter of the dialog font's average character width across, an eighth of
// its character height down). Nothing here depends on a toolkit.

// The kinds of control a template can hold.
enum class ControlKind {
    pushButton,
    staticText,
    edit,
    horizontalScrollBar,
    verticalScrollBar,
    // A bar that fills from left to right as a long operation goes on.
    progressBar,
};

// Style bits of a control. A control without tabStop is skipped by the Tab
// key; group starts a new group of controls.
namespace controlStyle {
inline constexpr unsigned none = 0;
inline constexpr unsigned tabStop = 1u << 0;
inline constexpr unsigned group = 1u << 1;
inline constexpr unsigned border = 1u << 2;
// An edit field that scrolls its text horizontally as the user types past
// its right edge.
inline constexpr unsigned autoHScroll = 1u << 3;
// A push button that Enter activates.
inline constexpr unsigned defaultButton = 1u << 4;
inline constexpr unsigned disabled = 1u << 5;
// A static text centred between its top and bottom, as the label of an edit
// field of the same height beside it.
inline constexpr unsigned centreVertically = 1u << 6;
} // namespace controlStyle

// Style bits of the dialog window.
namespace dialogStyle {
inline constexpr unsigned none = 0;
// Shown as soon as it has been created (after its initialisation).
inline constexpr unsigned visible = 1u << 0;
inline constexpr unsigned caption = 1u << 1;
inline constexpr unsigned systemMenu = 1u << 2;
inline constexpr unsigned modalFrame = 1u << 3;
inline constexpr unsigned popup = 1u << 4;
} // namespace dialogStyle

// The id of a control that is never addressed (static labels).
inline constexpr int unaddressedControlId = -1;

struct ControlTemplate {
    int id = unaddressedControlId;
    ControlKind kind = ControlKind::staticText;
    std::string text;
    int x = 0, y = 0;          // dialog units, from the dialog's client origin
    int width = 0, height = 0; // dialog units
    unsigned style = controlStyle::none;
};

struct DialogTemplate {
    std::string name;
    std::string caption;
    int x = 0, y = 0;          // dialog units, from the screen origin
    int width = 0, height = 0; // dialog units: the client area
    std::string fontName;
    int fontPointSize = 8;
    unsigned style = dialogStyle::none;
    std::vector<ControlTemplate> controls; // template order = child order = tab order

    // The control with this id, or nullptr.
    const ControlTemplate* findControl(int id) const;
};

// The program's templates by name ("MAIN", "MATRIXEDITOR", "UNTIL",
// "PROGRESS"); nullptr for a name that is not one of them.
const DialogTemplate* findDialogTemplate(std::string_view name);

} // namespace ombrive

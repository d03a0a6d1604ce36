/*
 * Builds the program's four dialogs as plain data and finds them by name. Small helpers fill in
 * one control of a common kind, a maker function per dialog puts the controls together, and
 * findDialogTemplate keeps the finished templates for the life of the program. Control ids are the
 * link to the code that handles a dialog, and the order of the controls is also their tab order,
 * so neither can be changed for looks alone.
 */
#include "resources/DialogTemplate.h"

namespace ombrive {

namespace {

using namespace controlStyle;

constexpr unsigned buttonStyle = tabStop;
constexpr unsigned labelStyle = none;
// The labels beside the main window's boxes: the boxes' height, centred.
constexpr unsigned boxLabelStyle = centreVertically;
// autoHScroll lets a number longer than the box be typed; the cells of the matrix editor go
// without it.
constexpr unsigned mainEditStyle = tabStop | border | autoHScroll;

// The values follow the order of ControlTemplate's fields, as in the two helpers below. A field
// added in the middle of that struct would shift them.
ControlTemplate button(int id, const char* text, int x, int y, int w, int h) {
    return {id, ControlKind::pushButton, text, x, y, w, h, buttonStyle};
}

ControlTemplate label(int id, const char* text, int x, int y, int w, int h, unsigned style) {
    return {id, ControlKind::staticText, text, x, y, w, h, style};
}

ControlTemplate edit(int id, int x, int y, int w, int h, unsigned style) {
    return {id, ControlKind::edit, "", x, y, w, h, style};
}

// Ids 102, 115 and 116 also stand in the mainMenu constants for Esci, LOAD and SAVE. Change them
// in both places, or the menu items no longer reach these buttons' code.
DialogTemplate makeMain() {
    DialogTemplate t;
    t.name = "MAIN";
    t.caption = "Ombrive'";
    t.x = 28, t.y = 36, t.width = 300, t.height = 188;
    t.fontName = "MS Sans Serif";
    t.fontPointSize = 8;
    t.style = dialogStyle::visible | dialogStyle::popup | dialogStyle::caption |
              dialogStyle::systemMenu | dialogStyle::modalFrame;
    // Tab follows this list and not the positions: it goes from Quit to the Beta box, then to
    // LOAD.
    t.controls = {
        button(102, "Quit", 248, 128, 48, 24),
        label(110, "Beta:", 184, 8, 40, 12, boxLabelStyle),
        edit(113, 232, 8, 56, 12, mainEditStyle),
        button(115, "LOAD", 248, 64, 48, 24),
        button(116, "SAVE", 248, 96, 48, 24),
        button(117, "Simula", 184, 64, 48, 24),
        button(128, "E", 8, 16, 64, 20),
        button(129, "Gamma", 8, 40, 64, 20),
        button(131, "C", 8, 64, 64, 20),
        button(133, "P", 8, 88, 64, 20),
        button(134, "D", 8, 112, 64, 20),
        button(135, "T", 8, 136, 64, 20),
        button(136, "W", 8, 160, 64, 20),
        button(137, "Cij", 88, 16, 64, 20),
        button(138, "Delta", 88, 40, 64, 20),
        button(139, "Tfr", 88, 64, 64, 20),
        button(140, "Fij", 88, 88, 64, 20),
        button(141, "Oi", 88, 112, 64, 20),
        button(142, "Dj", 88, 136, 64, 20),
        button(143, "Calib. Beta", 184, 96, 48, 24),
        button(144, "Calib. W", 184, 128, 48, 24),
        label(unaddressedControlId, "cTot:", 184, 24, 40, 12, boxLabelStyle),
        label(unaddressedControlId, "cTot (cal):", 184, 39, 44, 12, boxLabelStyle),
        edit(1000, 232, 24, 56, 12, mainEditStyle),
        edit(1001, 232, 39, 56, 12, mainEditStyle),
        button(145, "Pij (r)", 88, 160, 64, 20),
        button(146, "Prob (ijg)", 184, 160, 48, 20),
    };
    return t;
}

DialogTemplate makeMatrixEditor() {
    DialogTemplate t;
    t.name = "MATRIXEDITOR";
    t.caption = "Dialog Title";
    t.x = 6, t.y = 18, t.width = 314, t.height = 210;
    t.fontName = "MS Sans Serif";
    t.fontPointSize = 8;
    t.style = dialogStyle::visible | dialogStyle::popup | dialogStyle::caption |
              dialogStyle::systemMenu | dialogStyle::modalFrame;
    auto& c = t.controls;
    c.push_back(button(1, "OK", 252, 180, 48, 24));
    // Nine rows of five cells, with id 100 * (row + 1) + column: the first is 100, the last 904.
    // The ids leave little room to grow: a tenth row would reach 1002, the id of Trasponi, and a
    // twelfth column would give 111, the id of Salva.
    for (int r = 0; r < 9; ++r)
        for (int col = 0; col < 5; ++col)
            c.push_back(
                edit(100 * (r + 1) + col, 52 + 48 * col, 32 + 12 * r, 48, 12, tabStop | border));
    // The bars lie against the grid: five cells of 48 from x 52 end at 292, and nine of 12 from y
    // 32 end at 140. Their lengths, 240 and 108, are those of the grid and must change with it.
    c.push_back({10011, ControlKind::horizontalScrollBar, "", 52, 140, 240, 10, none});
    c.push_back({10012, ControlKind::verticalScrollBar, "", 292, 32, 10, 108, none});
    // Column headings take the ids 20000 to 20004, each at the x of its column. "Text" is a
    // filler.
    for (int col = 0; col < 5; ++col)
        c.push_back(label(20000 + col, "Text", 52 + 48 * col, 16, 44, 8, group));
    // Row labels take the ids 10000 to 10008. A tenth would collide with 10009, the "<<" button.
    for (int r = 0; r < 9; ++r)
        c.push_back(label(10000 + r, "Text", 4, 32 + 12 * r, 44, 8, group));
    c.push_back(label(30000, "Text", 88, 160, 48, 8, group));
    c.push_back(button(10009, "<<", 52, 156, 16, 14));
    c.push_back(button(10010, ">>", 68, 156, 16, 14));
    c.push_back(button(111, "Salva", 184, 176, 60, 14));
    c.push_back(button(121, "Carica", 184, 192, 60, 14));
    c.push_back(button(1002, "Trasponi", 40, 176, 56, 16));
    c.push_back(button(1004, "Tot. di riga", 112, 177, 64, 14));
    c.push_back(button(1005, "Tot. di colonna", 112, 194, 64, 15));
    c.push_back(button(1006, "Copia 1^ el.", 40, 192, 56, 17));
    return t;
}

// The frame shared by the two small dialogs. The name serves as caption too, and neither caller
// replaces it here.
DialogTemplate smallDialog(const char* name, int width, int height) {
    DialogTemplate t;
    t.name = name;
    t.caption = name;
    t.x = 40, t.y = 40, t.width = width, t.height = height;
    t.fontName = "MS Sans Serif";
    t.fontPointSize = 8;
    t.style = dialogStyle::visible | dialogStyle::popup | dialogStyle::caption |
              dialogStyle::systemMenu | dialogStyle::modalFrame;
    return t;
}

// The tolerance and the most presses of a run to convergence; the first
// lines say what the tolerance bounds.
DialogTemplate makeUntil() {
    DialogTemplate t = smallDialog("UNTIL", 228, 96);
    // OK is written out in full because button takes no style, and this one needs defaultButton
    // for Enter to accept the values. The labels start 2 units below their boxes to share a centre
    // line: 40 + 8 / 2 and 38 + 12 / 2 are both 44.
    t.controls = {
        label(1100, "", 8, 6, 212, 26, labelStyle),
        label(unaddressedControlId, "Tolleranza:", 8, 40, 92, 8, labelStyle),
        edit(1101, 108, 38, 76, 12, mainEditStyle),
        label(unaddressedControlId, "Massimo di pressioni:", 8, 56, 96, 8, labelStyle),
        edit(1102, 108, 54, 76, 12, mainEditStyle),
        {1, ControlKind::pushButton, "OK", 112, 76, 50, 14, buttonStyle | defaultButton},
        button(2, "Annulla", 170, 76, 50, 14),
    };
    return t;
}

// A run of presses on the worker thread: which press, how far, the figures
// of the last press, the time so far, and the way to stop it.
DialogTemplate makeProgress() {
    DialogTemplate t = smallDialog("PROGRESS", 204, 98);
    // The texts that change have ids of their own, 1200 and 1202 to 1205, and start empty; the
    // fixed captions beside them have none. Annulla is the one control with a tab stop, and has
    // the same id 2 as in UNTIL.
    t.controls = {
        label(1200, "", 8, 8, 188, 8, labelStyle),
        {1201, ControlKind::progressBar, "", 8, 20, 188, 10, none},
        label(1202, "", 8, 38, 100, 8, labelStyle),
        label(1203, "", 112, 38, 84, 8, labelStyle),
        label(unaddressedControlId, "Beta:", 8, 50, 100, 8, labelStyle),
        label(1204, "", 112, 50, 84, 8, labelStyle),
        label(unaddressedControlId, "Tempo trascorso:", 8, 62, 100, 8, labelStyle),
        label(1205, "", 112, 62, 84, 8, labelStyle),
        button(2, "Annulla", 146, 78, 50, 14),
    };
    return t;
}

} // namespace

// Returns the first match. Labels without an id of their own share unaddressedControlId, so a
// search for it gives just the first of them.
const ControlTemplate* DialogTemplate::findControl(int id) const {
    for (const ControlTemplate& control : controls)
        if (control.id == id)
            return &control;
    return nullptr;
}

// The first call builds all four templates, whichever name is asked for. Names are compared
// exactly, so "main" finds nothing.
const DialogTemplate* findDialogTemplate(std::string_view name) {
    static const DialogTemplate mainTemplate = makeMain();
    static const DialogTemplate editorTemplate = makeMatrixEditor();
    static const DialogTemplate untilTemplate = makeUntil();
    static const DialogTemplate progressTemplate = makeProgress();
    for (const DialogTemplate* t :
         {&mainTemplate, &editorTemplate, &untilTemplate, &progressTemplate})
        if (name == t->name)
            return t;
    return nullptr;
}

} // namespace ombrive

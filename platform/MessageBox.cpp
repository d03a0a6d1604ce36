/*
 * Each box or beep first calls ensureToolkit(), then takes one of two ways: an active DialogScript
 * gets the request and nothing reaches the screen or speaker, otherwise Qt shows a modal box or
 * beeps. For a box, the low four bits of the style choose the buttons and the next four the icon,
 * each decoded without regard to the other. The button pressed is turned back into one of the ID
 * codes, so callers see the same answers on both ways.
 */
#include "platform/MessageBox.h"

#include "platform/CWinApp.h"
#include "platform/DialogScript.h"
#include "platform/WindowImpl.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace ombrive {

namespace {

// Looks at bits 4 to 7 alone: 0x33 (MB_SAVECHANGES with MB_ICONEXCLAMATION) becomes 0x30 and gives
// Warning.
QMessageBox::Icon iconOf(unsigned style) {
    switch (style & 0xF0u) {
    case MB_ICONSTOP:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

bool isYesNo(unsigned style) {
    return (style & 0x0Fu) == MB_YESNO;
}

bool isSaveChanges(unsigned style) {
    return (style & 0x0Fu) == MB_SAVECHANGES;
}

int askSaveChanges(QWidget* parent, const std::string& text, const std::string& caption,
                   unsigned style) {
    QMessageBox box(iconOf(style), QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::NoButton, parent);
    QPushButton* save = box.addButton(QStringLiteral("Salva"), QMessageBox::AcceptRole);
    QPushButton* discard =
        box.addButton(QStringLiteral("Non salvare"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Annulla"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    // Escape or closing the box then counts as a click on this button.
    box.setEscapeButton(cancel);
    box.exec();
    // With buttons of its own the box's exec() result is no standard button code, so the answer is
    // found by comparing pointers.
    if (box.clickedButton() == save)
        return IDYES;
    if (box.clickedButton() == discard)
        return IDNO;
    return IDCANCEL;
}

int showMessageBox(CWnd* owner, const std::string& text, const std::string& caption,
                   unsigned style) {
    QWidget* parent = owner ? WindowAccess::widget(*owner) : nullptr;
    // The owner may be a control; the box belongs over the whole window.
    if (parent)
        parent = parent->window();
    if (isSaveChanges(style))
        return askSaveChanges(parent, text, caption, style);
    QMessageBox box(iconOf(style), QString::fromStdString(caption), QString::fromStdString(text),
                    isYesNo(style) ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    if (isYesNo(style))
        box.setDefaultButton(QMessageBox::Yes);
    const int answer = box.exec();
    if (isYesNo(style))
        return answer == QMessageBox::Yes ? IDYES : IDNO;
    return IDOK;
}

} // namespace

int MessageBox(CWnd* owner, const std::string& text, const std::string& caption, unsigned style) {
    ensureToolkit();
    if (DialogScript* script = DialogScript::active()) {
        // The 0 holds the place of the answer, which the script chooses.
        DialogScript::MessageBoxShown shown{owner, text, caption, style, 0};
        if (script->echoing()) {
            std::fprintf(stderr, "%s: %s [style 0x%X]\n", caption.c_str(), text.c_str(), style);
            std::fflush(stderr);
        }
        return script->nextMessageBoxAnswer(shown);
    }
    return showMessageBox(owner, text, caption, style);
}

void MessageBeep(unsigned /*type*/) {
    ensureToolkit();
    if (DialogScript* script = DialogScript::active()) {
        script->recordBeep();
        return;
    }
    QApplication::beep();
}

} // namespace ombrive

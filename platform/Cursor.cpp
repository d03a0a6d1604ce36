/*
 * Switches the program-wide cursor between arrow and wait by setting or removing one Qt override
 * cursor.
 */
#include "platform/Cursor.h"

#include "platform/CWinApp.h"
#include "platform/DialogScript.h"

#include <QApplication>
#include <QCursor>

namespace ombrive {

namespace {
StandardCursor current = StandardCursor::arrow;
}

void SetCursor(StandardCursor cursor) {
    ensureToolkit();
    if (DialogScript* script = DialogScript::active())
        script->recordCursor(cursor);
    // Qt stacks override cursors, so a repeated wait would need a second restore. An installed
    // script has already recorded the repeated call.
    if (cursor == current)
        return;
    if (cursor == StandardCursor::wait)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QApplication::restoreOverrideCursor();
    current = cursor;
}

StandardCursor GetCursor() {
    return current;
}

} // namespace ombrive

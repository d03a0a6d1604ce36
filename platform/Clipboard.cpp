/*
 * Moves plain text between the program and the system clipboard, calling ensureToolkit first
 * because Qt's clipboard needs a running application object.
 */
#include "platform/Clipboard.h"

#include "platform/CWinApp.h"

#include <QClipboard>
#include <QGuiApplication>

namespace ombrive {

std::string GetClipboardText() {
    ensureToolkit();
    return QGuiApplication::clipboard()->text().toStdString();
}

void SetClipboardText(const std::string& text) {
    ensureToolkit();
    QGuiApplication::clipboard()->setText(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

} // namespace ombrive

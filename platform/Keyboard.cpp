/*
 * Answers key and button queries from the state Qt keeps as it processes events, so a change still
 * waiting in the queue does not show yet.
 */
#include "platform/Keyboard.h"

#include <QGuiApplication>

namespace ombrive {

bool IsKeyDown(int virtualKey) {
    switch (virtualKey) {
    case VK_SHIFT:
        return QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
    case VK_CONTROL:
        return QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
    case VK_LBUTTON:
        return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
    default:
        return false;
    }
}

} // namespace ombrive

#pragma once

#include "platform/Notifications.h"

namespace ombrive {

// True while the key or mouse button is held down: VK_SHIFT, VK_CONTROL or
// VK_LBUTTON, as the event being handled saw it. Other codes give false.
bool IsKeyDown(int virtualKey);

} // namespace ombrive

#pragma once

namespace ombrive {

// The mouse cursor over all of the program's windows.
enum class StandardCursor : int {
    arrow = 32512,
    wait = 32514,
};

// Shows the given cursor until the next call. The wait cursor is meant for
// a computation that runs inside one command; set the arrow again after it.
void SetCursor(StandardCursor cursor);
StandardCursor GetCursor();

// The wait cursor for the lifetime of the object, the arrow after it.
class CWaitCursor {
  public:
    CWaitCursor() { SetCursor(StandardCursor::wait); }
    ~CWaitCursor() { SetCursor(StandardCursor::arrow); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

} // namespace ombrive

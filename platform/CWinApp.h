#pragma once

#include <string>

namespace ombrive {

class CWnd;

// The application object. Exactly one derived object exists, as a static of
// the program; toolkitMain starts the toolkit, calls InitInstance and, when
// it returns true, runs the message loop until PostQuitMessage.
class CWinApp {
  public:
    // appName is accepted for the classic signature; the toolkit's default
    // name applies.
    explicit CWinApp(const char* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Start-up hook: create the main window and set m_pMainWnd. Returning
    // false ends the program at once with status 1.
    virtual bool InitInstance();
    // Runs the message loop until the quit message; returns its exit code.
    virtual int Run();
    // Called after the loop with its exit code; returns the process status.
    virtual int ExitInstance(int exitCode);

    CWnd* m_pMainWnd = nullptr;
    // The show command the program was started with.
    int m_nCmdShow = 1;
};

// The one application object, or nullptr before it has been constructed.
CWinApp* AfxGetApp();

// The toolkit's entry code, called from main: starts the toolkit with the
// command line, then InitInstance, Run and ExitInstance of the application
// object. Returns the process exit status.
int toolkitMain(int argc, char** argv);

// Starts the toolkit if it is not running yet (for tools and tests that
// build dialogs without an application object). The numeric locale of the
// C library stays "C", so "%f" prints and parses with '.'. The toolkit's
// own texts are Italian where its translations are installed.
void ensureToolkit();

// The toolkit's name and version at run time, e.g. "Qt 6.4.2".
std::string toolkitVersion();

// Ends the message loop with exitCode. Posted: the loop ends once the
// current command returns. Effective even if the loop has not started yet.
void PostQuitMessage(int exitCode);

} // namespace ombrive

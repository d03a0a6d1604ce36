#include "CWinApp.h"

#include "CWnd.h"

#include <QApplication>
#include <QMetaObject>

#include <clocale>
#include <string>
#include <vector>

namespace {

CWinApp* theApp = nullptr;

// The toolkit keeps pointers to argc and argv for its whole life.
int toolkitArgc = 0;
std::vector<std::string> toolkitArgs;
std::vector<char*> toolkitArgv;

void startToolkit(int argc, char** argv) {
    toolkitArgs.assign(argv, argv + argc);
    if (toolkitArgs.empty())
        toolkitArgs.emplace_back("ombrive");
    toolkitArgv.clear();
    for (std::string& arg : toolkitArgs)
        toolkitArgv.push_back(arg.data());
    toolkitArgv.push_back(nullptr);
    toolkitArgc = static_cast<int>(toolkitArgs.size());
    // Never destroyed: windows of the program may outlive main.
    auto* app = new QApplication(toolkitArgc, toolkitArgv.data());
    app->setQuitOnLastWindowClosed(false);
    // The toolkit takes the process locale from the environment; numbers
    // are always read and written with '.', so the numeric part stays "C".
    std::setlocale(LC_NUMERIC, "C");
}

} // namespace

CWinApp::CWinApp(const char* /*appName*/) { theApp = this; }

CWinApp::~CWinApp() {
    if (theApp == this)
        theApp = nullptr;
}

bool CWinApp::InitInstance() { return true; }

int CWinApp::Run() { return QApplication::exec(); }

int CWinApp::ExitInstance(int exitCode) { return exitCode; }

CWinApp* AfxGetApp() { return theApp; }

void ensureToolkit() {
    if (!QApplication::instance()) {
        char name[] = "ombrive";
        char* argv[] = {name, nullptr};
        startToolkit(1, argv);
    }
}

int toolkitMain(int argc, char** argv) {
    if (!QApplication::instance())
        startToolkit(argc, argv);
    CWinApp* app = AfxGetApp();
    if (!app)
        return 1;
    // Without a main window nothing could ever end the loop.
    if (!app->InitInstance() || !app->m_pMainWnd)
        return 1;
    return app->ExitInstance(app->Run());
}

void PostQuitMessage(int exitCode) {
    ensureToolkit();
    // Queued, so it also ends a loop that has not started yet.
    QMetaObject::invokeMethod(
        QApplication::instance(), [exitCode] { QApplication::exit(exitCode); },
        Qt::QueuedConnection);
}

#include "platform/CWinApp.h"

#include "platform/CWnd.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <QTranslator>
#include <QtGlobal>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

namespace ombrive {

namespace {

CWinApp* theApp = nullptr;

// A quit message not taken yet. Whichever comes first takes it: the posted
// call inside a running loop, or Run when the events were processed
// before the loop started.
bool quitPending = false;
int quitCode = 0;

// The toolkit keeps pointers to argc and argv for its whole life.
int toolkitArgc = 0;
std::vector<std::string> toolkitArgs;
std::vector<char*> toolkitArgv;

// The program speaks Italian: the toolkit's own texts (the buttons of the
// message boxes, the file dialogs) follow it when the translations are
// installed, and stay in English when they are not.
void loadItalianTranslations(QApplication& app) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_it"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    else
        delete translator;
}

// The program's icon, drawn rather than read, so that no image file has to
// travel with it: a blue disc with a white "O'" (the study area's zones
// around a centre).
QIcon programIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1f, 0x5f, 0xa8));
        painter.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
        QFont font(QStringLiteral("Sans Serif"));
        font.setBold(true);
        font.setPixelSize(std::max(8, size * 11 / 20));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("O'"));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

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
    QApplication::setWindowIcon(programIcon());
    loadItalianTranslations(*app);
    // The toolkit takes the process locale from the environment; numbers
    // are always read and written with '.', so the numeric part stays "C".
    std::setlocale(LC_NUMERIC, "C");
}

} // namespace

CWinApp::CWinApp(const char* /*appName*/) {
    theApp = this;
}

CWinApp::~CWinApp() {
    if (theApp == this)
        theApp = nullptr;
}

bool CWinApp::InitInstance() {
    return true;
}

int CWinApp::Run() {
    if (quitPending) {
        quitPending = false;
        return quitCode;
    }
    return QApplication::exec();
}

int CWinApp::ExitInstance(int exitCode) {
    return exitCode;
}

CWinApp* AfxGetApp() {
    return theApp;
}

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

std::string toolkitVersion() {
    return std::string("Qt ") + qVersion();
}

void PostQuitMessage(int exitCode) {
    ensureToolkit();
    quitPending = true;
    quitCode = exitCode;
    // Queued: the loop ends once the current command has returned.
    QMetaObject::invokeMethod(
        QApplication::instance(),
        [] {
            if (!quitPending || !QApplication::instance())
                return;
            if (QThread::currentThread()->loopLevel() == 0)
                return; // no loop yet: Run takes it
            quitPending = false;
            QApplication::exit(quitCode);
        },
        Qt::QueuedConnection);
}

} // namespace ombrive

#include "platform/ui/ui_app.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/ui/call_queue.h"
#include "platform/ui/looks.h"

namespace tavlok::ui {
namespace {

// Set once, before any worker exists, so that every thread can ask without touching the toolkit.
std::atomic<std::thread::id> uiThread{};

int argumentCount = 1;
char programName[] = "tavlok";
char* arguments[] = {programName, nullptr};

QApplication* application = nullptr;
CallQueue* calls = nullptr;
QTranslator* toolkitTexts = nullptr;

// The toolkit's own texts (the buttons of boxes, the file dialog) in the window's language. Only qtbase: the
// launcher uses no other module's dialogs, and every further catalogue is one more file read at each start. A
// missing catalogue leaves them English; the boxes put their own Chinese button texts in then.
QTranslator* LoadToolkitTexts() {
    auto* translator = new QTranslator;
    if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator)) {
        return translator;
    }
    delete translator;
    return nullptr;
}

}  // namespace

UiApp::UiApp() {
    uiThread.store(std::this_thread::get_id());
    application = new QApplication(argumentCount, arguments);
    // The program ends when its main window has closed and the exit has run, not when the last window goes.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(UiFont(13));
    toolkitTexts = LoadToolkitTexts();
    calls = new CallQueue;
}

UiApp::~UiApp() {
    delete calls;
    calls = nullptr;
    delete toolkitTexts;  // removes itself from the application
    toolkitTexts = nullptr;
    delete application;
    application = nullptr;
    uiThread.store(std::thread::id{});
}

int UiApp::Run() { return QApplication::exec(); }

// Ends the loop only: the toolkit's own quit would first close every window, bypassing the program's closing.
void UiApp::Quit() {
    calls->Post([] { QCoreApplication::exit(0); });
}

void UiApp::ProcessEvents() {
    QApplication::processEvents(QEventLoop::AllEvents);
    // Windows closed meanwhile are deleted now, not only once a message loop runs.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool UiApp::DisplayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

bool UiApp::OnUiThread() { return std::this_thread::get_id() == uiThread.load(); }

}  // namespace tavlok::ui

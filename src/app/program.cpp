#include "app/program.h"

#include <memory>
#include <utility>

#include "launch/launch_game.h"
#include "platform/dialogs.h"
#include "platform/console.h"
#include "platform/http_transport.h"
#include "platform/keyring.h"
#include "platform/memory_status.h"
#include "platform/pending_events.h"
#include "platform/signals.h"
#include "platform/ui/qt_dialogs.h"
#include "platform/ui/qt_keyring.h"
#include "platform/ui/qt_timer_service.h"
#include "window/main_window.h"
#include "window/window_context.h"

namespace tavlok {
namespace {

// What ProgramExit needs of the run in progress. Only the user-interface thread touches it.
struct Run {
    kit::ControlKit* kit = nullptr;
    std::function<void()> onExit;
    bool exited = false;
};
Run* currentRun = nullptr;

}  // namespace

int ProgramStart() { return StartProgram({}); }

int StartProgram(ProgramSetup setup) {
    if (!ui::UiApp::DisplayAvailable()) {
        WriteErrorLine("Tavlok：没有图形显示，窗口打不开（DISPLAY 和 WAYLAND_DISPLAY 都没有设置）。");
        return 1;
    }
    // Before any thread exists (the toolkit makes some), so that every one inherits both.
    IgnoreBrokenPipeSignal();
    http::InitTransport();
    ui::UiApp app;
    return RunProgram(app, std::move(setup));
}

int RunProgram(ui::UiApp& app, ProgramSetup setup) {
    // The saved password goes to the desktop's keyring whenever one answers.
    SetKeyringService(ui::MakeQtKeyring());
    auto timers = std::make_unique<ui::QtTimerService>();
    CreateGlobals(*timers, setup.globals);
    InitGameFolder();
    AttachGameFolder();

    std::unique_ptr<kit::ControlKit> kit = ui::MakeQtKit();
    // Message boxes and the file dialog belong to the window from now on, until the workers are gone.
    std::shared_ptr<DialogService> dialogs;
    std::shared_ptr<DialogService> earlierDialogs;
    if (!setup.keepDialogService) {
        dialogs = ui::MakeQtDialogs(*kit);
        earlierDialogs = SetDialogService(dialogs);
    }
    Run run{kit.get(), std::move(setup.onExit)};
    currentRun = &run;
    InstallPendingEventsPump([&app] { app.ProcessEvents(); });

    WindowContext context = GlobalWindowContext(*kit, *timers);
    kit->Load(kit::Form::Main, [&context, &app](const kit::Event& event) {
        OnMainWindowEvent(context, event);
        // The window goes right after its closing event, and the loop with it.
        if (event.kind == kit::EventKind::Closing && event.ctl == kit::Ctl::窗口) app.Quit();
    });
    // The start-up's one-time work (the manifest read, parsed and turned into rows) leaves its freed pieces
    // scattered through the heap, where the allocator keeps them for a run that may never need them again.
    ReleaseFreeHeapMemory();
    if (setup.onShown) setup.onShown(*kit);
    app.Run();
    // The window's deletion was queued by its closing; it happens now, before anything it might use goes.
    app.ProcessEvents();

    ProgramExit();
    if (dialogs) SetDialogService(std::move(earlierDialogs));
    dialogs.reset();
    InstallPendingEventsPump(nullptr);
    currentRun = nullptr;
    kit.reset();
    timers.reset();
    // Timers stopped on the way are deleted once the loop has run.
    app.ProcessEvents();
    return 0;
}

void ProgramExit() {
    Run* run = currentRun;
    if (!run || run->exited) return;
    run->exited = true;
    // No worker may sit waiting for this thread while it joins them: not in a read of the window, not on a box.
    if (run->kit) run->kit->StopWaitingReads();
    Dialogs()->StopWaitingForAnswers();
    if (g_workerThreads) g_workerThreads->StopAndJoin();
    if (g_gameLauncher) g_gameLauncher->StopOutputReaders();
    DestroyGlobals();
    FreeManifestCache();
    if (run->onExit) run->onExit();
}

}  // namespace tavlok

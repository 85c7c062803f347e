#pragma once

#include <functional>

#include "platform/kit.h"
#include "platform/ui/ui_app.h"
#include "window/globals.h"

namespace tavlok {

// What a run of the window is given besides the toolkit; tests replace parts of it.
struct ProgramSetup {
    GlobalsSetup globals;
    // On the user-interface thread, once the main window is shown; a test acts as the user from here.
    std::function<void(kit::ControlKit&)> onShown;
    // Inside ProgramExit, after the globals went and the manifest cache was freed.
    std::function<void()> onExit;
    // False: the window's own message boxes and file dialog answer for the run. True: the dialog service
    // installed before the run stays (a test answers the boxes).
    bool keepDialogService = false;
};

// The program's entry routine: StartProgram with nothing replaced.
int ProgramStart();

// Checks for a display (without one: one line on standard error, 1), ignores SIGPIPE and readies the network
// before any thread exists, makes the application and runs the window (RunProgram); 0 once it has ended.
int StartProgram(ProgramSetup setup);

// One run over an application made by the caller: makes the globals, finds the game folder, loads the main
// window and runs the loop until that window has been destroyed (an open progress window does not keep it
// running), then ProgramExit. Returns 0.
int RunProgram(ui::UiApp& app, ProgramSetup setup = {});

// Ends a run: the kit's waiting reads and the dialog service's waiting boxes give up, every worker and game
// reader is asked to stop and joined, then
// DestroyGlobals and FreeManifestCache. Runs once per run; further calls, and calls outside a run, do nothing.
void ProgramExit();

}  // namespace tavlok

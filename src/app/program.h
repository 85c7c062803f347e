#pragma once

#include <functional>

#include "platform/kit.h"
#include "platform/ui/ui_app.h"
#include "window/globals.h"

namespace tavlok {

// The program's entry routine: checks for a display, readies the network and the toolkit, runs the window
// until the main window is gone and returns the process exit code (0; 1 without a display).
int ProgramStart();

// What a run of the window is given besides the toolkit; tests replace parts of it.
struct ProgramSetup {
    GlobalsSetup globals;
    // On the user-interface thread, once the main window is shown; a test acts as the user from here.
    std::function<void(kit::ControlKit&)> onShown;
    // Inside ProgramExit, after the globals went and the manifest cache was freed.
    std::function<void()> onExit;
};

// One run over an application made by the caller: makes the globals, finds the game folder, loads the main
// window and runs the loop until that window has been destroyed (an open progress window does not keep it
// running), then ProgramExit. Returns 0.
int RunProgram(ui::UiApp& app, ProgramSetup setup = {});

// Ends a run: the kit's waiting reads stop, every worker and game reader is asked to stop and joined, then
// DestroyGlobals and FreeManifestCache. Runs once per run; further calls, and calls outside a run, do nothing.
void ProgramExit();

}  // namespace tavlok

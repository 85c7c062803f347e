#pragma once

#include "platform/kit.h"
#include "platform/timer_service.h"
#include "window/globals.h"

// What the window's handlers work with: the services of the running window and the program's state. They use
// nothing else, so a test hands them a window of its own and globals made in a temporary folder.
namespace tavlok {

struct WindowContext {
    kit::ControlKit& kit;
    TimerService& timers;
    WorkerThreads& workers;
    // The objects of CreateGlobals; valid until DestroyGlobals.
    ScrollTweenPool& scrollTweens;
    FadeTweenPool& fadeTweens;
    LaunchCore& launchCore;
    DownloadSource& downloadSource;
    LogFile& logFile;
    ChildProcess& childProcess;
    ZipReader& zipReader;
};

// The context over the globals as they stand; call it between CreateGlobals and DestroyGlobals.
inline WindowContext GlobalWindowContext(kit::ControlKit& kit, TimerService& timers) {
    return WindowContext{kit,          timers,           *g_workerThreads, *g_scrollTweens, *g_fadeTweens,
                         *g_launchCore, *g_downloadSource, *g_logFile,       *g_childProcess,  *g_zipReader};
}

}  // namespace tavlok

#pragma once

#include <memory>

#include "platform/kit.h"

// The user-interface side of the program without the toolkit in sight: the application object that owns the
// user-interface thread, and the control kit that draws on it. Both live on the thread that made the UiApp.
namespace tavlok::ui {

class UiApp {
public:
    // Starts the toolkit on the calling thread, which becomes the user-interface thread. One per process.
    UiApp();
    ~UiApp();
    UiApp(const UiApp&) = delete;
    UiApp& operator=(const UiApp&) = delete;

    // Runs the message loop until Quit.
    int Run();
    // Ends the message loop; from any thread.
    void Quit();
    // Runs what is waiting (events, posted calls) and returns; user-interface thread only.
    void ProcessEvents();
    static bool OnUiThread();

    // Whether there is a display to open windows on: $DISPLAY or $WAYLAND_DISPLAY is set, or a platform was
    // named in $QT_QPA_PLATFORM (tests draw offscreen). Asked before a UiApp is made, since without one the
    // toolkit aborts.
    static bool DisplayAvailable();
};

// The kit over the toolkit's widgets. Make it on the user-interface thread after the UiApp.
std::unique_ptr<kit::ControlKit> MakeQtKit();

}  // namespace tavlok::ui

/*
 * Keeps one process-wide caption setter behind a mutex. Installing swaps it in; setting a caption
 * copies it out under the lock and calls the copy without the lock.
 */
#include "platform/window_caption.h"

#include <mutex>

namespace tavlok {
namespace {

std::mutex g_mutex;
WindowCaptionSetter g_setter;

}  // namespace

WindowCaptionSetter InstallWindowCaptionSetter(WindowCaptionSetter setter) {
    std::lock_guard lock(g_mutex);
    std::swap(g_setter, setter);
    return setter;
}

void SetOwnWindowCaption(WindowHandle window, std::string_view gbkText) {
    if (window == 0) return;
    WindowCaptionSetter setter;
    {
        std::lock_guard lock(g_mutex);
        // The copy is called after the lock is released, so a slow setter never holds up
        // installing another.
        setter = g_setter;
    }
    if (setter) setter(window, gbkText);
}

}  // namespace tavlok

#pragma once

#include <functional>
#include <string_view>

#include "platform/dialogs.h"

// Captions of the program's own windows. The window kit installs the setter when it starts (it finds the
// window by its handle and does the change on its own thread); until then, and for handle 0, setting a
// caption does nothing. Windows of other programs are never touched.
namespace tavlok {

using WindowCaptionSetter = std::function<void(WindowHandle window, std::string_view gbkText)>;

// Installs a setter and returns the previous one; an empty setter uninstalls.
WindowCaptionSetter InstallWindowCaptionSetter(WindowCaptionSetter setter);

void SetOwnWindowCaption(WindowHandle window, std::string_view gbkText);

}  // namespace tavlok

#pragma once

#include "platform/kit.h"
#include "window/window_context.h"

// The main window's events. For now it answers the title band's two buttons; the start-up and the pages come
// with their own handlers.
namespace tavlok {

void OnMainWindowEvent(WindowContext& context, const kit::Event& event);

}  // namespace tavlok

#pragma once

#include <memory>

#include "platform/dialogs.h"
#include "platform/kit.h"

// The dialog service over the toolkit: message boxes owned by the main window and the open-file dialog.
namespace tavlok::ui {

// Make it on the user-interface thread after the kit, install it with SetDialogService, and let it go there too,
// once no worker is left (after ProgramExit). Boxes shown without an owner, or with an owner that is not one of
// the kit's windows any more, belong to the main window. On the user-interface thread a box waits for its
// answer in a loop of its own; a worker's box is opened there without blocking the thread, and the worker waits.
std::shared_ptr<DialogService> MakeQtDialogs(kit::ControlKit& kit);

}  // namespace tavlok::ui

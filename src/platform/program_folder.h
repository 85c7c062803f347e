#pragma once

#include <optional>

#include "platform/text.h"

namespace tavlok {

// The folder that holds the running program, as a GBK path without a closing separator (read from
// /proc/self/exe). The empty text when it cannot be read or has no GBK form (that is reported).
Text ProgramFolder();

// The running program's executable file as a GBK path; "" when it cannot be read or has no GBK form (that
// is reported).
Text RunningProgramPath();

// Lets tests run "beside the program" in a temporary folder; nullopt returns to the real folder.
void SetProgramFolderForTesting(std::optional<Text> folder);

}  // namespace tavlok

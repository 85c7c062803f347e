#pragma once

#include "platform/text.h"

namespace tavlok {

// The running program's executable file as a GBK path (read from /proc/self/exe); "" when it cannot be
// read or has no GBK form (that is reported).
Text RunningProgramPath();

}  // namespace tavlok

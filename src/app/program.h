#pragma once

namespace tavlok {

// The program's entry routine; returns the process exit code.
int ProgramStart();

}  // namespace tavlok

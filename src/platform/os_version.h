#pragma once

#include <string>

namespace tavlok {

// The version of the running operating system as Java reports it in "os.version": on Linux the kernel
// release ("6.1.0-18-amd64"). Version files match library rules against it. "" when it cannot be read.
std::string OsVersion();

}  // namespace tavlok

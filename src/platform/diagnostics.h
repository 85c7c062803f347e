#pragma once

#include <functional>
#include <string_view>

namespace tavlok {

// Problems the platform layer meets but cannot return to its caller in full (a file name with no GBK
// form, a conversion that failed at the OS boundary). They go to one sink: standard error until the
// program installs its own (the log file).
using ProblemSink = std::function<void(std::string_view gbkText)>;

void ReportProblem(std::string_view gbkText);

// Installs a sink and returns the previous one; an empty sink restores the standard-error default.
ProblemSink SetProblemSink(ProblemSink sink);

}  // namespace tavlok

#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Facts about the running system that have no file under /proc to read them from. Texts are as the system
// gives them (UTF-8).
namespace tavlok::host {

struct KernelNames {
    std::string sysname, nodename, release, version, machine;
};

std::optional<KernelNames> ReadKernelNames();
std::string CurrentUserName();  // "" when the user has no name
std::string TimeZoneName();     // the abbreviation of standard time, e.g. "CST"
int32_t UtcOffsetMinutes();     // of local time now; east of Greenwich is positive
int64_t UnixTimeNow();          // seconds
std::string LocaleCodeSet();    // of LC_CTYPE, e.g. "UTF-8"
std::string LocaleName();       // of LC_MESSAGES, e.g. "zh_CN.UTF-8"; "C" when none is set

}  // namespace tavlok::host

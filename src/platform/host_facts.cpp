/*
 * Reads system facts through libc: uname, the password entry of the effective user, the local time
 * zone and the locale settings. Failures give nullopt, an empty string, 0 or "C" rather than an
 * error.
 */
#include "platform/host_facts.h"

#include <clocale>
#include <ctime>
#include <langinfo.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace tavlok::host {

std::optional<KernelNames> ReadKernelNames() {
    struct utsname info;
    if (::uname(&info) != 0) return std::nullopt;
    return KernelNames{info.sysname, info.nodename, info.release, info.version, info.machine};
}

std::string CurrentUserName() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may answer -1 when there is no fixed bound, and 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // A user with no password entry gives an empty name.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    return found->pw_name ? found->pw_name : "";
}

std::string TimeZoneName() {
    // The zone name of a January date and of a July date; standard time is the one with the smaller offset.
    std::time_t now = std::time(nullptr);
    struct tm local;
    if (!::localtime_r(&now, &local)) return {};
    struct tm probe = local;
    probe.tm_mon = 0;
    probe.tm_mday = 15;
    // tm_isdst of -1 lets mktime decide whether daylight time applies on January 15.
    probe.tm_isdst = -1;
    std::time_t january = ::mktime(&probe);
    struct tm inJanuary, inJuly;
    if (january == -1 || !::localtime_r(&january, &inJanuary)) return local.tm_zone ? local.tm_zone : "";
    // 181 days after January 15 falls in mid-July, which lies in the other half of the year for
    // either hemisphere.
    std::time_t july = january + 181 * 86400;
    if (!::localtime_r(&july, &inJuly)) return inJanuary.tm_zone ? inJanuary.tm_zone : "";
    // Standard time has the smaller offset. For example, a zone at +3600 seconds in January and
    // +7200 in July takes the January name; south of the equator, July wins.
    const struct tm& standard = inJanuary.tm_gmtoff <= inJuly.tm_gmtoff ? inJanuary : inJuly;
    return standard.tm_zone ? standard.tm_zone : "";
}

int32_t UtcOffsetMinutes() {
    std::time_t now = std::time(nullptr);
    struct tm local;
    if (!::localtime_r(&now, &local)) return 0;
    return static_cast<int32_t>(local.tm_gmtoff / 60);
}

int64_t UnixTimeNow() { return static_cast<int64_t>(std::time(nullptr)); }

std::string LocaleCodeSet() {
    const char* codeset = ::nl_langinfo(CODESET);
    return codeset ? codeset : "";
}

std::string LocaleName() {
    const char* name = std::setlocale(LC_MESSAGES, nullptr);
    return name ? name : "C";
}

}  // namespace tavlok::host

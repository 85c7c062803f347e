/*
 * Gives the kernel release from uname, or "" when uname fails.
 */
#include "platform/os_version.h"

#include <sys/utsname.h>

namespace tavlok {

std::string OsVersion() {
    struct utsname info;
    if (::uname(&info) != 0) return {};
    return info.release;
}

}  // namespace tavlok

#include "platform/machine.h"

#include <mutex>
#include <sys/utsname.h>

namespace tavlok {
namespace {

std::mutex g_mutex;
std::optional<std::string> g_override;

}  // namespace

std::string MachineName() {
    {
        std::lock_guard lock(g_mutex);
        if (g_override) return *g_override;
    }
    struct utsname info;
    if (::uname(&info) != 0) return {};
    return info.machine;
}

void SetMachineNameForTesting(std::optional<std::string> name) {
    std::lock_guard lock(g_mutex);
    g_override = std::move(name);
}

}  // namespace tavlok

/*
 * Gives the machine's hardware name from uname, unless a test has set an override under the mutex,
 * and classifies hardware names as 64-bit by matching them against a fixed list.
 */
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
    // A failed uname gives an empty string, which Is64BitMachine then treats as not 64-bit.
    if (::uname(&info) != 0) return {};
    return info.machine;
}

bool Is64BitMachine(std::string_view machine) {
    static constexpr std::string_view k64Bit[] = {"x86_64",  "amd64",       "aarch64", "aarch64_be", "arm64",
                                                  "ppc64",   "ppc64le",     "s390x",   "riscv64",    "loongarch64",
                                                  "mips64",  "mips64el",    "sparc64", "ia64",       "alpha",
                                                  "parisc64"};
    // Matching is exact and case-sensitive, so "X86_64" or "x86-64" count as not 64-bit.
    for (std::string_view name : k64Bit)
        if (name == machine) return true;
    return false;
}

void SetMachineNameForTesting(std::optional<std::string> name) {
    std::lock_guard lock(g_mutex);
    g_override = std::move(name);
}

}  // namespace tavlok

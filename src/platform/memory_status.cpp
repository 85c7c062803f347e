/*
 * Finds how far the launcher's address space may grow: the soft RLIMIT_AS, but only where it is
 * set and below the user address space. Also reads how much is in use from the VmSize line of the
 * proc status file, and asks glibc to give free heap memory back.
 */
#include "platform/memory_status.h"

#include <malloc.h>
#include <sys/resource.h>
#include <charconv>
#include <string>

#include "platform/files.h"

namespace tavlok {
namespace {

// A user-space address of a 64-bit process has 47 bits on x86_64 (and on the other 64-bit machines'
// usual configurations); a 32-bit process has 4 GiB at most.
constexpr std::uint64_t kUserAddressSpace = sizeof(void*) == 8 ? (std::uint64_t{1} << 47) : (std::uint64_t{1} << 32);

std::uint64_t StatusKilobytes(std::string_view status, std::string_view key) {
    size_t at = 0;
    while (at < status.size()) {
        size_t end = status.find('\n', at);
        std::string_view line = status.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? status.size() : end + 1;
        // The key counts only when a colon follows it directly, so "VmSize" never matches a longer
        // key. For example, "VmSize:\t  123456 kB" yields 123456, because from_chars stops at the
        // space before "kB".
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
        std::string_view value = line.substr(key.size() + 1);
        size_t digits = value.find_first_not_of(" \t");
        // A blank value, a value without leading digits, or a missing key all give 0.
        if (digits == std::string_view::npos) return 0;
        std::uint64_t kilobytes = 0;
        auto result = std::from_chars(value.data() + digits, value.data() + value.size(), kilobytes);
        return result.ec == std::errc() ? kilobytes : 0;
    }
    return 0;
}

}  // namespace

AddressSpaceFigures ReadAddressSpaceFigures(std::string_view procRoot) {
    AddressSpaceFigures figures;
    figures.limitBytes = kUserAddressSpace;
    struct rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kUserAddressSpace)
        figures.limitBytes = limit.rlim_cur;
    if (auto status = fs::ReadWholeFile(std::string(procRoot) + "/self/status"))
        figures.usedBytes = StatusKilobytes(*status, "VmSize") * 1024;
    return figures;
}

// An argument of 0 keeps no spare padding at the top of the heap.
void ReleaseFreeHeapMemory() { ::malloc_trim(0); }

}  // namespace tavlok

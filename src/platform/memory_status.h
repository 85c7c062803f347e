#pragma once

#include <cstdint>
#include <string_view>

// The launcher's own memory: how far its address space may grow, how much of it is in use, and giving
// back what the allocator keeps without using.
namespace tavlok {

struct AddressSpaceFigures {
    std::uint64_t limitBytes = 0;  // the soft RLIMIT_AS, or the user address space when unlimited
    std::uint64_t usedBytes = 0;   // VmSize of <procRoot>/self/status; 0 when unreadable
};

AddressSpaceFigures ReadAddressSpaceFigures(std::string_view procRoot = "/proc");

// Returns free heap pages to the system (the counterpart of trimming a Windows working set: pages the
// program no longer needs stop counting against the machine).
void ReleaseFreeHeapMemory();

}  // namespace tavlok

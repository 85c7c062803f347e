#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavlok {

// The machine's hardware name as uname(2) gives it ("x86_64", "aarch64", "i686", ...).
std::string MachineName();

// Whether a hardware name is that of a 64-bit machine (arm64 and amd64, the spellings of other systems,
// included).
bool Is64BitMachine(std::string_view machine);

// Tests answer for the machine; nullopt returns to the real one.
void SetMachineNameForTesting(std::optional<std::string> name);

}  // namespace tavlok

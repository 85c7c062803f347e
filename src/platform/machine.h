#pragma once

#include <optional>
#include <string>

namespace tavlok {

// The machine's hardware name as uname(2) gives it ("x86_64", "aarch64", "i686", ...).
std::string MachineName();

// Tests answer for the machine; nullopt returns to the real one.
void SetMachineNameForTesting(std::optional<std::string> name);

}  // namespace tavlok

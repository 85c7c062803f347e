#pragma once

#include <cstddef>
#include <span>

namespace tavlok {

// Fills `out` from the kernel's random source: getrandom(2), or /dev/urandom where that call is missing or
// refused (an old kernel, a sandbox's filter). False when neither answered in full; nothing derived from the
// time or the process is ever passed off as random here, so the caller decides what to do without it.
[[nodiscard]] bool SystemRandomBytes(std::span<unsigned char> out);

// Tests: with true, SystemRandomBytes fails as it does on a system without a random source.
void SetSystemRandomUnavailableForTesting(bool unavailable);

}  // namespace tavlok

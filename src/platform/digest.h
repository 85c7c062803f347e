#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tavlok {

using Md5Value = std::array<unsigned char, 16>;

// The MD5 digest of the bytes; nullopt when the crypto library offers no MD5 (a FIPS-only provider).
std::optional<Md5Value> Md5Digest(std::string_view bytes);

}  // namespace tavlok

#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tavlok {

using Md5Value = std::array<unsigned char, 16>;
using Sha1Value = std::array<unsigned char, 20>;

// The MD5 digest of the bytes; nullopt when the crypto library offers no MD5 (a FIPS-only provider).
std::optional<Md5Value> Md5Digest(std::string_view bytes);

// The SHA-1 digest of the bytes, as game files are checked against the hashes their version data names;
// nullopt when the crypto library offers no SHA-1.
std::optional<Sha1Value> Sha1Digest(std::string_view bytes);

}  // namespace tavlok

/*
 * Computes MD5 and SHA-1 digests, each with one OpenSSL EVP_Digest call. The result is nullopt
 * when the algorithm is unavailable or the call fails.
 */
#include "platform/digest.h"

#include <openssl/evp.h>

namespace tavlok {
namespace {

template <typename Value>
std::optional<Value> Digest(std::string_view bytes, const EVP_MD* algorithm) {
    Value value{};
    unsigned int length = 0;
    // A reported length that differs from the array's size also counts as failure.
    if (!algorithm || EVP_Digest(bytes.data(), bytes.size(), value.data(), &length, algorithm, nullptr) != 1 ||
        length != value.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<Md5Value> Md5Digest(std::string_view bytes) { return Digest<Md5Value>(bytes, EVP_md5()); }

std::optional<Sha1Value> Sha1Digest(std::string_view bytes) { return Digest<Sha1Value>(bytes, EVP_sha1()); }

}  // namespace tavlok

#include "platform/digest.h"

#include <openssl/evp.h>

namespace tavlok {

std::optional<Md5Value> Md5Digest(std::string_view bytes) {
    Md5Value value{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), value.data(), &length, EVP_md5(), nullptr) != 1 ||
        length != value.size())
        return std::nullopt;
    return value;
}

}  // namespace tavlok

#pragma once

#include <memory>
#include <string_view>

#include "platform/text.h"

// The desktop's keyring, where a saved password is kept rather than in a file: behind one seam, like the
// dialogs. The window installs the desktop's service, tests install a fake, and until either happens there is
// no keyring at all. Calls are made on the user-interface thread; a service answers within a bound of its own.
namespace tavlok {

enum class KeyringStatus {
    Found,     // the secret is there (Read), or the keyring did as asked (Write, Erase)
    NotFound,  // the keyring answered: it holds no secret of that name
    NoKeyring, // no keyring answered: none runs, it refused, it failed, or it did not answer in time
};

struct KeyringRead {
    KeyringStatus status = KeyringStatus::NoKeyring;
    Text secret;  // GBK; "" unless Found
};

class KeyringService {
public:
    virtual ~KeyringService() = default;
    // Names and secrets are GBK.
    virtual KeyringRead ReadSecret(std::string_view name) = 0;
    // Found when the secret is stored.
    virtual KeyringStatus WriteSecret(std::string_view name, std::string_view secret) = 0;
    // Found or NotFound when no secret of that name is left.
    virtual KeyringStatus EraseSecret(std::string_view name) = 0;
};

// The service in use; never null.
std::shared_ptr<KeyringService> Keyring();

// Installs a service and returns the previous one; null restores "no keyring".
std::shared_ptr<KeyringService> SetKeyringService(std::shared_ptr<KeyringService> service);

}  // namespace tavlok

#pragma once

#include <chrono>
#include <memory>

#include "platform/keyring.h"

// The desktop's keyring (the Secret Service of GNOME and others, KWallet on KDE) through QtKeychain.
namespace tavlok::ui {

// Entries are filed under the service "Tavlok". QtKeychain's plain-file fallback stays off: a password is in
// the keyring or it is not saved there at all.
//
// Each call waits for the keyring's answer, at most `bound`: a keyring that hangs, or waits long for the user
// to unlock it, counts as none for that call. Without a session bus there is no keyring to ask, and the answer
// comes at once. User-interface thread only; elsewhere every call answers NoKeyring.
std::shared_ptr<KeyringService> MakeQtKeyring(std::chrono::milliseconds bound = std::chrono::seconds(10));

}  // namespace tavlok::ui

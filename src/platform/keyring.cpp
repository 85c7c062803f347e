#include "platform/keyring.h"

#include <mutex>

namespace tavlok {
namespace {

// A machine without a keyring: every call answers at once that there is none.
class NoKeyring final : public KeyringService {
public:
    KeyringRead ReadSecret(std::string_view) override { return {}; }
    KeyringStatus WriteSecret(std::string_view, std::string_view) override { return KeyringStatus::NoKeyring; }
    KeyringStatus EraseSecret(std::string_view) override { return KeyringStatus::NoKeyring; }
};

std::mutex g_mutex;
std::shared_ptr<KeyringService> g_service;

std::shared_ptr<KeyringService> NoKeyringService() {
    static const auto none = std::make_shared<NoKeyring>();
    return none;
}

}  // namespace

std::shared_ptr<KeyringService> Keyring() {
    std::lock_guard lock(g_mutex);
    return g_service ? g_service : NoKeyringService();
}

std::shared_ptr<KeyringService> SetKeyringService(std::shared_ptr<KeyringService> service) {
    std::lock_guard lock(g_mutex);
    auto previous = g_service ? g_service : NoKeyringService();
    g_service = std::move(service);
    return previous;
}

}  // namespace tavlok

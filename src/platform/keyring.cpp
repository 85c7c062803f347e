#include "platform/keyring.h"

#include <utility>

#include "platform/service_slot.h"

namespace tavlok {
namespace {

// A machine without a keyring: every call answers at once that there is none.
class NoKeyring final : public KeyringService {
public:
    KeyringRead ReadSecret(std::string_view) override { return {}; }
    KeyringStatus WriteSecret(std::string_view, std::string_view) override { return KeyringStatus::NoKeyring; }
    KeyringStatus EraseSecret(std::string_view) override { return KeyringStatus::NoKeyring; }
};

ServiceSlot<KeyringService>& Slot() {
    static ServiceSlot<KeyringService> slot(std::make_shared<NoKeyring>());
    return slot;
}

}  // namespace

std::shared_ptr<KeyringService> Keyring() { return Slot().Get(); }

std::shared_ptr<KeyringService> SetKeyringService(std::shared_ptr<KeyringService> service) {
    return Slot().Replace(std::move(service));
}

}  // namespace tavlok

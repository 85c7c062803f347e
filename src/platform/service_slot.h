#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace tavlok {

// One replaceable service of the program (message boxes, the keyring): whatever was installed last, else the
// stand-in it was made with. Any thread may ask for it while another installs one.
template <typename Service>
class ServiceSlot {
public:
    explicit ServiceSlot(std::shared_ptr<Service> standIn) : standIn_(std::move(standIn)) {}

    std::shared_ptr<Service> Get() const {
        const std::lock_guard lock(mutex_);
        return installed_ ? installed_ : standIn_;
    }
    // Installs `service` (null: back to the stand-in) and returns the one in use before.
    std::shared_ptr<Service> Replace(std::shared_ptr<Service> service) {
        const std::lock_guard lock(mutex_);
        auto previous = installed_ ? installed_ : standIn_;
        installed_ = std::move(service);
        return previous;
    }

private:
    mutable std::mutex mutex_;
    const std::shared_ptr<Service> standIn_;
    std::shared_ptr<Service> installed_;
};

}  // namespace tavlok

#pragma once

#include <cstddef>
#include <map>
#include <memory>

#include "platform/timer_service.h"

class QTimer;

// The timer service of the running window: one toolkit timer per id, precise to the millisecond, firing from
// the user-interface thread's loop (also inside the nested loop of a modal box).
namespace tavlok::ui {

class QtTimerService final : public TimerService {
public:
    // Make it on the user-interface thread after the UiApp; use it only there.
    QtTimerService();
    // Stops every timer still live.
    ~QtTimerService() override;
    QtTimerService(const QtTimerService&) = delete;
    QtTimerService& operator=(const QtTimerService&) = delete;

    TimerId Start(int intervalMs, std::function<void()> callback) override;
    void Stop(TimerId id) override;

    // How many timers are live (started and not stopped).
    std::size_t LiveCount() const { return timers_.size(); }

private:
    std::map<TimerId, QTimer*> timers_;
    TimerId nextId_ = 1;
};

}  // namespace tavlok::ui

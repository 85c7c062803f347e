/*
 * Keeps timers in a map ordered by id and fires them only when Tick is called, with ids counted up
 * from 1 so that the first is never kNoTimer.
 */
#include "platform/timer_service.h"

#include <utility>
#include <vector>

namespace tavlok {

TimerId ManualTimerService::Start(int intervalMs, std::function<void()> callback) {
    // Stores nothing for a non-positive interval or an empty callback.
    if (intervalMs <= 0 || !callback) return kNoTimer;
    TimerId id = nextId_++;
    timers_.emplace(id, Timer{intervalMs, std::make_shared<std::function<void()>>(std::move(callback))});
    return id;
}

void ManualTimerService::Stop(TimerId id) { timers_.erase(id); }

void ManualTimerService::Tick(int rounds) {
    std::vector<TimerId> due;
    for (int round = 0; round < rounds; ++round) {
        due.clear();
        // Takes the ids live at the start of the round, so a timer started during it first fires
        // next round.
        for (const auto& [id, timer] : timers_) due.push_back(id);
        for (TimerId id : due) {
            auto found = timers_.find(id);
            // A timer stopped earlier in this round is no longer found and is skipped.
            if (found == timers_.end()) continue;
            // A copy of the handle: the callback may stop its own timer, or start and stop others.
            std::shared_ptr<std::function<void()>> callback = found->second.callback;
            (*callback)();
        }
    }
}

std::optional<int> ManualTimerService::IntervalOf(TimerId id) const {
    auto found = timers_.find(id);
    if (found == timers_.end()) return std::nullopt;
    return found->second.intervalMs;
}

}  // namespace tavlok

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// Repeating timers of the user-interface thread. Animations run on them; the window installs the real service
// (one toolkit timer per id), tests install ManualTimerService and move time on by hand.
namespace tavlok {

using TimerId = std::uint64_t;  // 0 = no timer
inline constexpr TimerId kNoTimer = 0;

// Every call is made on the user-interface thread, and the callbacks run there; nothing here is locked.
class TimerService {
public:
    virtual ~TimerService() = default;

    // Starts a timer that calls `callback` every intervalMs until it is stopped. Returns its id, never reused
    // while the service lives, or kNoTimer when intervalMs is not positive, the callback is empty or no timer
    // can be made. The callback runs only from the thread's event loop, never from inside Start.
    virtual TimerId Start(int intervalMs, std::function<void()> callback) = 0;

    // Stops a timer: it fires no more, and its callback is released once it is not running. Stopping kNoTimer,
    // an unknown id or an id already stopped does nothing. Allowed from inside the timer's own callback
    // (an animation stops itself on its last tick), which then runs to its end undisturbed.
    virtual void Stop(TimerId id) = 0;
};

// A timer service that fires only when told to. Intervals are recorded but do not pace anything: each round
// of Tick is one tick of every live timer.
class ManualTimerService final : public TimerService {
public:
    ManualTimerService() = default;
    ManualTimerService(const ManualTimerService&) = delete;
    ManualTimerService& operator=(const ManualTimerService&) = delete;

    TimerId Start(int intervalMs, std::function<void()> callback) override;
    void Stop(TimerId id) override;

    // Runs `rounds` rounds. Each round fires, in the order they were started, the timers that were live when
    // the round began; a timer stopped during the round before its turn is skipped, and one started during
    // the round first fires in the next.
    void Tick(int rounds = 1);

    // How many timers are live.
    std::size_t LiveCount() const { return timers_.size(); }
    // The interval a live timer was started with; nullopt for an id that is not live.
    std::optional<int> IntervalOf(TimerId id) const;

private:
    struct Timer {
        int intervalMs;
        // Shared so that a timer stopped from inside its own callback keeps that callback alive until it returns.
        std::shared_ptr<std::function<void()>> callback;
    };
    std::map<TimerId, Timer> timers_;  // ordered by id, which is the order of starting
    TimerId nextId_ = 1;
};

}  // namespace tavlok

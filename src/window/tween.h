#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/timer_service.h"
#include "window/ease.h"

// Animations of a number: from a start value to an end value along an easing curve, one step per timer tick,
// each intermediate value handed to the caller (who writes it into a control). The window scrolls its pages
// with Tween and fades its page mask with RangeTween.
namespace tavlok {

// Called on every tick with the value and how far the run is, in percent.
using TweenValueCallback = std::function<void(double value, double percent)>;
// Called once after the last value of a run; may start this or another tween.
using TweenFinishCallback = std::function<void()>;

inline constexpr int kTweenInterval = 10;   // ms between ticks when the caller names none
inline constexpr int kTweenDuration = 400;  // ms of a run when the caller names none

// What Tween and RangeTween share: the timer, the stepping and the callbacks.
//
// A run advances by 10 / duration per tick whatever the interval, so it always takes duration / 10 ticks; a
// slow timer stretches it rather than skipping frames. A duration of 0 or below ends the run on its first tick.
// All calls belong to the thread of the timer service (the user-interface thread). A callback may start, stop
// or retarget its own tween (while it runs, GetValueCallback gives an empty routine), but must not destroy it.
class TweenEngine {
public:
    // A copy would hold the same timer id as its source: both would stop it, and the source's timer would step
    // the source only. Moving is ruled out for the same reason: the timer's callback holds this object's address.
    TweenEngine(const TweenEngine&) = delete;
    TweenEngine& operator=(const TweenEngine&) = delete;

    // Changes the tick interval: the running timer (if any) stops and, unless ms is 0, a new one starts.
    // The same value again does nothing. When no timer can be started the tween ends up stopped (interval 0).
    void SetInterval(int ms);
    // The interval of the running timer; 0 while the tween is stopped.
    int GetInterval() const { return interval_; }
    TimerId GetTimerId() const { return timerId_; }
    const TweenValueCallback& GetValueCallback() const { return onValue_; }
    // The value last handed out (the end value once a run has ended).
    double GetCurrentValue() const { return currentValue_; }

    // The curve itself, with the arguments in this order; the tween's own fields play no part.
    static double Ease(EaseKind kind, double progress, std::int32_t start, std::int32_t end);

protected:
    // rewindAtEnd: whether the progress goes back to 0 when a run ends (the last percent is then 0).
    TweenEngine(TimerService& timers, bool rewindAtEnd);
    // Stops the timer when one runs. Not virtual: tweens are owned by their concrete type.
    ~TweenEngine();

    // Starts a run: refused (0) when the interval is given as 0 or below, when checkRunning is set and the tween
    // runs, or when no timer can be started; otherwise 1.
    int Begin(bool checkRunning, std::int32_t startValue, std::int32_t endValue, EaseKind easeKind,
              TweenValueCallback onValue, TweenFinishCallback onFinish, std::optional<int> interval, int duration);

    std::int32_t startValue_ = 0;
    std::int32_t endValue_ = 0;
    double progress_ = 0;

private:
    void Tick();
    void Report(bool last);

    TimerService& timers_;
    const bool rewindAtEnd_;
    TimerId timerId_ = kNoTimer;
    int interval_ = 0;
    EaseKind easeKind_ = EaseQuadIn;
    int duration_ = 0;
    TweenValueCallback onValue_;
    TweenFinishCallback onFinish_;
    double currentValue_ = 0;
    std::uint64_t runs_ = 0;  // counts the starts, so that a callback that starts a new run is noticed
};

// A tween whose end points are set after it starts, so that a running one can be sent somewhere else.
// Retargeting, the window's way: ResetProgress, Start, SetStartValue(where it is now), SetEndValue(the new
// target). On a stopped tween that starts a run; on a running one Start is refused and the run begins its curve
// afresh from the given start to the new end, with its timer, duration and callbacks. A finished run leaves the
// progress at 0, so the last percent it reports is 0.
class Tween final : public TweenEngine {
public:
    explicit Tween(TimerService& timers) : TweenEngine(timers, true) {}

    // Starts a run from 0 to 0 (set the end points next). Returns 1, or 0 when refused: while it runs, for an
    // interval given as 0 or below, or when no timer can be had. A refused Start changes nothing.
    int Start(EaseKind easeKind = EaseQuadIn, TweenValueCallback onValue = {}, TweenFinishCallback onFinish = {},
              std::optional<int> interval = std::nullopt, int duration = kTweenDuration) {
        return Begin(true, 0, 0, easeKind, std::move(onValue), std::move(onFinish), interval, duration);
    }
    // Start without the test for a running tween: a running one begins a new run on its timer.
    int Restart(EaseKind easeKind = EaseQuadIn, TweenValueCallback onValue = {}, TweenFinishCallback onFinish = {},
                std::optional<int> interval = std::nullopt, int duration = kTweenDuration) {
        return Begin(false, 0, 0, easeKind, std::move(onValue), std::move(onFinish), interval, duration);
    }

    void SetStartValue(std::int32_t value) { startValue_ = value; }
    void SetEndValue(std::int32_t value) { endValue_ = value; }
    void ResetProgress() { progress_ = 0; }
};

// A tween given both end points when it starts. A finished run keeps its progress, so the last percent it
// reports is 100 (more when the duration is not a multiple of 10 ms: the last step overshoots).
class RangeTween final : public TweenEngine {
public:
    explicit RangeTween(TimerService& timers) : TweenEngine(timers, false) {}

    // Returns 1, or 0 when refused (as Tween::Start).
    int Start(std::int32_t startValue, std::int32_t endValue, EaseKind easeKind = EaseQuadIn,
              TweenValueCallback onValue = {}, TweenFinishCallback onFinish = {},
              std::optional<int> interval = std::nullopt, int duration = kTweenDuration) {
        return Begin(true, startValue, endValue, easeKind, std::move(onValue), std::move(onFinish), interval, duration);
    }
};

// A fixed set of tweens on one timer service, made together at start-up so that animating never allocates, and
// addressed by index. The program holds two, created with its other global objects and destroyed before the
// timer service goes (destroying a pool stops every timer its tweens run):
//     g_scrollTweens = std::make_unique<ScrollTweenPool>(uiTimers, kScrollTweenCount);
//     g_fadeTweens = std::make_unique<FadeTweenPool>(uiTimers, kFadeTweenCount);
//     (*g_scrollTweens)[1].Start(EaseCubicOut, ...);
template <class T>
class TweenPool {
public:
    TweenPool(TimerService& timers, std::size_t count) {
        tweens_.reserve(count);
        for (std::size_t i = 0; i < count; ++i) tweens_.push_back(std::make_unique<T>(timers));
    }
    TweenPool(const TweenPool&) = delete;
    TweenPool& operator=(const TweenPool&) = delete;

    // index must be below Count(): the window addresses its tweens by fixed indexes.
    T& operator[](std::size_t index) {
        assert(index < tweens_.size());
        return *tweens_[index];
    }
    std::size_t Count() const { return tweens_.size(); }

private:
    std::vector<std::unique_ptr<T>> tweens_;
};

using ScrollTweenPool = TweenPool<Tween>;
using FadeTweenPool = TweenPool<RangeTween>;

// The window scrolls with scroll tweens 0 (download page), 1 (settings page) and 2 (settings marker), and fades
// its page mask in with fade tween 1 and out with fade tween 2; fade tween 0 is left unused.
inline constexpr std::size_t kScrollTweenCount = 3;
inline constexpr std::size_t kFadeTweenCount = 3;

}  // namespace tavlok

#include "window/tween.h"

#include <algorithm>
#include <utility>

namespace tavlok {
namespace {

// A run ends once its progress is this close to 1: steps of 10 / duration add up to a hair below 1 as often as
// to 1 itself.
constexpr double kEndTolerance = 1e-7;

}  // namespace

TweenEngine::TweenEngine(TimerService& timers, bool rewindAtEnd) : timers_(timers), rewindAtEnd_(rewindAtEnd) {}

TweenEngine::~TweenEngine() {
    if (timerId_ != kNoTimer) timers_.Stop(timerId_);
}

double TweenEngine::Ease(EaseKind kind, double progress, std::int32_t start, std::int32_t end) {
    return tavlok::Ease(progress, start, end, kind);
}

void TweenEngine::SetInterval(int ms) {
    if (ms == interval_) return;
    if (timerId_ != kNoTimer) {
        timers_.Stop(timerId_);
        timerId_ = kNoTimer;
    }
    if (ms != 0) timerId_ = timers_.Start(ms, [this] { Tick(); });
    // A timer the service could not make (a bad interval among them) leaves the tween stopped, never "running"
    // without a timer, which would refuse every later Start.
    interval_ = timerId_ != kNoTimer ? ms : 0;
}

int TweenEngine::Begin(bool checkRunning, std::int32_t startValue, std::int32_t endValue, EaseKind easeKind,
                       TweenValueCallback onValue, TweenFinishCallback onFinish, std::optional<int> interval,
                       int duration) {
    if (interval && *interval <= 0) return 0;
    if (checkRunning && GetInterval() != 0) return 0;
    ++runs_;
    progress_ = 0;
    currentValue_ = 0;
    startValue_ = startValue;
    endValue_ = endValue;
    onValue_ = std::move(onValue);
    onFinish_ = std::move(onFinish);
    easeKind_ = easeKind;
    duration_ = duration;
    SetInterval(interval.value_or(kTweenInterval));
    return GetInterval() != 0 ? 1 : 0;
}

void TweenEngine::Tick() {
    progress_ += duration_ > 0 ? 10.0 / duration_ : 1.0;
    if (progress_ >= 1 - kEndTolerance) {
        SetInterval(0);
        // The steps may add up to a hair below 1; a range tween's last percent is never below 100.
        progress_ = rewindAtEnd_ ? 0 : std::max(progress_, 1.0);
        // Exactly the end value, not the curve's nearest approach to it.
        currentValue_ = endValue_;
        Report(true);
    } else {
        currentValue_ = tavlok::Ease(progress_, startValue_, endValue_, easeKind_);
        Report(false);
    }
}

// The callbacks are moved out while they run: one may start a new run of this tween, which replaces them, and a
// std::function must not be replaced while it executes. They go back unless a new run took their place.
void TweenEngine::Report(bool last) {
    std::uint64_t run = runs_;
    TweenValueCallback onValue = std::move(onValue_);
    TweenFinishCallback onFinish;
    if (last) onFinish = std::move(onFinish_);
    if (onValue) onValue(currentValue_, progress_ * 100);
    // Called also when onValue has started a new run: this is the finished run's own end.
    if (onFinish) onFinish();
    if (runs_ != run) return;
    onValue_ = std::move(onValue);
    if (last) onFinish_ = std::move(onFinish);
}

}  // namespace tavlok

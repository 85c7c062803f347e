/*
 * Drives Tween, RangeTween and the fade and scroll pools on a ManualTimerService whose ticks are
 * stepped by hand, so each Tick call makes every live timer fire once and hand one value to its
 * tween's callback. The fixture's callbacks log each value with its percent and, at each finish,
 * how many values came before it. A run counts duration / 10 ticks, forty for the glide, and its
 * last tick hands out the exact end value, then stops and releases its timer. The tests cover a
 * refused second start, retargeting and restarting on the live timer, finish callbacks that start
 * tweens, and teardown.
 */
#include "window/tween.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavlok {
namespace {

struct Call {
    double value;
    double percent;
};

// Records what a tween hands out, and when it finishes, on the hand-ticked timers.
class TweenTest : public ::testing::Test {
protected:
    // The lambda captures the fixture, which outlives every tween made inside a test body, so the
    // pointer stays good for each tick.
    TweenValueCallback Record() {
        return [this](double value, double percent) { calls.push_back({value, percent}); };
    }
    // Storing calls.size() at the moment of finishing shows whether the last value was handed out
    // before the finish ran.
    TweenFinishCallback CountFinish() {
        return [this] { finishedAfter.push_back(calls.size()); };
    }

    ManualTimerService timers;
    std::vector<Call> calls;
    std::vector<size_t> finishedAfter;  // how many values had been handed out at each finish
};

// Starts or retargets a scroll tween the way the window does.
int GlideTo(Tween& tween, std::int32_t from, std::int32_t to, TweenValueCallback onValue) {
    // The progress is reset before Start so a running tween, which refuses the start and keeps its
    // callback, still begins a fresh run; the end points are set after Start so they take effect
    // in both cases.
    tween.ResetProgress();
    int started = tween.Start(EaseCubicOut, std::move(onValue));
    tween.SetStartValue(from);
    tween.SetEndValue(to);
    return started;
}

TEST_F(TweenTest, ATweenTakesOneTickPerTenMillisecondsAndEndsExactlyOnItsEnd) {
    Tween tween(timers);
    ASSERT_EQ(GlideTo(tween, 0, 400, Record()), 1);
    EXPECT_EQ(tween.GetInterval(), 10);
    EXPECT_EQ(timers.IntervalOf(tween.GetTimerId()), 10);

    // Twenty of forty ticks is t = 0.5, and the cubic-out curve gives 1 - 0.5^3 = 0.875 there, so
    // 400 * 0.875 = 350 at 50 percent.
    timers.Tick(20);
    ASSERT_EQ(calls.size(), 20u);
    EXPECT_NEAR(calls[19].value, 350, 1e-9);  // 400 * 0.875, half way along the cubic curve
    EXPECT_NEAR(calls[19].percent, 50, 1e-9);
    timers.Tick(19);
    ASSERT_EQ(calls.size(), 39u);
    EXPECT_LT(calls.back().value, 400);
    EXPECT_NE(tween.GetInterval(), 0);

    timers.Tick();
    ASSERT_EQ(calls.size(), 40u);
    EXPECT_EQ(calls.back().value, 400);
    EXPECT_EQ(calls.back().percent, 0);  // the progress goes back to 0 before the last value
    EXPECT_EQ(tween.GetCurrentValue(), 400);
    EXPECT_EQ(tween.GetInterval(), 0);
    EXPECT_EQ(tween.GetTimerId(), kNoTimer);
    EXPECT_EQ(timers.LiveCount(), 0u);
    // Once the timer is released, further ticks reach no callback.
    timers.Tick(5);
    EXPECT_EQ(calls.size(), 40u);
}

TEST_F(TweenTest, ARangeTweenEndsAtFullPercentAndThenFinishes) {
    RangeTween fade(timers);
    // A duration of 150 gives 15 ticks, so the fourteenth leaves the fade one tick short of its
    // end.
    ASSERT_EQ(fade.Start(255, 0, EaseCubicOut, Record(), CountFinish(), std::nullopt, 150), 1);
    timers.Tick(14);
    EXPECT_EQ(calls.size(), 14u);
    EXPECT_TRUE(finishedAfter.empty());
    timers.Tick();
    ASSERT_EQ(calls.size(), 15u);
    EXPECT_EQ(calls.back().value, 0);
    // Unlike the plain tween, the range tween reports its last percent as 100, up to rounding.
    EXPECT_GE(calls.back().percent, 100);
    EXPECT_LT(calls.back().percent, 100 + 1e-6);
    EXPECT_EQ(finishedAfter, std::vector<size_t>{15});
    timers.Tick(3);
    EXPECT_EQ(calls.size(), 15u);
    EXPECT_EQ(finishedAfter.size(), 1u);
}

TEST_F(TweenTest, StartWhileRunningIsRefusedAndChangesNothing) {
    RangeTween fade(timers);
    // Interval 10 and duration 100 give a run of ten ticks.
    ASSERT_EQ(fade.Start(0, 100, EaseQuadIn, Record(), CountFinish(), 10, 100), 1);
    timers.Tick(4);
    TimerId id = fade.GetTimerId();

    std::vector<Call> other;
    EXPECT_EQ(fade.Start(
                  500, 900, EaseCubicOut,
                  [&](double v, double p) {
                      other.push_back({v, p});
                  },
                  {}, 30, 400),
              0);
    EXPECT_EQ(fade.GetTimerId(), id);
    EXPECT_EQ(timers.IntervalOf(id), 10);
    timers.Tick();
    EXPECT_TRUE(other.empty());
    // The fifth of ten ticks is t = 0.5, and the quadratic-in curve gives 0.25 there, so the first
    // start's 0 to 100 yields 25.
    EXPECT_NEAR(calls.back().value, 25, 1e-9);  // 100 * 0.5^2: same curve, same end points, same duration
    timers.Tick(5);
    EXPECT_EQ(calls.back().value, 100);
    // The finish comes after ten values: the first start's run, untouched by the refused call.
    EXPECT_EQ(finishedAfter, std::vector<size_t>{10});
}

TEST_F(TweenTest, TheIntervalGivenAsZeroOrBelowStartsNothing) {
    Tween tween(timers);
    // An interval of zero or below is refused before any timer is made.
    EXPECT_EQ(tween.Start(EaseQuadIn, Record(), {}, 0), 0);
    EXPECT_EQ(tween.Start(EaseQuadIn, Record(), {}, -5), 0);
    EXPECT_EQ(tween.GetInterval(), 0);
    EXPECT_EQ(timers.LiveCount(), 0u);

    // An interval of its own paces the timer, but the run still counts duration / 10 ticks.
    RangeTween fade(timers);
    // Each manual tick fires the timer once whatever its interval, so duration 100 still gives
    // exactly ten values.
    ASSERT_EQ(fade.Start(0, 10, EaseQuadIn, Record(), {}, 25, 100), 1);
    EXPECT_EQ(timers.IntervalOf(fade.GetTimerId()), 25);
    timers.Tick(10);
    EXPECT_EQ(calls.size(), 10u);
    EXPECT_EQ(fade.GetInterval(), 0);
}

TEST_F(TweenTest, RetargetingARunningTweenGlidesOnFromWhereItIs) {
    Tween tween(timers);
    ASSERT_EQ(GlideTo(tween, 0, 400, Record()), 1);
    // Twenty ticks in, the tween stands at 350, the start of the retarget below.
    timers.Tick(20);
    TimerId id = tween.GetTimerId();

    std::vector<Call> other;
    EXPECT_EQ(GlideTo(tween, 350, 100, [&](double v, double p) { other.push_back({v, p}); }), 0);
    EXPECT_EQ(tween.GetTimerId(), id);
    timers.Tick();
    EXPECT_TRUE(other.empty());  // the running tween keeps its callback
    // After the reset, the first tick is 1/40 = 0.025 of the new run from 350 to 100.
    EXPECT_NEAR(calls.back().value, Ease(0.025, 350, 100, EaseCubicOut), 1e-9);
    timers.Tick(38);
    EXPECT_NE(tween.GetInterval(), 0);
    timers.Tick();
    // Twenty values before the retarget and forty after make sixty.
    EXPECT_EQ(calls.size(), 60u);  // a whole fresh run of 40 ticks after the retarget
    EXPECT_EQ(calls.back().value, 100);

    // A stopped tween is started by the same calls.
    EXPECT_EQ(GlideTo(tween, 100, 300, Record()), 1);
    timers.Tick(40);
    EXPECT_EQ(calls.back().value, 300);
    // Index 60 is the first value of the new run, again 0.025 of its way.
    EXPECT_NEAR(calls[60].value, Ease(0.025, 100, 300, EaseCubicOut), 1e-9);
}

TEST_F(TweenTest, RestartBeginsANewRunOnTheRunningTimer) {
    Tween tween(timers);
    ASSERT_EQ(GlideTo(tween, 0, 400, Record()), 1);
    timers.Tick(30);
    TimerId id = tween.GetTimerId();
    // The restart keeps the live timer and begins a ten-tick run after the glide's thirty ticks,
    // so the finish comes after forty values; the end value set next applies to this run.
    ASSERT_EQ(tween.Restart(EaseQuadIn, Record(), CountFinish(), std::nullopt, 100), 1);
    tween.SetEndValue(50);
    EXPECT_EQ(tween.GetTimerId(), id);
    timers.Tick(10);
    EXPECT_EQ(calls.back().value, 50);
    EXPECT_EQ(finishedAfter, std::vector<size_t>{40});
}

TEST_F(TweenTest, ADurationOfZeroOrBelowEndsOnTheFirstTick) {
    for (int duration : {0, -400}) {
        SCOPED_TRACE(duration);
        calls.clear();
        RangeTween fade(timers);
        // With no positive duration, the first tick hands out the end value at 100 percent and
        // stops.
        ASSERT_EQ(fade.Start(10, 90, EaseCubicOut, Record(), {}, std::nullopt, duration), 1);
        timers.Tick();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].value, 90);
        EXPECT_EQ(calls[0].percent, 100);
        EXPECT_EQ(fade.GetInterval(), 0);
    }
}

TEST_F(TweenTest, AFinishMayStartTheNextFadeOrTheSameOneAgain) {
    // The page mask: fading in, whose end starts the fade out; the new timer first ticks in the next round.
    FadeTweenPool fades(timers, kFadeTweenCount);
    std::vector<std::string> log;
    auto logValue = [&](double value, double) { log.push_back(std::to_string(static_cast<int>(value))); };
    auto fadeOut = [&] {
        int started = fades[2].Start(
            255, 0, EaseCubicOut, logValue, [&] { log.push_back("shown"); }, std::nullopt, 150);
        log.push_back(started == 1 ? "out" : "refused");
    };
    ASSERT_EQ(fades[1].Start(0, 255, EaseCubicOut, logValue, fadeOut, std::nullopt, 150), 1);
    timers.Tick(15);
    ASSERT_EQ(log.size(), 16u);
    EXPECT_EQ(log[14], "255");
    EXPECT_EQ(log[15], "out");
    timers.Tick(15);
    // Fifteen more values and "shown" bring the log to 32 entries.
    ASSERT_EQ(log.size(), 32u);
    EXPECT_EQ(log[30], "0");
    EXPECT_EQ(log[31], "shown");

    // A finish that starts its own tween again: the callbacks it replaces are still running at that moment.
    RangeTween pulse(timers);
    int rounds = 0;
    std::string tag(64, 'p');  // read after the restart, so a callback freed while it runs would show
    std::vector<std::string> tags;
    // The lambda refers to itself through the captured reference, and each Start copies it, so the
    // replaced copy is still running when the restart returns.
    std::function<void()> again = [&, tag] {
        // Duration 20 gives two ticks a run; the third finish stops restarting, so three runs hand
        // out six values.
        if (++rounds < 3) pulse.Start(0, 10, EaseQuadIn, Record(), again, std::nullopt, 20);
        tags.push_back(tag);
    };
    calls.clear();
    ASSERT_EQ(pulse.Start(0, 10, EaseQuadIn, Record(), again, std::nullopt, 20), 1);
    timers.Tick(10);
    EXPECT_EQ(rounds, 3);
    EXPECT_EQ(tags, std::vector<std::string>(3, tag));
    EXPECT_EQ(calls.size(), 6u);
    EXPECT_EQ(pulse.GetInterval(), 0);
}

TEST_F(TweenTest, NoTimerFiresOnceItsTweenOrPoolIsGone) {
    {
        Tween tween(timers);
        ASSERT_EQ(GlideTo(tween, 0, 100, Record()), 1);
        timers.Tick(3);
    }
    // Destroying a running tween releases its timer.
    EXPECT_EQ(timers.LiveCount(), 0u);
    {
        ScrollTweenPool scrolls(timers, kScrollTweenCount);
        FadeTweenPool fades(timers, kFadeTweenCount);
        ASSERT_EQ(scrolls.Count(), kScrollTweenCount);
        for (size_t i = 0; i < scrolls.Count(); ++i) ASSERT_EQ(GlideTo(scrolls[i], 0, 100, Record()), 1);
        ASSERT_EQ(fades[1].Start(0, 255, EaseCubicOut, Record(), CountFinish(), std::nullopt, 150), 1);
        timers.Tick();
        // After one tick, every started tween still holds a live timer.
        EXPECT_EQ(timers.LiveCount(), 4u);
    }
    EXPECT_EQ(timers.LiveCount(), 0u);
    size_t before = calls.size();
    timers.Tick(50);
    // No value or finish callback runs after the pools are destroyed.
    EXPECT_EQ(calls.size(), before);
    EXPECT_TRUE(finishedAfter.empty());
}

// A timer service that cannot make timers.
class NoTimers final : public TimerService {
public:
    // Start reports kNoTimer, so every tween on this service fails to start.
    TimerId Start(int, std::function<void()>) override { return kNoTimer; }
    void Stop(TimerId) override {}
};

TEST_F(TweenTest, WithoutATimerTheTweenStaysStoppedAndCanStartLater) {
    NoTimers none;
    Tween tween(none);
    EXPECT_EQ(GlideTo(tween, 0, 100, Record()), 0);
    EXPECT_EQ(tween.GetInterval(), 0);
    EXPECT_EQ(tween.GetTimerId(), kNoTimer);
    // Without a timer there is nothing to re-pace, so the interval stays 0.
    tween.SetInterval(10);
    EXPECT_EQ(tween.GetInterval(), 0);
}

}  // namespace
}  // namespace tavlok

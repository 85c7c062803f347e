#include "platform/timer_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavlok {
namespace {

TEST(ManualTimerService, StartsOnlyRealTimersEachWithItsOwnId) {
    ManualTimerService timers;
    EXPECT_EQ(timers.Start(0, [] {}), kNoTimer);
    EXPECT_EQ(timers.Start(-10, [] {}), kNoTimer);
    EXPECT_EQ(timers.Start(10, {}), kNoTimer);
    TimerId a = timers.Start(10, [] {});
    TimerId b = timers.Start(25, [] {});
    EXPECT_NE(a, kNoTimer);
    EXPECT_NE(b, kNoTimer);
    EXPECT_NE(a, b);
    EXPECT_EQ(timers.IntervalOf(b), 25);
    EXPECT_EQ(timers.LiveCount(), 2u);

    timers.Stop(a);
    timers.Stop(a);
    timers.Stop(kNoTimer);
    timers.Stop(b + 100);
    EXPECT_EQ(timers.IntervalOf(a), std::nullopt);
    EXPECT_EQ(timers.LiveCount(), 1u);
    // An id is never handed out again, so a stale one cannot stop a newer timer.
    EXPECT_NE(timers.Start(10, [] {}), a);
}

TEST(ManualTimerService, EachRoundFiresTheTimersLiveWhenItBegan) {
    ManualTimerService timers;
    std::vector<std::string> fired;
    TimerId late = kNoTimer;
    TimerId second = kNoTimer;
    timers.Start(10, [&] {
        fired.push_back("first");
        // Started in the round: its first tick belongs to the next one. Stopped before its turn: skipped.
        if (late == kNoTimer) late = timers.Start(10, [&] { fired.push_back("late"); });
        timers.Stop(second);
    });
    second = timers.Start(10, [&] { fired.push_back("second"); });
    timers.Tick();
    EXPECT_EQ(fired, (std::vector<std::string>{"first"}));
    timers.Tick(2);
    EXPECT_EQ(fired, (std::vector<std::string>{"first", "first", "late", "first", "late"}));
}

TEST(ManualTimerService, ATimerMayStopItselfInsideItsOwnTick) {
    ManualTimerService timers;
    TimerId id = kNoTimer;
    std::vector<std::string> seen;
    // The callback's captured text must outlive the Stop that releases it, or the read below touches freed memory.
    std::string name(64, 'x');
    id = timers.Start(10, [&timers, &id, &seen, name] {
        timers.Stop(id);
        timers.Stop(id);
        seen.push_back(name);
    });
    timers.Tick(3);
    EXPECT_EQ(seen, std::vector<std::string>{name});
    EXPECT_EQ(timers.LiveCount(), 0u);
}

}  // namespace
}  // namespace tavlok

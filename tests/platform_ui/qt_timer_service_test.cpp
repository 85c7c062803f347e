/*
 * Tests QtTimerService against the kit's loop. Timers fire only while Pump runs that loop, so each
 * test drives it itself: RunLoopFor pumps for a fixed span, and RunLoopUntil pumps until a
 * condition holds or twenty seconds pass. The tests check that bad starts are refused and that
 * stops count once, that a callback can stop its own timer and start another, and that stopping or
 * destroying the service ends further firing.
 */
#include "platform/ui/qt_timer_service.h"

#include <chrono>
#include <thread>
#include <vector>

#include "kit_fixture.h"

namespace tavlok::kit_test {
namespace {

using namespace std::chrono_literals;

// Runs the loop for a while, so that timers get their turns.
void RunLoopFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        Pump();
        std::this_thread::sleep_for(1ms);
    }
    // One last pump runs whatever came due during the final sleep.
    Pump();
}

// Loops until `done` (bounded, so a timer that never fires fails instead of hanging).
template <typename Done>
bool RunLoopUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Pump();
        std::this_thread::sleep_for(1ms);
    }
    // Unlike RunLoopFor, this ends without a closing pump, so callers that need one pump
    // afterwards.
    return true;
}

TEST(QtTimerService, RefusesWhatCannotBeATimerAndStopsIdsOnce) {
    ui::QtTimerService timers;
    EXPECT_EQ(timers.Start(0, [] {}), kNoTimer);
    EXPECT_EQ(timers.Start(-5, [] {}), kNoTimer);
    // An empty callback is refused, just as a non-positive interval is.
    EXPECT_EQ(timers.Start(10, {}), kNoTimer);
    const TimerId a = timers.Start(10, [] {});
    const TimerId b = timers.Start(10, [] {});
    EXPECT_NE(a, kNoTimer);
    EXPECT_NE(a, b);
    EXPECT_EQ(timers.LiveCount(), 2u);
    timers.Stop(a);
    timers.Stop(a);
    timers.Stop(kNoTimer);
    // This id was never handed out, so like the repeated and kNoTimer stops it changes nothing,
    // and only b is left live.
    timers.Stop(b + 100);
    EXPECT_EQ(timers.LiveCount(), 1u);
    EXPECT_NE(timers.Start(10, [] {}), a) << "an id is never handed out again";
    Pump();
}

TEST(QtTimerService, FiresFromTheLoopUntilItStopsItselfInsideItsOwnTick) {
    ui::QtTimerService timers;
    int ticks = 0;
    TimerId id = kNoTimer;
    id = timers.Start(5, [&] {
        // The callback goes on running after its own stop: its timer is deleted only later.
        timers.Stop(id);
        ++ticks;
        // Traced: the first tick stops its timer, sets ticks to 1 and starts a second timer; that
        // one sets ticks to 2 and stops itself, so ticks should settle at 2.
        if (ticks < 3) id = timers.Start(5, [&] { ++ticks; timers.Stop(id); });
    });
    EXPECT_EQ(ticks, 0) << "nothing fires from inside Start";
    ASSERT_TRUE(RunLoopUntil([&] { return ticks == 2; }));
    // Forty more milliseconds with ticks still at 2 show that neither stopped timer fires again.
    RunLoopFor(40ms);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(timers.LiveCount(), 0u);
}

TEST(QtTimerService, StoppedAndDestroyedServicesFireNoMore) {
    int ticks = 0;
    {
        ui::QtTimerService timers;
        const TimerId id = timers.Start(5, [&] { ++ticks; });
        timers.Start(5, [&] { ++ticks; });
        ASSERT_TRUE(RunLoopUntil([&] { return ticks >= 2; }));
        // The second timer is never stopped; leaving the scope destroys the service, which must
        // silence it as well.
        timers.Stop(id);
    }
    const int atEnd = ticks;
    RunLoopFor(40ms);
    EXPECT_EQ(ticks, atEnd);
}

}  // namespace
}  // namespace tavlok::kit_test

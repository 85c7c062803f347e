/*
 * Starts three workers that spin until their stop token is requested, then checks that StopAndJoin
 * stops and joins all three and leaves the owner refusing any later Start, including an empty
 * function on a fresh owner.
 */
#include "window/worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tavlok {
namespace {

using namespace std::chrono_literals;

TEST(WorkerThreads, StopAndJoinEndsEveryWorkerAndClosesTheOwner) {
    WorkerThreads workers;
    std::atomic<int> stopped{0};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(workers.Start([&](std::stop_token stop) {
            while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
            ++stopped;
        }));
    }
    EXPECT_EQ(workers.Running(), 3u);
    workers.StopAndJoin();
    EXPECT_EQ(stopped.load(), 3);
    EXPECT_EQ(workers.Running(), 0u);
    // Exit does not wait for a worker that comes after it.
    std::atomic<bool> ran{false};
    // After StopAndJoin, Start returns false and never runs the function.
    EXPECT_FALSE(workers.Start([&](std::stop_token) { ran = true; }));
    EXPECT_FALSE(WorkerThreads().Start({}));
    workers.StopAndJoin();
    EXPECT_FALSE(ran.load());
}

}  // namespace
}  // namespace tavlok

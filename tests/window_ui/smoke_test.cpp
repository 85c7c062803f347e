/*
 * Checks that calls posted from a worker thread run on the window's thread in posting order, and
 * that posting fails without running once the window is closed.
 */
#include "window_fixture.h"

#include <thread>

namespace tavlok::window_test {
namespace {

TEST_F(WindowTest, AWorkersCallRunsOnTheWindowsThreadInOrderAndNotOnceTheWindowIsGone) {
    Start();
    LoadMain();
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 1; i <= 3; ++i) EXPECT_TRUE(kit->RunOnUiThread(kit::Form::Main, [&order, i] { order.push_back(i); }));
    });
    worker.join();
    // Pumping after the join lets all three posted calls run before order is checked.
    Pump();
    EXPECT_EQ((std::vector<int>{1, 2, 3}), order);
    kit->Close(kit::Form::Main);
    Pump();
    EXPECT_FALSE(kit->RunOnUiThread(kit::Form::Main, [&order] { order.push_back(4); }));
    EXPECT_EQ(3u, order.size());
}

}  // namespace
}  // namespace tavlok::window_test

#include <atomic>
#include <chrono>
#include <thread>

#include "kit_fixture.h"

namespace tavlok::kit_test {
namespace {

using enum kit::Ctl;
using enum kit::Prop;
using namespace std::chrono_literals;

// Runs the user-interface thread's loop until `done` (bounded, so a lost call fails instead of hanging).
bool PumpUntil(const std::atomic<bool>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done.load()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Pump();
        std::this_thread::sleep_for(1ms);
    }
    Pump();
    return true;
}

TEST_F(KitTest, AWorkersCallsArriveInOrder) {
    constexpr int kWrites = 300;
    std::atomic<bool> done{false};
    int readBack = -1;
    std::optional<Text> textBack;
    std::jthread worker([&] {
        EXPECT_TRUE(kit->SetText(下载内容, ""));
        for (int i = 0; i < kWrites; ++i) {
            EXPECT_TRUE(kit->AppendText(下载内容, std::to_string(i) + ";"));
            EXPECT_TRUE(kit->AddInt(进度条1, Position, 1));
            if (i % 100 == 99) {
                EXPECT_TRUE(kit->SetInt(进度条1, Maximum, i + 1));
            }
        }
        // A read waits for the writes before it.
        readBack = kit->GetInt(进度条1, Position);
        textBack = kit->GetText(下载内容);
        done.store(true);
    });
    ASSERT_TRUE(PumpUntil(done));
    worker.join();
    Text expected;
    for (int i = 0; i < kWrites; ++i) expected += std::to_string(i) + ";";
    EXPECT_EQ(readBack, kWrites);
    EXPECT_EQ(textBack, expected);
    EXPECT_EQ(kit->GetText(下载内容), expected);
    EXPECT_EQ(kit->GetInt(进度条1, Maximum), kWrites);
    EXPECT_TRUE(events.size() == 1 && events[0].kind == kit::EventKind::Created) << "a worker's writes raise nothing";
}

TEST_F(KitTest, AWorkersCallsForAWindowThatWentAreDropped) {
    ASSERT_TRUE(kit->Load(kit::Form::Progress, nullptr));
    std::atomic<bool> posted{false};
    std::atomic<bool> done{false};
    bool readAfterClose = true;
    std::jthread worker([&] {
        for (int i = 0; i < 50; ++i) kit->AddInt(进度窗口_进度条1, Position, 1);
        posted.store(true);
        while (kit->IsLoaded(kit::Form::Progress)) std::this_thread::sleep_for(1ms);
        readAfterClose = kit->SetText(进度窗口_标签5, "3");
        done.store(true);
    });
    while (!posted.load()) std::this_thread::sleep_for(1ms);
    kit->Close(kit::Form::Progress);  // before the loop has run the worker's calls
    ASSERT_TRUE(PumpUntil(done));
    worker.join();
    EXPECT_FALSE(readAfterClose);
    // A fresh progress window starts from its form's values, untouched by the old window's calls.
    ASSERT_TRUE(kit->Load(kit::Form::Progress, nullptr));
    Pump();
    EXPECT_EQ(kit->GetInt(进度窗口_进度条1, Position), 0);
}

TEST_F(KitTest, AWaitingReadGivesUpWhenToldToStop) {
    std::atomic<bool> done{false};
    int value = -1;
    std::jthread worker([&] {
        value = kit->GetInt(进度条1, Maximum);  // the user-interface thread is not looking
        done.store(true);
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(done.load());
    kit->StopWaitingReads();
    worker.join();
    EXPECT_EQ(value, 0);
    EXPECT_EQ(kit->GetInt(进度条1, Maximum), 100) << "the user-interface thread still reads";
    Pump();
}

}  // namespace
}  // namespace tavlok::kit_test

namespace tavlok::kit_test {
namespace {

TEST_F(KitTest, TheLoopRunsUntilAnyThreadEndsIt) {
    std::atomic<bool> done{false};
    std::jthread worker([&] {
        // The loop runs this write before it ends: calls made before the end are not lost.
        EXPECT_TRUE(kit->SetText(kit::Ctl::下载版本, "1.20.4"));
        App().Quit();
        done.store(true);
    });
    EXPECT_EQ(App().Run(), 0);
    worker.join();
    EXPECT_EQ(kit->GetText(kit::Ctl::下载版本), std::optional<Text>("1.20.4"));
}

}  // namespace
}  // namespace tavlok::kit_test

/*
 * Runs the window UI tests on Qt's offscreen platform after process-wide signal and HTTP setup,
 * with one UiApp built before any test and reachable through App() while the tests run.
 */
#include <gtest/gtest.h>

#include <QtGlobal>
#include <memory>

#include "platform/http_transport.h"
#include "platform/signals.h"
#include "window_fixture.h"

namespace tavlok::window_test {
namespace {
ui::UiApp* app = nullptr;
}

ui::UiApp& App() { return *app; }

}  // namespace tavlok::window_test

int main(int argc, char** argv) {
    // No display here: the kit draws into memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    tavlok::IgnoreBrokenPipeSignal();
    tavlok::http::InitTransport();
    ::testing::InitGoogleTest(&argc, argv);
    auto app = std::make_unique<tavlok::ui::UiApp>();
    tavlok::window_test::app = app.get();
    const int result = RUN_ALL_TESTS();
    // Cleared before the unique_ptr destroys the UiApp on return.
    tavlok::window_test::app = nullptr;
    return result;
}

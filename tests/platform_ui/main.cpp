/*
 * Runs every test against a single UiApp, created after the offscreen platform is chosen, which
 * App() hands to the tests.
 */
#include <gtest/gtest.h>

#include <QtGlobal>
#include <memory>

#include "kit_fixture.h"

namespace tavlok::kit_test {
namespace {
ui::UiApp* app = nullptr;
}

ui::UiApp& App() { return *app; }

}  // namespace tavlok::kit_test

int main(int argc, char** argv) {
    // No display here: the kit draws into memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    auto app = std::make_unique<tavlok::ui::UiApp>();
    tavlok::kit_test::app = app.get();
    const int result = RUN_ALL_TESTS();
    // Cleared before `app` goes out of scope and destroys the UiApp it points to.
    tavlok::kit_test::app = nullptr;
    return result;
}

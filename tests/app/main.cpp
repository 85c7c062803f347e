/*
 * Runs every test under one application, which is made after the test framework starts and reached
 * through App() only while the tests run; windows draw offscreen.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>
#include <memory>

#include "app_fixture.h"

namespace tavlok::app_test {
namespace {
ui::UiApp* app = nullptr;
}

ui::UiApp& App() { return *app; }

}  // namespace tavlok::app_test

int main(int argc, char** argv) {
    // No display here: the window draws into memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    auto app = std::make_unique<tavlok::ui::UiApp>();
    tavlok::app_test::app = app.get();
    const int result = RUN_ALL_TESTS();
    // Cleared before the unique pointer destroys the application at return, so App() refers to a
    // live application only during RUN_ALL_TESTS.
    tavlok::app_test::app = nullptr;
    return result;
}

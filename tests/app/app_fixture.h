#pragma once

#include "platform/ui/ui_app.h"

namespace tavlok::app_test {

// The one application of the test program (made in main before any test runs).
ui::UiApp& App();

}  // namespace tavlok::app_test

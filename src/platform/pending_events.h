#pragma once

#include <functional>

namespace tavlok {

// Long blocking calls on the window's thread keep the window alive by pumping its pending events now and
// then. The window installs its pump for its own thread; on any other thread, and before a pump is
// installed, pumping does nothing.
void InstallPendingEventsPump(std::function<void()> pump);
void PumpPendingEvents();

}  // namespace tavlok

#pragma once

namespace tavlok {

// A write to a closed socket or pipe then fails with EPIPE instead of ending the program. Once at start-up,
// before any thread is made, so that every thread inherits it.
void IgnoreBrokenPipeSignal();

}  // namespace tavlok

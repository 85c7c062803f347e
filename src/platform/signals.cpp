/*
 * Makes the whole process ignore SIGPIPE, so broken writes return EPIPE.
 */
#include "platform/signals.h"

#include <csignal>

namespace tavlok {

void IgnoreBrokenPipeSignal() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace tavlok

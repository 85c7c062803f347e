/*
 * Keeps one process-wide pump and the thread that installed it.
 */
#include "platform/pending_events.h"

#include <mutex>
#include <thread>

namespace tavlok {
namespace {

std::mutex g_mutex;
std::function<void()> g_pump;
std::thread::id g_pumpThread;

}  // namespace

void InstallPendingEventsPump(std::function<void()> pump) {
    std::lock_guard lock(g_mutex);
    g_pump = std::move(pump);
    g_pumpThread = std::this_thread::get_id();
}

void PumpPendingEvents() {
    std::function<void()> pump;
    {
        std::lock_guard lock(g_mutex);
        if (!g_pump || g_pumpThread != std::this_thread::get_id()) return;
        pump = g_pump;
    }
    // The pump runs on a copy outside the lock, so it can install a pump itself without
    // deadlocking.
    pump();
}

}  // namespace tavlok

#include "window/worker_threads.h"

#include <system_error>
#include <utility>

namespace tavlok {

bool WorkerThreads::Start(Work work) {
    if (!work) return false;
    const std::lock_guard lock(mutex_);
    if (closed_) return false;
    JoinFinished();
    auto worker = std::make_unique<Worker>();
    Worker* self = worker.get();
    try {
        worker->thread = std::jthread([self, work = std::move(work)](std::stop_token stop) {
            work(std::move(stop));
            self->done.store(true);
        });
    } catch (const std::system_error&) {
        return false;  // no thread could be made (the system is out of them)
    }
    workers_.push_back(std::move(worker));
    return true;
}

std::size_t WorkerThreads::Running() const {
    const std::lock_guard lock(mutex_);
    std::size_t running = 0;
    for (const auto& worker : workers_) running += worker->done.load() ? 0 : 1;
    return running;
}

void WorkerThreads::StopAndJoin() {
    std::list<std::unique_ptr<Worker>> workers;
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        workers.swap(workers_);
    }
    // Every stop is asked for before the first join, so the workers wind down side by side.
    for (auto& worker : workers) worker->thread.request_stop();
    for (auto& worker : workers) {
        if (worker->thread.joinable()) worker->thread.join();
    }
}

// Under the lock. A finished worker's thread has nothing left to run but its return, so the join is short.
void WorkerThreads::JoinFinished() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if ((*it)->done.load()) {
            if ((*it)->thread.joinable()) (*it)->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace tavlok

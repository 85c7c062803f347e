#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

// The window's worker threads (the version download, the completion of missing files, the refill of the
// version list) under one owner, so that exit can end them all before the objects they use go.
//
// Stopping is one mechanism: each worker receives a stop token and must look at it between steps and hand it
// to every long call (transfers end within about a second of a stop request). A worker never waits for the
// user-interface thread while it may be joined from there: exit first tells the kit to stop waiting reads and
// the dialog service to stop waiting for answers, so a read of the window gives up with its refusal value and
// a box (the timed one included) with its time-out code, and the worker goes on to its stop check.
namespace tavlok {

class WorkerThreads {
public:
    using Work = std::function<void(std::stop_token)>;

    WorkerThreads() = default;
    // Stops and joins whatever still runs.
    ~WorkerThreads() { StopAndJoin(); }
    // One owner: a copy would join the same threads twice.
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Runs `work` on a thread of its own. False, with nothing started, once StopAndJoin has begun (exit does
    // not wait for a worker that comes after it) or when the thread cannot be made. Threads that have ended
    // are joined here, so the owner never piles up finished ones.
    bool Start(Work work);

    // How many workers have not returned yet.
    std::size_t Running() const;

    // Asks every worker to stop, then waits for each; call it on the user-interface thread only after the kit
    // stopped its waiting reads. Later starts are refused. Safe to call again.
    void StopAndJoin();

private:
    struct Worker {
        std::atomic<bool> done{false};
        std::jthread thread;
    };
    void JoinFinished();

    mutable std::mutex mutex_;
    std::list<std::unique_ptr<Worker>> workers_;
    bool closed_ = false;
};

}  // namespace tavlok

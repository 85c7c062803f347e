#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

// Child processes. A child is started straight from an argument list (no shell ever sees it), in its own
// working folder (the launcher's stays as it is), holding no descriptor of ours beyond its standard
// streams 0-2, with every signal at its default action and none blocked. Texts cross the boundary here:
// the program, the arguments and the folder go from GBK to UTF-8 (a text with no UTF-8 form is reported
// and nothing starts), and the child is told that its texts are UTF-8 (LC_CTYPE=C.UTF-8 when the
// launcher's own locale does not say UTF-8), so its output decodes with Utf8ToGbkStream.
//
// Every child is reaped. A Child object destroyed while its process still runs does not wait for it and
// does not end it: a background reaper takes the process over, keeps draining (and discarding) its
// output so that it never blocks on a full pipe, and reaps it when it ends.
namespace tavlok::process {

// Where the child's standard streams 0-2 lead.
enum class ChildStreams {
    Pipes,    // three pipes to this object: input, output, error
    Inherit,  // the launcher's own 0-2
    Discard,  // /dev/null
};

struct SpawnRequest {
    // A path; a relative one is taken from the launcher's current folder. PATH is not searched.
    Text program;
    // argv[1]...; argv[0] is the program's path.
    std::vector<Text> arguments;
    // Empty: the launcher's current folder. Applied to the child only.
    Text workDir;
    ChildStreams streams = ChildStreams::Pipes;
    // The child begins a session of its own, so closing the launcher's terminal does not hang it up.
    bool newSession = false;
};

enum class SpawnStatus {
    Started,
    BadText,      // the program, the folder or an argument has no UTF-8 form or holds a zero byte (reported)
    PipeFailed,   // the pipes or /dev/null could not be opened; nothing was started
    SpawnFailed,  // the program could not be run: missing, not executable, bad working folder...
};

enum class OutputPipe { Stdout = 0, Stderr = 1 };

class Child;

struct SpawnResult {
    SpawnStatus status = SpawnStatus::SpawnFailed;
    int error = 0;  // errno of the call that failed
    std::unique_ptr<Child> child;
};

[[nodiscard]] SpawnResult Spawn(const SpawnRequest& request);

// A started child and this side of its pipes. Every operation may be called from any thread; the output
// of each pipe is meant to be read by one thread at a time.
//
// Draining both outputs without deadlock: a child blocks once a pipe that nobody reads is full (64 KiB),
// so both must be read all the time, however little of either is wanted. Give each pipe a thread that
// loops { WaitReadable(pipe, -1); Read(pipe, ...); } until WaitReadable answers Ended (the child and all
// that inherited the pipe have closed it; everything written before, also just before the exit, has then
// been read) or Stopped (RequestStop; the thread then leaves at once). Never end the loop because the
// process has exited: its last output may still be in the pipe.
class Child {
public:
    ~Child();
    // The process, its pipes and its reaping have exactly one owner.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int pid() const { return pid_; }

    // Writes all bytes to the child's input, waiting while the pipe is full. False when there is no input
    // pipe, the child has closed it, or a stop was requested while waiting.
    [[nodiscard]] bool WriteInput(std::string_view bytes);
    void CloseInput();

    enum class ReadStatus { Data, NothingYet, Ended };
    // Appends at most maxBytes (and at most 1 MiB) waiting bytes to `out` without blocking. Ended once the pipe reports
    // its end (and for a child without pipes); maxBytes 0 reads nothing.
    [[nodiscard]] ReadStatus Read(OutputPipe pipe, size_t maxBytes, std::string& out);

    enum class WaitStatus { Readable, Ended, Stopped, TimedOut };
    // Waits (poll, no spinning) until the pipe can be read or has ended, a stop is requested, or timeoutMs
    // have passed (negative: no time limit). Readable does not promise data: a Read may still find the end.
    [[nodiscard]] WaitStatus WaitReadable(OutputPipe pipe, int timeoutMs);

    // Wakes every WaitReadable and WriteInput on this child, now and later. The process is not touched.
    void RequestStop();
    bool StopRequested() const { return stopRequested_.load(); }

    // True once the process has ended (it is reaped then). Never blocks.
    [[nodiscard]] bool HasExited();
    // The exit code, or 128 + the signal's number when a signal ended it; nullopt while it runs.
    [[nodiscard]] std::optional<int> ExitCode();
    // Waits up to timeoutMs (negative: no limit) for the end of the process; true when it has ended.
    [[nodiscard]] bool WaitForExit(int timeoutMs);

private:
    friend SpawnResult Spawn(const SpawnRequest& request);
    Child(int pid, int pidfd, int input, int output, int error, int stopEvent);

    const int pid_;
    int pidfd_;
    int stopEvent_;
    std::atomic<bool> stopRequested_{false};

    std::mutex inputMutex_;
    int input_;

    std::mutex outputMutex_[2];
    int outputs_[2];
    std::atomic<bool> ended_[2];

    std::mutex exitMutex_;
    std::atomic<bool> exited_{false};
    std::optional<int> exitCode_;
};

// Turns a child's UTF-8 output into GBK as it arrives in pieces: a character cut off at the end of one
// piece is kept and completed by the next. Bytes that are not UTF-8, and characters GBK lacks, become
// substitutes as in Utf8ToGbk.
class Utf8ToGbkStream {
public:
    Text Feed(std::string_view bytes);
    // Converts what is kept (an unfinished character becomes a substitute) and starts afresh.
    Text Finish();

private:
    std::string pending_;
};

// Stops the background reaper and waits for its thread; for the program's exit. Children still running
// are left running (the system adopts them when the launcher ends); later orphans are only checked once.
void StopReaper();

}  // namespace tavlok::process

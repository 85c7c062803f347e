#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "system/log_file.h"

namespace tavlok {

// Receives a piece of the game's output (GBK) on the thread that read it; it may be called from two
// threads at once, one per stream.
using OutputCallback = std::function<void(const Text& text)>;

enum class ChildStream { Stdout, Stderr };

// The game as a child process with its standard input, output and error on pipes. Other threads drain the
// output; every piece read goes, as GBK, to the game output text, to the log (when one is set) and to the
// stream's callback (when one is set).
//
// Reading both streams. The game blocks as soon as a pipe nobody reads is full, so each stream gets a
// reader thread for as long as the game runs, also a stream whose output nobody wants:
//     while (child.WaitForOutput(stream, -1) == ChildProcess::WaitResult::Ready)
//         child.ReadStdout(1024);        // or ReadStderr, or Discard(stream, 1024) for an unwanted stream
// WaitForOutput sleeps in poll() until there is something to read, the stream has ended, or StopReaders
// was called; it answers Ended only after everything the game wrote has been read, also what it wrote just
// before it exited. So the loop must not also stop when IsRunning turns false. StopReaders makes every
// waiting reader leave at once; join the threads afterwards. Start and the destructor expect the readers
// of the earlier child to have been stopped and joined (a straggler only ever sees Stopped or Ended).
//
// The object describes the last start only. A child that is still running when the object starts another
// or goes away is neither waited for nor ended: it runs on, its output is drained and dropped, and it is
// reaped when it ends, so no zombie is left behind.
//
// Nothing of the command line is ever logged or reported by this class: it holds the access token. Some
// games print the token themselves; the texts given to SetMaskedTexts are replaced by kMask in every piece of
// output before it goes anywhere (the game output text, the log, the callbacks and what Read returns), also
// when the game's writes or our reads cut one in two: a piece that ends in what may be the beginning of a
// masked text keeps that part back until the next read shows whether it is one (or the stream ends).
class ChildProcess {
public:
    // Standard output is logged as debug lines; standard error at 5, which the log files under its info
    // name: most of what the game writes there is ordinary chatter, not errors.
    static constexpr int kStdoutLogLevel = LogDebug;
    static constexpr int kStderrLogLevel = 5;
    // The game output text keeps the most recent part of the output, at least this much.
    static constexpr std::size_t kGameOutputLimit = 1024 * 1024;
    // What stands in the output for a masked text.
    static constexpr std::string_view kMask = "********";
    // Shorter texts are no secrets worth hiding (every session token is far longer), and masking them would
    // blot out ordinary words all over the log.
    static constexpr std::size_t kMinMaskedLength = 8;

    ChildProcess();
    ~ChildProcess();
    // A copy would share the pipes and the reaping of one process; there is one owner.
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` with `arguments` (each one an argument as it stands; no shell, no splitting) in
    // `workDir` (empty: the launcher's current folder; the launcher's own folder never changes). The
    // reader stop is lifted. Returns the process id; 0 when the program could not be started (missing, not
    // executable, a text with no UTF-8 form), -1 when the pipes could not be made. With `newSession` the
    // child begins a session of its own, so closing the launcher's terminal does not hang it up.
    [[nodiscard]] int Start(const Text& program, const std::vector<Text>& arguments, const Text& workDir,
                            bool newSession = false);

    // The texts (GBK) that the output of the starts after this call never shows: each occurrence becomes kMask.
    // Empty texts and those shorter than kMinMaskedLength are left out. A start keeps the texts it began with.
    void SetMaskedTexts(std::vector<Text> texts);

    // Writes the text and a line end to the child's input (as UTF-8); false when it could not be written.
    [[nodiscard]] bool WriteLine(std::string_view text);

    // The id of the last start's process; 0 when the last start failed or there was none.
    int GetProcessId() const;
    [[nodiscard]] bool IsRunning();
    // The exit code of the last start's process (128 + signal number when a signal ended it); nullopt while
    // it runs or when there is none.
    [[nodiscard]] std::optional<int> ExitCode();

    // Reads at most size - 1 bytes that are waiting, without blocking; "" when nothing is waiting (and for a
    // size below 2). A zero byte in the output cuts off the rest of that read. A character split between two
    // reads is returned whole by the second; so is a masked text, as kMask (a read may give "" while it keeps
    // back what may begin one). A given callback replaces the stream's stored one.
    Text ReadStdout(int size, OutputCallback callback = {});
    Text ReadStderr(int size, OutputCallback callback = {});
    // Reads and drops at most size bytes that are waiting, for a stream whose output nobody wants; returns
    // the count.
    std::size_t Discard(ChildStream stream, int size);

    enum class WaitResult { Ready, Ended, Stopped, TimedOut };
    // See the class comment. Without a child (none started, or the last start failed): Ended.
    [[nodiscard]] WaitResult WaitForOutput(ChildStream stream, int timeoutMs);

    // Asks the reader threads to end and wakes those that wait; does not wait for them.
    void StopReaders();
    bool ReadersStopRequested() const { return readerStop_.load(); }

    // Where the output goes besides the game output text. The log must outlive its use; nullptr: no log.
    // Callbacks stay until replaced, across starts; an empty one removes the stored one.
    void SetLog(LogFile* log);
    void SetStdoutCallback(OutputCallback callback);
    void SetStderrCallback(OutputCallback callback);

    // Everything read from both streams in the order read (the most recent part of it, see kGameOutputLimit).
    Text GameOutput() const;
    void ClearGameOutput();

private:
    struct Run;

    std::shared_ptr<Run> CurrentRun() const;
    Text Read(ChildStream stream, int size, OutputCallback callback);
    void AppendGameOutput(std::string_view text);

    mutable std::mutex runMutex_;
    std::shared_ptr<Run> run_;
    std::vector<Text> maskedTexts_;  // under runMutex_
    std::atomic<bool> readerStop_{false};
    std::atomic<LogFile*> log_{nullptr};

    mutable std::mutex callbackMutex_;
    OutputCallback callbacks_[2];

    mutable std::mutex outputMutex_;
    Text gameOutput_;
};

}  // namespace tavlok

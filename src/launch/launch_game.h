#pragma once

#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "launch/command_line.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/text.h"
#include "system/child_process.h"
#include "system/log_file.h"

// Starting the game: the Java runtime is checked, the command built, the libraries checked, the natives
// unpacked, and the runtime started as a child of its own, either plainly (nothing of the launcher watches
// it) or with its output on pipes that reader threads drain into the game output, the game log and the
// caller's callbacks.
namespace tavlok {

// The game folder, <program folder>/.minecraft, from which every path of a launch is built. Set once by
// InitGameFolder before the window exists and never changed after; "" until then.
extern Text g_gameDir;

// Sets g_gameDir (left "" when the program's folder cannot be read, which is reported). Always 0.
int InitGameFolder();

// The arguments of a launch: the command's, then the game log and the output callbacks.
struct LaunchOptions : CommandLineOptions {
    Text logName;                   // the game log's name under <game folder>/Log; "" for no log
    OutputCallback stdoutCallback;  // receives the game's standard output; empty: the earlier one stays
    OutputCallback stderrCallback;  // the same for standard error
};

// The game's process id (above 0), 0 when the runtime could not be started, or one of these.
using LaunchResult = int;
enum LaunchResultCode : int {
    LaunchMissingLibraries = -1,
    LaunchNoGameArguments = -2,
    LaunchJavaMissing = -3,
    LaunchCommandRejected = -4,
};

inline constexpr std::string_view kMissingLibrariesText = "Minecraft依赖库缺失，请补全后启动游戏";

// How much a reader takes from its pipe at a time.
inline constexpr int kGameOutputReadSize = 1024;

// The line written at the top of each launch's part of the game log: the local date and time between two
// runs of 20 "-", as 2024年3月5日14时7分9秒. Trailing zero parts of the time are left out ("10时30分",
// "10时"), and at midnight the time altogether.
Text LaunchBanner(const CivilTime& time);

// Starts `program` with `arguments` (each one argument as it stands) without pipes: its standard streams
// lead to /dev/null, as a game started from the desktop has no console. An empty `workDir` becomes the
// program's folder and is written back. With `processInfo` the caller receives the child (and with it the
// reaping); otherwise the background reaper takes it over. Returns the process id, 0 when it could not
// be started. With `newSession` the child begins a session of its own.
int StartProcess(const Text& program, const std::vector<Text>& arguments, Text& workDir,
                 std::unique_ptr<process::Child>* processInfo = nullptr, bool newSession = true);

// The launch routine and what it keeps between launches.
//
// Threads: one GameLauncher is used from one thread (the window's). A piped start gives it two reader
// threads, one per output stream, which it owns: each sleeps in poll until its stream has output, has
// ended, or the readers are stopped, and reads (or, for a stream nobody asked for, drops) 1024 bytes at a
// time until the stream ends, so the game never blocks on a full pipe and what it wrote just before it
// exited is still read. They touch only the ChildProcess (and through it the LogFile and the callbacks),
// never the launcher. The next launch, StopOutputReaders and the destructor stop them and join them; a
// game still running then goes on, and the process layer drains and reaps it.
//
// The ChildProcess and the LogFile must outlive the launcher (or at least its last StopOutputReaders).
class GameLauncher {
public:
    GameLauncher(Text gameDir, ChildProcess& childProcess, LogFile& logFile, const Clock& clock = SystemClock());
    ~GameLauncher();
    // One owner of the reader threads.
    GameLauncher(const GameLauncher&) = delete;
    GameLauncher& operator=(const GameLauncher&) = delete;

    // Starts the game; errorText receives the error text ("" when the game was started, also when the
    // plain start failed), commandLine the command as CommandLineText shows it (without the runtime's path;
    // it holds the access token, so it must not be logged or shown). In order:
    //   -3 kJavaMissingText when the Java path is not an executable file (commandLine "");
    //   -2 kNoGameArgumentsText for a version without a usable template (commandLine "");
    //   then, after the game log was begun and the natives unpacked:
    //   -1 kMissingLibrariesText when a library or natives archive is missing and ignoreMissingLibraries
    //      is not 1 (commandLine keeps the command, or the builder's error text);
    //   -4 with the builder's other error texts (commandLine "");
    //   otherwise the process id of the started game.
    // Without a log name and callbacks the game is started plainly; otherwise through the ChildProcess,
    // with reader threads on both streams, and the access token masked in all of the game's output (the game
    // output text, the log, the callbacks). The working folder is versions/<version> when isolated is 1,
    // else the game folder; it is the child's only.
    LaunchResult LaunchGame(const LaunchOptions& options, Text* errorText = nullptr, Text* commandLine = nullptr);

    // Ends the readers of the last piped start: asks them to stop and waits until they have.
    void StopOutputReaders();

    const Text& GameFolder() const { return gameDir_; }
    // The last launch's log name; "" when it had none.
    const Text& LogName() const { return logName_; }
    // The process id of the last plain start; 0 when the last launch did not start plainly.
    int GamePid() const { return gamePid_; }

private:
    void StartReader(std::jthread& thread, ChildStream stream, bool wanted);

    const Text gameDir_;
    ChildProcess& child_;
    LogFile& log_;
    const Clock& clock_;
    Text logName_;
    int gamePid_ = 0;
    std::jthread stdoutThread_;
    std::jthread stderrThread_;
};

}  // namespace tavlok

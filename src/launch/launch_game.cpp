#include "launch/launch_game.h"

#include <utility>

#include "launch/folder_ops.h"
#include "launch/libraries.h"
#include "launch/text_ops.h"
#include "platform/host.h"
#include "platform/java_installations.h"
#include "platform/program_folder.h"
#include "platform/safe_path.h"

namespace tavlok {

Text g_gameDir;

namespace {

constexpr std::string_view kBannerRule = "--------------------";
constexpr std::string_view kLogFolder = "Log";
constexpr std::string_view kLogExtension = "log";

}  // namespace

int InitGameFolder() {
    const Text folder = ProgramFolder();
    g_gameDir = folder.empty() ? Text() : SafeJoin(folder, {host::kGameFolderName});
    return 0;
}

Text LaunchBanner(const CivilTime& t) { return Text(kBannerRule) + ChineseDateTime(t) + Text(kBannerRule); }

int StartProcess(const Text& program, const std::vector<Text>& arguments, Text& workDir,
                 std::unique_ptr<process::Child>* processInfo, bool newSession) {
    if (workDir.empty()) workDir = ParentFolder(program);
    process::SpawnRequest request;
    request.program = program;
    request.arguments = arguments;
    request.workDir = workDir;
    request.streams = process::ChildStreams::Discard;
    request.newSession = newSession;
    process::SpawnResult started = process::Spawn(request);
    if (started.status != process::SpawnStatus::Started) return 0;
    const int pid = started.child->pid();
    // Dropped here, the child passes to the reaper, which collects it when it ends.
    if (processInfo) *processInfo = std::move(started.child);
    return pid;
}

GameLauncher::GameLauncher(Text gameDir, ChildProcess& childProcess, LogFile& logFile, const Clock& clock)
    : gameDir_(std::move(gameDir)), child_(childProcess), log_(logFile), clock_(clock) {}

GameLauncher::~GameLauncher() { StopOutputReaders(); }

void GameLauncher::StopOutputReaders() {
    child_.StopReaders();
    if (stdoutThread_.joinable()) stdoutThread_.join();
    if (stderrThread_.joinable()) stderrThread_.join();
}

void GameLauncher::StartReader(std::jthread& thread, ChildStream stream, bool wanted) {
    thread = std::jthread([&child = child_, stream, wanted] {
        // Ends when the stream has ended (everything the game wrote has been read) or a stop is asked for;
        // not when the game exits, which may leave its last output in the pipe.
        // The texts the reads return are not wanted here: each piece has gone to the game output text, the log
        // and the callbacks before it is returned.
        while (child.WaitForOutput(stream, -1) == ChildProcess::WaitResult::Ready) {
            if (!wanted)
                child.Discard(stream, kGameOutputReadSize);
            else if (stream == ChildStream::Stdout)
                child.ReadStdout(kGameOutputReadSize);
            else
                child.ReadStderr(kGameOutputReadSize);
        }
    });
}

LaunchResult GameLauncher::LaunchGame(const LaunchOptions& options, Text* errorText, Text* commandLine) {
    Text unusedError;
    Text unusedLine;
    Text& error = errorText ? *errorText : unusedError;
    Text& line = commandLine ? *commandLine : unusedLine;

    StopOutputReaders();
    logName_.clear();
    child_.SetLog(nullptr);
    child_.ClearGameOutput();
    gamePid_ = 0;
    if (options.stdoutCallback) child_.SetStdoutCallback(options.stdoutCallback);
    if (options.stderrCallback) child_.SetStderrCallback(options.stderrCallback);

    if (!IsExecutableFile(options.javaPath)) {
        error = Text(kJavaMissingText);
        line.clear();
        return LaunchJavaMissing;
    }

    const JavaCommand command = BuildJavaCommand(gameDir_, options);
    line = command.error.empty() ? CommandLineText(command.arguments) : command.error;
    if (command.error == kNoGameArgumentsText) {
        error = command.error;
        line.clear();
        return LaunchNoGameArguments;
    }

    const Text arch = JavaArch(options.javaPath);
    std::vector<LibraryEntry> missing;
    ListMissingLibraries(gameDir_, options.version, missing, arch);

    if (!options.logName.empty()) {
        Text logFolder = SafeJoin(gameDir_, {kLogFolder});
        if (!logFolder.empty() && !FolderExists(logFolder)) {
            // A log folder that cannot be made means no log; the game starts all the same.
            Text made = logFolder;
            (void)CreateFolderPath(made);
        }
        logName_ = options.logName;
        if (!logFolder.empty() && log_.Open(logFolder, logName_, kLogExtension) == 1)
            log_.Write(LogInfo, LaunchBanner(clock_.LocalTime(clock_.UnixSeconds())) + "\n");
    }

    Text workDir = options.isolated == 1 ? SafeJoin(gameDir_, {"versions", options.version}) : gameDir_;
    ExtractNatives(gameDir_, options.version, arch);

    if (options.ignoreMissingLibraries != 1 && !missing.empty()) {
        error = Text(kMissingLibrariesText);
        return LaunchMissingLibraries;
    }
    if (!command.error.empty()) {
        error = command.error;
        line.clear();
        return LaunchCommandRejected;
    }

    // The game's own session: closing the terminal the launcher was started from, or a Ctrl-C there,
    // does not take the game with it, as a game on Windows outlives its launcher's console.
    constexpr bool kOwnSession = true;
    error.clear();
    if (options.logName.empty() && !options.stdoutCallback && !options.stderrCallback) {
        gamePid_ = StartProcess(options.javaPath, command.arguments, workDir, nullptr, kOwnSession);
        return gamePid_;
    }

    child_.SetLog(logName_.empty() ? nullptr : &log_);
    // Some game versions print the session token; it reaches no log, no window and no callback.
    child_.SetMaskedTexts({command.accessToken});
    if (child_.Start(options.javaPath, command.arguments, workDir, kOwnSession) > 0) {
        StartReader(stdoutThread_, ChildStream::Stdout, options.stdoutCallback || !options.logName.empty());
        StartReader(stderrThread_, ChildStream::Stderr, options.stderrCallback || !options.logName.empty());
    }
    return child_.GetProcessId();
}

}  // namespace tavlok

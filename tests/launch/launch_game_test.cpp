/*
 * Drives GameLauncher::LaunchGame end to end, first against shell scripts placed where the Java
 * runtime is expected, then, when a JDK is installed, against a real JVM running a probe class
 * compiled under the game's main class name. Game builds a temporary game folder with version v,
 * its library and a natives archive, writes those scripts, and reads back what a recording script
 * saw. Eventually polls for results written by the child or by the launcher's reader threads, and
 * Received gathers callback text under a lock. The tests cover failure codes and their order,
 * plain and piped starts, the game log, access-token masking, draining both streams, relaunching,
 * and the exact options, arguments and class path a real JVM receives.
 */
#include "launch/launch_game.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/codec.h"
#include "platform/diagnostics.h"
#include "platform/process.h"
#include "platform/program_folder.h"
#include "support/gbk_assert.h"
#include "support/temp_folder.h"
#include "support/zip_fixture.h"
#include "support/reported_problems.h"

namespace tavlok {
namespace {

namespace stdfs = std::filesystem;
using Args = std::vector<Text>;

// Hang guard only; a JVM in a loaded CI machine may take a few seconds to start.
constexpr int kGuardMs = 60000;

// Version json files that RealJvmTest::Install copies into the game folder, found through a path
// the build defines.
const std::string kVersionFixtures = std::string(TAVLOK_FIXTURES_DIR) + "/versions";

// Checks every 5 ms until the condition holds; after kGuardMs it returns false, so an ASSERT fails
// the test instead of letting it hang.
bool Eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A file that cannot be opened yields an empty string, which callers read as not written yet.
std::string ReadOsFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// getcwd fails on a path longer than the buffer, and that gives an empty string.
std::string CurrentFolder() {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

// Collects what a callback receives, from whichever reader thread calls it.
class Received {
public:
    // The lambda captures this, so the Received must outlive every call the launcher may still
    // make; the lock serialises calls coming from different reader threads.
    OutputCallback Callback() {
        return [this](const Text& text) {
            std::lock_guard lock(mutex_);
            text_ += text;
        };
    }
    // Returns a copy taken under the lock, so a caller can search it while readers keep appending.
    Text All() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    bool Has(std::string_view part) const { return All().find(part) != std::string::npos; }

private:
    mutable std::mutex mutex_;
    Text text_;
};

// A game folder with a 1.12.2-shaped version "v" whose library and natives archive are installed, and a
// launcher with its child process and log.
class Game {
public:
    // Version v uses the older minecraftArguments string and lists one plain library and one with
    // linux natives, whose archive is installed under the natives-linux classifier holding
    // liblwjgl.so; tests look for that file after it is unpacked into versions/v/v-natives.
    Game() {
        game_ = folder_ / "game";
        folder_.MakeFolder("game");
        Version("v", R"({"id": "v", "assets": "1.12", "mainClass": "net.minecraft.client.main.Main",
            "minecraftArguments": "--username ${auth_player_name} --accessToken ${auth_access_token} --gameDir ${game_directory}",
            "libraries": [{"name": "com.mojang:patchy:1.3.9"},
                          {"name": "org.lwjgl.lwjgl:lwjgl-platform:2.9.4", "natives": {"linux": "natives-linux"}}]})");
        folder_.WriteFile("game/libraries/com/mojang/patchy/1.3.9/patchy-1.3.9.jar", "jar");
        test::WriteZip(game_ + "/libraries/org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-linux.jar",
                       {test::ZipItem("liblwjgl.so", "ELF")});
    }

    // Writes versions/<id>/<id>.json under the game folder.
    void Version(std::string_view id, std::string_view json) const {
        folder_.WriteFile("game/versions/" + Text(id) + "/" + Text(id) + ".json", json);
    }

    // A stand-in for the Java runtime: a shell script.
    std::string Java(std::string_view body, std::string_view name = "java") const {
        // Each script lives at jdk-<name>/bin/java, so several runtimes can share one Game.
        // owner_all marks it executable, which the launch requires, as the non-executable case
        // below shows.
        std::string path = folder_ / ("jdk-" + std::string(name) + "/bin/java");
        folder_.WriteFile("jdk-" + std::string(name) + "/bin/java", "#!/bin/sh\n" + std::string(body) + "\n");
        stdfs::permissions(path, stdfs::perms::owner_all);
        return path;
    }
    // A runtime that writes its working folder and arguments, one a line, to the record file, and the id of
    // its session (the sixth field of its stat) to the session file before.
    std::string RecordingJava() const {
        // The session line is written first, and the record goes to a .tmp file renamed into
        // place, so Record() sees either nothing or every line.
        return Java("cut -d' ' -f6 /proc/$$/stat > " + session() +
                    "; { pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > " + record() + ".tmp && mv " +
                    record() + ".tmp " + record());
    }
    std::string record() const { return folder_ / "record"; }
    std::string session() const { return folder_ / "session"; }
    // The session the recording runtime ran in; 0 when it has not told.
    int Session() const {
        const std::string text = ReadOsFile(session());
        return text.empty() ? 0 : std::stoi(text);
    }
    // The record as lines; empty when nothing has written it yet.
    Args Record() const {
        std::istringstream in(ReadOsFile(record()));
        Args lines;
        // Each line is turned from UTF-8 into GBK so it compares with the launcher's Text values.
        for (std::string line; std::getline(in, line);) lines.push_back(codec::Utf8ToGbk(line));
        return lines;
    }

    // The least options a launch needs here; memory 1024 shows up as -Xmx1024m at the front of
    // every command line.
    LaunchOptions Options(const std::string& java) const {
        LaunchOptions options;
        options.version = "v";
        options.javaPath = java;
        options.playerName = "Steve";
        options.memoryMb = "1024";
        return options;
    }

    const std::string& dir() const { return game_; }
    const test::TempFolder& folder() const { return folder_; }
    bool Has(std::string_view relative) const { return folder_.Exists("game/" + Text(relative)); }

    // The text of the one log file under Log; "" when there is none.
    std::string LogText() const {
        std::error_code ec;
        // Returns the first entry; each test writes at most one log.
        for (const auto& entry : stdfs::directory_iterator(game_ + "/Log", ec)) return ReadOsFile(entry.path());
        return {};
    }

private:
    test::TempFolder folder_;
    std::string game_;
};

// The game folder becomes .minecraft beside the program folder; both globals are reset afterwards
// so later tests start clean.
TEST(LaunchGameTest, GameFolderBesideTheProgram) {
    SetProgramFolderForTesting(Text("/opt/tavlok"));
    EXPECT_EQ(0, InitGameFolder());
    EXPECT_GBK_EQ("/opt/tavlok/.minecraft", g_gameDir);
    SetProgramFolderForTesting(std::nullopt);
    g_gameDir.clear();
}

// Only trailing zero parts are dropped: 10:00:05 keeps 0分 because seconds follow, 0:30 keeps 0时,
// and midnight leaves the date alone.
TEST(LaunchGameTest, BannerLeavesOutTrailingZeroParts) {
    const std::pair<CivilTime, const char*> cases[] = {
        {{2024, 3, 5, 14, 7, 9}, "2024年3月5日14时7分9秒"}, {{2024, 12, 31, 10, 0, 5}, "2024年12月31日10时0分5秒"},
        {{2024, 1, 1, 10, 30, 0}, "2024年1月1日10时30分"},  {{2024, 1, 1, 10, 0, 0}, "2024年1月1日10时"},
        {{2024, 1, 1, 0, 30, 0}, "2024年1月1日0时30分"},    {{2024, 1, 1, 0, 0, 0}, "2024年1月1日"},
    };
    for (const auto& [time, now] : cases)
        EXPECT_GBK_EQ("--------------------" + Text(now) + "--------------------", LaunchBanner(time));
}

// Each case must fail with its code and text without starting anything. Java and version checks
// fail before natives are unpacked and the log is opened; missing libraries and builder errors
// come after both. With libraries missing, line carries the built command, or the builder's error
// when no command could be built.
TEST(LaunchGameTest, ResultCodesAndWhatHappensBeforeThem) {
    test::ReportedProblems quiet;
    struct Case {
        const char* what;
        std::function<void(Game&, LaunchOptions&)> change;
        int result;
        std::string_view error;
        enum { Empty, BuilderText, Command } line;
        bool nativesUnpacked;
    };
    const Case cases[] = {
        {"missing java",
         [](Game&, auto& o) {
             o.javaPath = "/no/such/java";
             // The name is emptied as well, to show that the java check comes before the name
             // check.
             o.playerName = "";
         },
         LaunchJavaMissing, kJavaMissingText, Case::Empty, false},
        {"a folder as java", [](Game& g, auto& o) { o.javaPath = g.dir(); }, LaunchJavaMissing, kJavaMissingText,
         Case::Empty, false},
        {"a file nobody may run as java",
         [](Game& g, auto& o) {
             // Written without execute permission, so it counts as missing java.
             g.folder().WriteFile("plain", "#!/bin/sh\n");
             o.javaPath = g.folder() / "plain";
         },
         LaunchJavaMissing, kJavaMissingText, Case::Empty, false},
        {"missing version", [](Game&, auto& o) { o.version = "absent"; }, LaunchNoGameArguments, kNoGameArgumentsText,
         Case::Empty, false},
        {"inheritance cycle",
         [](Game& g, auto& o) {
             // a and b inherit from each other, so resolution gives up with no game arguments.
             g.Version("a", R"({"inheritsFrom": "b", "mainClass": "M", "minecraftArguments": "--x y"})");
             g.Version("b", R"({"inheritsFrom": "a", "mainClass": "M", "minecraftArguments": "--x y"})");
             o.version = "a";
         },
         LaunchNoGameArguments, kNoGameArgumentsText, Case::Empty, false},
        {"empty name, a library missing",
         [](Game& g, auto& o) {
             stdfs::remove(g.dir() + "/libraries/com/mojang/patchy/1.3.9/patchy-1.3.9.jar");
             o.playerName = "";
         },
         LaunchMissingLibraries, kMissingLibrariesText, Case::BuilderText, true},
        {"empty name", [](Game&, auto& o) { o.playerName = ""; }, LaunchCommandRejected, kEmptyPlayerNameText,
         Case::Empty, true},
        {"full-width memory below the least", [](Game&, auto& o) { o.memoryMb = "１０２"; }, LaunchCommandRejected,
         kBadMemoryText, Case::Empty, true},
        {"ignoreMissingLibraries 2 counts as not set",
         [](Game& g, auto& o) {
             stdfs::remove(g.dir() + "/libraries/com/mojang/patchy/1.3.9/patchy-1.3.9.jar");
             // 2 does not switch the check off: the launch fails on the missing library with the
             // built command in line.
             o.ignoreMissingLibraries = 2;
         },
         LaunchMissingLibraries, kMissingLibrariesText, Case::Command, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Game game;
        LaunchOptions options = game.Options(game.RecordingJava());
        options.logName = "game";
        c.change(game, options);
        ChildProcess child;
        LogFile log;
        GameLauncher launcher(game.dir(), child, log);
        // Both out parameters start as untouched, so every result must write them, even when it
        // writes an empty string.
        Text error = "untouched";
        Text line = "untouched";
        EXPECT_EQ(c.result, launcher.LaunchGame(options, &error, &line));
        EXPECT_GBK_EQ(c.error, error);
        switch (c.line) {
            case Case::Empty:
                EXPECT_GBK_EQ("", line);
                break;
            case Case::BuilderText:
                EXPECT_GBK_EQ(kEmptyPlayerNameText, line);
                break;
            case Case::Command:
                EXPECT_TRUE(line.starts_with("-Xmx1024m -Dfml.")) << test::Describe(line);
                break;
        }
        // The game log and the natives come before the checks for missing libraries and builder errors.
        EXPECT_EQ(c.nativesUnpacked, game.Has("versions/v/v-natives/liblwjgl.so"));
        EXPECT_EQ(c.nativesUnpacked, game.LogText().find("--------------------") != std::string::npos);
        EXPECT_TRUE(game.Record().empty()) << "nothing may start";
        // No piped child was created either.
        EXPECT_EQ(0, child.GetProcessId());
    }
}

// isolated picks the folders: 1 runs in versions/v, 0 and 2 in the game folder, while --gameDir
// names versions/v for both 1 and 2. After the four fixed JVM options, java.library.path is
// argument 4.
TEST(LaunchGameTest, PlainStartInTheChosenWorkingFolder) {
    const std::string launcherFolder = CurrentFolder();
    for (int isolated : {0, 1, 2}) {
        SCOPED_TRACE(isolated);
        Game game;
        LaunchOptions options = game.Options(game.RecordingJava());
        options.isolated = isolated;
        options.accessToken = "secret-token";
        options.uuid = "id";
        ChildProcess child;
        LogFile log;
        GameLauncher launcher(game.dir(), child, log);
        Text error = "untouched";
        Text line;
        const int pid = launcher.LaunchGame(options, &error, &line);
        EXPECT_GT(pid, 0);
        EXPECT_EQ(pid, launcher.GamePid());
        EXPECT_EQ(0, child.GetProcessId()) << "a plain start does not go through the pipes";
        EXPECT_GBK_EQ("", error);
        ASSERT_TRUE(Eventually([&] { return !game.Record().empty(); }));
        const Args record = game.Record();
        const std::string workDir = isolated == 1 ? game.dir() + "/versions/v" : game.dir();
        EXPECT_EQ(workDir, record.front());
        const Args arguments(record.begin() + 1, record.end());
        // The reported line is CommandLineText over exactly the arguments the runtime received.
        EXPECT_EQ(line, CommandLineText(arguments));
        EXPECT_EQ(Text("-Djava.library.path=" + game.dir() + "/versions/v/v-natives"), arguments[4]);
        EXPECT_EQ(Text(isolated != 0 ? game.dir() + "/versions/v" : game.dir()), arguments.back());
        EXPECT_TRUE(game.Has("versions/v/v-natives/liblwjgl.so"));
        EXPECT_FALSE(game.Has("Log"));
        // The working folder is set for the child only; the launcher's own stays where it was.
        EXPECT_EQ(launcherFolder, CurrentFolder());
        // The game leads a session of its own: closing the launcher's terminal leaves it running.
        EXPECT_EQ(pid, game.Session());
        EXPECT_NE(::getsid(0), game.Session());
    }
}

// Each stream gets 300000 bytes, so reading one stream to its end before the other would leave the
// script blocked. The counts add the letters of the short lines: e once in out-line, twice in
// err-line and once in session=, giving 300004; o once each in out-line, session= and last-words,
// giving 300003.
TEST(LaunchGameTest, LogNameReadsBothStreamsToTheLastByte) {
    Game game;
    // Both streams at once, more than a pipe holds, and the last words without a line end right before exit.
    const std::string java = game.Java(
        "echo out-line; echo err-line >&2; head -c 300000 /dev/zero | tr '\\0' e >&2; "
        "echo \"session=$(cut -d' ' -f6 /proc/$$/stat)\"; head -c 300000 /dev/zero | tr '\\0' o; printf last-words");
    ChildProcess child;
    LogFile log;
    GameLauncher launcher(game.dir(), child, log);
    LaunchOptions options = game.Options(java);
    options.logName = "game";
    Text error;
    const int pid = launcher.LaunchGame(options, &error);
    EXPECT_GT(pid, 0);
    // A piped start returns the pid yet reports GamePid as 0.
    EXPECT_EQ(0, launcher.GamePid());
    EXPECT_GBK_EQ("game", launcher.LogName());
    ASSERT_TRUE(Eventually([&] { return game.LogText().find("last-words") != std::string::npos; }));
    const Text output = child.GameOutput();
    EXPECT_NE(Text::npos, output.find("out-line\n"));
    EXPECT_NE(Text::npos, output.find("err-line\n"));
    EXPECT_TRUE(output.ends_with("last-words"));
    EXPECT_EQ(300004, std::count(output.begin(), output.end(), 'e'));  // with those of the lines before
    EXPECT_EQ(300003, std::count(output.begin(), output.end(), 'o'));
    // The game leads a session of its own, in a piped start too.
    EXPECT_NE(Text::npos, output.find("session=" + std::to_string(pid) + "\n"));
    EXPECT_EQ(Text::npos, output.find("session=" + std::to_string(::getsid(0)) + "\n"));
    const std::string logText = game.LogText();
    // The log writes the banner and stderr lines at INFO and stdout lines at DEBUG.
    EXPECT_NE(std::string::npos, logText.find("信息(INFO) --------------------"));
    EXPECT_NE(std::string::npos, logText.find("调试(DEBUG) out-line"));
    EXPECT_NE(std::string::npos, logText.find("信息(INFO) err-line"));
    EXPECT_TRUE(Eventually([&] { return child.ExitCode().has_value(); }));
}

// Some games print the session token. A launch through the pipes masks it, given or made for offline play,
// in the game output text, the log and the callbacks of both streams.
TEST(LaunchGameTest, TheAccessTokenIsMaskedInAllOfTheGamesOutput) {
    // An empty accessToken makes the launcher generate an offline token, which must be masked as
    // well.
    for (const Text& given : {Text("given-token-0123"), Text()}) {
        SCOPED_TRACE(given.empty() ? "offline token" : "given token");
        Game game;
        const std::string java = game.Java("echo \"$@\"; echo \"$@\" >&2; echo end; echo end >&2");
        ChildProcess child;
        LogFile log;
        GameLauncher launcher(game.dir(), child, log);
        Received out, err;
        LaunchOptions options = game.Options(java);
        options.accessToken = given;
        options.logName = "game";
        options.stdoutCallback = out.Callback();
        options.stderrCallback = err.Callback();
        Text line;
        ASSERT_GT(launcher.LaunchGame(options, nullptr, &line), 0);
        // 14 is the length of "--accessToken ", so token is the word after it on the built line.
        const std::size_t at = line.find("--accessToken ") + 14;
        const Text token = line.substr(at, line.find(' ', at) - at);
        ASSERT_GE(token.size(), ChildProcess::kMinMaskedLength);
        if (!given.empty()) {
            EXPECT_EQ(given, token);
        }

        // The callbacks come last for each piece: once they have the end, so do the log and the output text.
        ASSERT_TRUE(Eventually([&] { return out.Has("end\n") && err.Has("end\n"); }));
        // The script echoes its arguments, so unmasked text would show the token; each of the four
        // texts must show kMask in its place.
        const Text shown = "--username Steve --accessToken " + Text(ChildProcess::kMask) + " --gameDir " + game.dir();
        for (const Text& text : {out.All(), err.All(), child.GameOutput(), Text(game.LogText())}) {
            EXPECT_EQ(Text::npos, text.find(token)) << test::Describe(text);
            EXPECT_NE(Text::npos, text.find(shown));
        }
    }
}

// Only stdout has a callback and no log is asked for, so stderr's 300000 bytes are read and
// dropped; the script reaches exit code 0 only if they are read.
TEST(LaunchGameTest, OnlyTheStreamAskedForIsKeptButBothAreDrained) {
    Game game;
    const std::string java =
        game.Java("echo out-line; head -c 300000 /dev/zero | tr '\\0' e >&2; echo err-line >&2; printf last-words");
    ChildProcess child;
    LogFile log;
    GameLauncher launcher(game.dir(), child, log);
    Received out;
    LaunchOptions options = game.Options(java);
    options.stdoutCallback = out.Callback();
    EXPECT_GT(launcher.LaunchGame(options), 0);
    ASSERT_TRUE(Eventually([&] { return out.Has("last-words"); }));
    EXPECT_NE(Text::npos, out.All().find("out-line\n"));
    EXPECT_EQ(Text::npos, child.GameOutput().find("err-line"));
    EXPECT_TRUE(Eventually([&] { return child.ExitCode() == 0; })) << "the game blocked on its error stream";
    EXPECT_FALSE(game.Has("Log"));
}

// The first script loops until the release file appears or the temporary folder is gone, so it
// also ends when an assertion stops the test early.
TEST(LaunchGameTest, SecondLaunchLeavesTheFirstGameRunningAndKeepsTheCallback) {
    Game game;
    const std::string release = game.folder() / "release";
    // The first game runs until the test releases it, and in any case no longer than its folder exists.
    const std::string first = game.Java("echo first-game; while [ ! -e " + release + " ] && [ -d " +
                                            std::string(game.folder().path()) + " ]; do sleep 0.05; done",
                                        "first");
    const std::string second = game.Java("echo second-game", "second");
    ChildProcess child;
    LogFile log;
    Received out;
    int firstPid = 0;
    {
        // The launcher lives in this block only; its end must not stop the first game.
        GameLauncher launcher(game.dir(), child, log);
        LaunchOptions options = game.Options(first);
        options.stdoutCallback = out.Callback();
        firstPid = launcher.LaunchGame(options);
        ASSERT_GT(firstPid, 0);
        ASSERT_TRUE(Eventually([&] { return out.Has("first-game"); }));

        // No callback this time: the stored one still gets the output, and the log too.
        options = game.Options(second);
        options.logName = "game";
        const int secondPid = launcher.LaunchGame(options);
        EXPECT_GT(secondPid, 0);
        EXPECT_NE(firstPid, secondPid);
        ASSERT_TRUE(Eventually([&] { return out.Has("second-game"); }));
        EXPECT_TRUE(Eventually([&] { return game.LogText().find("second-game") != std::string::npos; }));
        // GameOutput holds only the second game's text.
        EXPECT_EQ(Text::npos, child.GameOutput().find("first-game"));
        // kill with signal 0 only tests that the process exists.
        EXPECT_EQ(0, ::kill(firstPid, 0)) << "the first game must go on";
    }
    // Writing release ends the first script's loop.
    game.folder().WriteFile("release");
    // The first game ends now and is reaped in the background; nothing of the test outlives it.
    EXPECT_TRUE(Eventually([&] { return ::kill(firstPid, 0) != 0; }));
}

// What a real JVM receives: the probe below stands in for the game's main class and reports its
// arguments, JVM options, properties and working folder as hex of their UTF-8 bytes.
constexpr std::u8string_view kProbeSource =
    u8R"(package net.minecraft.client.main;

import java.io.File;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.*;
import java.util.*;

public class Main {
    static String hex(String s) {
        StringBuilder b = new StringBuilder();
        for (byte x : String.valueOf(s).getBytes(StandardCharsets.UTF_8)) b.append(String.format("%02x", x));
        return b.toString();
    }

    public static void main(String[] args) throws Exception {
        List<String> lines = new ArrayList<>();
        for (String a : ManagementFactory.getRuntimeMXBean().getInputArguments()) lines.add("jvm " + hex(a));
        for (String a : args) lines.add("arg " + hex(a));
        for (String k : new String[] {"java.library.path", "java.class.path", "user.dir"})
            lines.add("prop " + k + " " + hex(System.getProperty(k)));
        lines.add("natives " + new File(System.getProperty("java.library.path"), "liblwjgl.so").isFile());
        String text = String.join("\n", lines) + "\n";
        Files.write(Paths.get("probe.tmp"), text.getBytes(StandardCharsets.UTF_8));
        Files.move(Paths.get("probe.tmp"), Paths.get("probe.txt"), StandardCopyOption.REPLACE_EXISTING);
        System.err.println("probe stderr 玩家");
        System.out.print(text);
        System.out.print("probe done");
    }
}
)";

// The JDK that compiles the probe and runs it: javac on PATH (links followed), else one under /usr/lib/jvm.
std::string FindJdkBin() {
    // PATH folders come first, then each entry under /usr/lib/jvm; canonical resolves links, so a
    // linked javac leads to its real bin folder, which must also hold java. Returns empty when
    // none qualifies; a missing /usr/lib/jvm only sets ec.
    std::vector<stdfs::path> candidates;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream folders(path);
        for (std::string folder; std::getline(folders, folder, ':');)
            if (!folder.empty()) candidates.push_back(stdfs::path(folder) / "javac");
    }
    std::error_code ec;
    for (const auto& entry : stdfs::directory_iterator("/usr/lib/jvm", ec))
        candidates.push_back(entry.path() / "bin/javac");
    for (const auto& javac : candidates) {
        auto real = stdfs::canonical(javac, ec);
        if (ec || !stdfs::is_regular_file(real)) continue;
        auto bin = real.parent_path();
        if (stdfs::is_regular_file(bin / "java")) return bin.string();
    }
    return {};
}

// Streams are inherited, so compiler errors appear in the test output; success needs a start, an
// exit within kGuardMs and exit code 0.
bool RunToEnd(const std::string& program, const std::vector<Text>& arguments) {
    process::SpawnRequest request;
    request.program = program;
    request.arguments = arguments;
    request.streams = process::ChildStreams::Inherit;
    auto started = process::Spawn(request);
    return started.status == process::SpawnStatus::Started && started.child->WaitForExit(kGuardMs) &&
           started.child->ExitCode() == 0;
}

// Each pair of hex digits becomes one byte, so "41" gives A; an odd last digit is ignored.
std::string FromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

// The probe's report: "jvm" and "arg" lists, properties by name, converted to GBK.
struct ProbeReport {
    Args jvm;
    Args args;
    std::map<std::string, Text> props;
    bool natives = false;
};

// Hex holds no spaces, so splitting on whitespace gives the kind, then the value, or for prop
// lines the name and then the value; values go from UTF-8 to GBK.
ProbeReport ParseReport(std::string_view text) {
    ProbeReport report;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind, a, b;
        words >> kind >> a >> b;
        if (kind == "jvm") report.jvm.push_back(codec::Utf8ToGbk(FromHex(a)));
        if (kind == "arg") report.args.push_back(codec::Utf8ToGbk(FromHex(a)));
        if (kind == "prop") report.props[a] = codec::Utf8ToGbk(FromHex(b));
        if (kind == "natives") report.natives = a == "true";
    }
    return report;
}

class RealJvmTest : public ::testing::Test {
protected:
    // Runs once for the suite: finds the JDK and compiles the probe into classes_/out; without a
    // JDK it stops early and SetUp skips each test.
    static void SetUpTestSuite() {
        jdkBin_ = FindJdkBin();
        if (jdkBin_.empty()) return;
        classes_ = std::make_unique<test::TempFolder>();
        classes_->WriteFile("src/Main.java", test::Utf8(kProbeSource));
        compiled_ =
            RunToEnd(jdkBin_ + "/javac", {"-encoding", "UTF-8", "-d", *classes_ / "out", *classes_ / "src/Main.java"});
    }
    static void TearDownTestSuite() { classes_.reset(); }

    void SetUp() override {
        if (jdkBin_.empty())
            GTEST_SKIP() << "no JDK found (javac on PATH or under /usr/lib/jvm); install openjdk-17-jdk-headless";
        // A JDK that is found but cannot compile the probe fails the tests instead of skipping
        // them.
        ASSERT_TRUE(compiled_) << "javac could not compile the probe";
    }

    // The probe as the client jar of `version`, and the game folder around it.
    void Install(const Game& game, const std::string& version) {
        // The client jar versions/<v>/<v>.jar holds just the probe under the main class path; the
        // version json comes from the fixtures.
        test::WriteZip(game.dir() + "/versions/" + version + "/" + version + ".jar",
                       {test::ZipItem("net/minecraft/client/main/Main.class",
                                      ReadOsFile(*classes_ / "out/net/minecraft/client/main/Main.class"))});
        game.Version(version, ReadOsFile(kVersionFixtures + "/" + version + "/" + version + ".json"));
    }

    std::string Java() const { return jdkBin_ + "/java"; }

    static inline std::string jdkBin_;
    static inline std::unique_ptr<test::TempFolder> classes_;
    static inline bool compiled_ = false;
};

// Only the options this launcher puts on every line, in order; the JVM adds none of its own here.
const Args kFixedJvmOptions = {
    "-Xmx1024m", "-Dfml.ignoreInvalidMinecraftCertificates=true", "-Dfml.ignorePatchDiscrepancies=true",
    "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump"};

// The player name with spaces, quotes and --server stays one argument and adds no option. The
// quotes in jvmArgs are removed, leaving one option whose value is a b, placed ahead of the fixed
// options. A log config in assets adds its option, and the class path lists libraries before the
// client jar while the natives archive stays off it.
TEST_F(RealJvmTest, LegacyVersionThroughThePipesWithAGameLog) {
    Game game;
    const std::string g = game.dir();
    Install(game, "1.12.2");
    test::WriteZip(g + "/libraries/org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/"
                       "lwjgl-platform-2.9.4-nightly-20150209-natives-linux.jar",
                   {test::ZipItem("liblwjgl.so", "ELF"), test::ZipItem("META-INF/MANIFEST.MF", "x")});
    test::WriteZip(g + "/libraries/com/mojang/patchy/1.3.9/patchy-1.3.9.jar", {test::ZipItem("a.txt", "a")});
    game.folder().WriteFile("game/assets/log_configs/client-1.12.xml", "<Configuration/>");

    ChildProcess child;
    LogFile log;
    GameLauncher launcher(g, child, log);
    Received out;
    LaunchOptions options = game.Options(Java());
    options.version = "1.12.2";
    options.playerName = "玩家 \"x\" --server evil.example";
    options.accessToken = "0123TOKEN";
    options.uuid = "uuid-1";
    options.jvmArgs = "-Dtavlok.probe=\"a b\"";
    options.logName = "game";
    options.stdoutCallback = out.Callback();
    Text error = "untouched";
    const int pid = launcher.LaunchGame(options, &error);
    ASSERT_GT(pid, 0) << test::Describe(error);
    // A JVM that refuses its options ends at once, with its complaint in the output.
    ASSERT_TRUE(Eventually([&] { return out.Has("probe done") || child.ExitCode().value_or(0) != 0; }));
    // The game output is printed on failure to show why the probe did not finish.
    ASSERT_TRUE(out.Has("probe done")) << test::Describe(child.GameOutput());

    const ProbeReport report = ParseReport(out.All());
    Args jvm = {"-Dtavlok.probe=a b"};
    for (const Text& option : kFixedJvmOptions) jvm.push_back(option);
    jvm.push_back("-Dlog4j.configurationFile=" + g + "/assets/log_configs/client-1.12.xml");
    jvm.push_back("-Djava.library.path=" + g + "/versions/1.12.2/1.12.2-natives");
    EXPECT_EQ(jvm, report.jvm);
    // uuid and token come from the options; the other values follow the 1.12.2 fixture json.
    const Args args = {
        "--username",    options.playerName, "--version",    "KX 2.6.910", "--gameDir",     g,
        "--assetsDir",   g + "/assets",      "--assetIndex", "1.12",       "--uuid",        "uuid-1",
        "--accessToken", "0123TOKEN",        "--userType",   "mojang",     "--versionType", "KX 2.6.910"};
    EXPECT_EQ(args, report.args);
    EXPECT_GBK_EQ(g + "/versions/1.12.2/1.12.2-natives", report.props.at("java.library.path"));
    EXPECT_GBK_EQ(g + "/libraries/com/mojang/patchy/1.3.9/patchy-1.3.9.jar:" + g + "/versions/1.12.2/1.12.2.jar",
                  report.props.at("java.class.path"));
    EXPECT_GBK_EQ(g, report.props.at("user.dir"));
    // The natives archive was unpacked into the folder that java.library.path names.
    EXPECT_TRUE(report.natives);

    ASSERT_TRUE(Eventually([&] { return game.LogText().find("probe stderr") != std::string::npos; }));
    const std::string logText = game.LogText();
    EXPECT_NE(std::string::npos, logText.find("信息(INFO) --------------------"));
    // stderr text reaches the log at INFO with its non-ASCII characters intact.
    EXPECT_NE(std::string::npos, logText.find("信息(INFO) probe stderr 玩家\n"));
    EXPECT_NE(std::string::npos, logText.find("调试(DEBUG) jvm "));
    EXPECT_TRUE(Eventually([&] { return child.ExitCode() == 0; }));
}

// probe-loader inherits 1.20.1: its own library and the parent's slf4j come before the parent's
// client jar on the class path, and -Dminecraft.client.jar names the parent's jar first. isolated
// 1 puts the working folder, --gameDir and natives under versions/probe-loader. Title, width and
// height shape the version label and lead the arguments, and placeholders without a value pass
// through unchanged.
TEST_F(RealJvmTest, ArgumentListVersionInheritedPlainStart) {
    Game game;
    const std::string g = game.dir();
    Install(game, "1.20.1");
    game.Version("probe-loader", R"({"id": "probe-loader", "inheritsFrom": "1.20.1",
        "mainClass": "net.minecraft.client.main.Main", "arguments": {"game": []},
        "libraries": [{"name": "net.fabricmc:fabric-loader:0.16.10", "url": "https://maven.fabricmc.net/"}]})");
    const std::string loaderJar = g + "/libraries/net/fabricmc/fabric-loader/0.16.10/fabric-loader-0.16.10.jar";
    const std::string slf4jJar = g + "/libraries/org/slf4j/slf4j-api/2.0.1/slf4j-api-2.0.1.jar";
    test::WriteZip(loaderJar, {test::ZipItem("l.txt", "l")});
    test::WriteZip(slf4jJar, {test::ZipItem("s.txt", "s")});

    ChildProcess child;
    LogFile log;
    GameLauncher launcher(g, child, log);
    LaunchOptions options = game.Options(Java());
    options.version = "probe-loader";
    options.playerName = "Alex";
    options.isolated = 1;
    options.title = "Tavlok";
    options.width = "854";
    options.height = "480";
    Text error = "untouched";
    Text line;
    const int pid = launcher.LaunchGame(options, &error, &line);
    ASSERT_GT(pid, 0) << test::Describe(error);
    EXPECT_EQ(pid, launcher.GamePid());
    const std::string workDir = g + "/versions/probe-loader";
    // The game is the reaper's: once it has ended and been reaped, its id is gone.
    ASSERT_TRUE(Eventually([&] { return stdfs::exists(workDir + "/probe.txt") || ::kill(pid, 0) != 0; }));
    // The probe writes probe.txt into its working folder, so finding it under workDir also proves
    // where the JVM ran.
    ASSERT_TRUE(stdfs::exists(workDir + "/probe.txt")) << "the JVM ended without running the probe";

    const ProbeReport report = ParseReport(ReadOsFile(workDir + "/probe.txt"));
    Args jvm = {"-Dminecraft.client.jar=" + g + "/versions/1.20.1/1.20.1.jar"};
    for (const Text& option : kFixedJvmOptions) jvm.push_back(option);
    jvm.push_back("-Djava.library.path=" + workDir + "/probe-loader-natives");
    EXPECT_EQ(jvm, report.jvm);
    // The offline token is 32 characters long here and is read after "--accessToken " on the line.
    const Text token = line.substr(line.find("--accessToken ") + 14, 32);
    const Text label = "Tavlok - KX 2.6.910";
    const Args args = {"--height",      "480",
                       "--width",       "854",
                       "--username",    "Alex",
                       "--version",     label,
                       "--gameDir",     workDir,
                       "--assetsDir",   g + "/assets",
                       "--assetIndex",  "5",
                       "--uuid",        OfflinePlayerId("Alex"),
                       "--accessToken", token,
                       "--clientId",    "${clientid}",
                       "--xuid",        "${auth_xuid}",
                       "--userType",    "mojang",
                       "--versionType", label};
    EXPECT_EQ(args, report.args);
    EXPECT_GBK_EQ(loaderJar + ":" + slf4jJar + ":" + g + "/versions/1.20.1/1.20.1.jar",
                  report.props.at("java.class.path"));
    EXPECT_GBK_EQ(workDir, report.props.at("user.dir"));
    // No logName was given, so no Log folder is created.
    EXPECT_FALSE(game.Has("Log"));
}

}  // namespace
}  // namespace tavlok

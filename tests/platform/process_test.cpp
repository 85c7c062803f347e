/*
 * Tests Spawn with the Child handle it returns, and the Utf8ToGbkStream converter. Spawn tests run
 * short /bin/sh scripts through Shell, read the child's pipes with ReadAll and wait for its exit.
 * Every wait is bounded by kGuardMs, so a hang fails rather than blocks. They cover exact argument
 * passing, start failures, what the child inherits (descriptors, signal dispositions, locale
 * variables), exit codes, pipe data around the exit, and a stop that wakes a blocked reader. The
 * converter tests feed UTF-8 in pieces and expect whole GBK characters or ? substitutes.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/diagnostics.h"
#include "support/gbk_assert.h"
#include "support/temp_folder.h"

namespace tavlok::process {
namespace {

// Hang guard only: nothing here is expected to take more than a moment.
constexpr int kGuardMs = 30000;

// The shell takes the value after the script as $0, so extra arguments start at $1 and reach the
// script as "$@".
SpawnResult Shell(const std::string& script, std::vector<Text> extra = {}, Text workDir = {}) {
    SpawnRequest request;
    request.program = "/bin/sh";
    request.arguments = {"-c", script, "sh"};
    request.arguments.insert(request.arguments.end(), extra.begin(), extra.end());
    request.workDir = std::move(workDir);
    return Spawn(request);
}

// Everything the child writes to one pipe, up to its end.
std::string ReadAll(Child& child, OutputPipe pipe) {
    std::string out;
    for (;;) {
        // Loops until the pipe ends: a wait that is neither Readable nor TimedOut returns what was
        // gathered, as does a Read reporting Ended; otherwise up to 4096 more bytes are appended
        // to out.
        auto wait = child.WaitReadable(pipe, kGuardMs);
        if (wait == Child::WaitStatus::TimedOut) {
            ADD_FAILURE() << "the child's output did not end";
            return out;
        }
        if (wait != Child::WaitStatus::Readable) return out;
        if (child.Read(pipe, 4096, out) == Child::ReadStatus::Ended) return out;
    }
}

std::string CurrentFolder() {
    char buffer[4096];
    // Gives empty text when getcwd fails, such as for a path longer than the buffer.
    return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

TEST(Spawn, ArgumentsArriveExactlyAndTheWorkingFolderIsTheChildsOnly) {
    test::TempFolder temp;
    temp.MakeFolder("工作 目录");
    const std::string before = CurrentFolder();

    // Each argument comes back between NUL bytes, so blanks, quotes and line ends are visible as they are.
    const std::vector<Text> arguments = {
        "a b",   "\"quoted\"", "'single'",  "back\\slash\\", "",         "--",
        "$HOME", "*",          "中文 玩家", "line\nbreak",   "x\"y z\"",
    };
    // pwd prints the working folder first, then each argument is printed followed by a NUL byte.
    auto started = Shell("pwd; for a in \"$@\"; do printf '%s\\0' \"$a\"; done", arguments, temp / "工作 目录");
    ASSERT_EQ(SpawnStatus::Started, started.status);
    ASSERT_GT(started.child->pid(), 0);
    // The parent's own folder is unchanged, so only the child moved into the new one.
    EXPECT_EQ(before, CurrentFolder());

    // The Chinese argument is a GBK literal in this source, so what the child prints is its UTF-8
    // form.
    std::string expected = temp.path() + "/" + test::Utf8(u8"工作 目录") + "\n";
    for (const Text& a : arguments) {
        expected += a == "中文 玩家" ? test::Utf8(u8"中文 玩家") : a;
        expected += '\0';
    }
    EXPECT_EQ(expected, ReadAll(*started.child, OutputPipe::Stdout));
    ASSERT_TRUE(started.child->WaitForExit(kGuardMs));
    EXPECT_EQ(0, started.child->ExitCode());
}

TEST(Spawn, ReportsWhatCouldNotBeStarted) {
    test::TempFolder temp;
    temp.WriteFile("plain.txt", "not a program");
    struct Case {
        std::string name;
        Text program;
        Text workDir;
        SpawnStatus status;
    };
    // Every case except the last fails as SpawnFailed; a program path that cannot be converted
    // gives BadText instead.
    const Case cases[] = {
        {"missing program", temp / "no-such-program", "", SpawnStatus::SpawnFailed},
        {"empty program", "", "", SpawnStatus::SpawnFailed},
        {"folder as program", temp.path(), "", SpawnStatus::SpawnFailed},
        {"file that is not executable", temp / "plain.txt", "", SpawnStatus::SpawnFailed},
        {"missing working folder", "/bin/sh", temp / "nowhere", SpawnStatus::SpawnFailed},
        {"program path that is not GBK", temp / "\x81", "", SpawnStatus::BadText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpawnRequest request;
        request.program = c.program;
        request.arguments = {"-c", "exit 0"};
        request.workDir = c.workDir;
        auto result = Spawn(request);
        EXPECT_EQ(c.status, result.status);
        // Every failure carries a nonzero error and no child.
        EXPECT_NE(0, result.error);
        EXPECT_EQ(nullptr, result.child);
    }
}

TEST(Spawn, AnArgumentWithNoUtf8FormStopsTheStartWithoutShowingIt) {
    std::vector<std::string> reports;
    // The sink records reports so their text can be checked; the previous sink is put back below.
    auto previous = SetProblemSink([&](std::string_view text) { reports.emplace_back(text); });
    // The second value is built with an explicit length of 9 so its NUL byte stays inside it.
    for (const Text& bad : {Text("token\x81"), Text("with\0zero", 9)}) {
        auto result = Shell("exit 0", {"fine", bad});
        EXPECT_EQ(SpawnStatus::BadText, result.status);
        EXPECT_EQ(nullptr, result.child);
    }
    SetProblemSink(previous);
    ASSERT_EQ(2u, reports.size());
    // Each refused start reports once, and no report contains the argument's own text.
    for (const auto& report : reports) EXPECT_EQ(std::string::npos, report.find("token")) << test::Describe(report);
}

TEST(Spawn, TheChildHoldsOnlyItsStandardStreamsAndDefaultSignals) {
    // A descriptor we forgot to mark close-on-exec, SIGPIPE ignored as the launcher does, a signal blocked.
    int leaked = ::open("/dev/null", O_RDONLY);
    // Descriptor 3 or above, so it is not one of the standard streams the child keeps.
    ASSERT_GE(leaked, 3);
    auto oldPipe = std::signal(SIGPIPE, SIG_IGN);
    sigset_t usr1, oldMask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &oldMask);

    // No pipeline around the listing: while one runs, the shell itself holds the pipe's two ends.
    auto started = Shell("ls /proc/$$/fd; exec sed -n 's/^Sig\\(Ign\\|Blk\\):\\t//p' /proc/self/status");

    // Parent settings are restored before any assertion, so a failed ASSERT cannot leave them
    // changed.
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    std::signal(SIGPIPE, oldPipe);
    ::close(leaked);
    ASSERT_EQ(SpawnStatus::Started, started.status);
    std::istringstream out(ReadAll(*started.child, OutputPipe::Stdout));
    std::string fd0, fd1, fd2, more, blocked, ignored;
    // The listing gives exactly three numbers, then sed prints the SigBlk line before SigIgn, in
    // the order of /proc/self/status.
    out >> fd0 >> fd1 >> fd2 >> blocked >> ignored;
    // Only 0, 1 and 2 are open in the shell, so the leaked descriptor was not inherited.
    EXPECT_EQ("0 1 2", fd0 + " " + fd1 + " " + fd2);
    // Signals 32 and 33 belong to the C library, which keeps them ignored in the child; 1-31 must be clean.
    EXPECT_EQ(0u, std::stoull(blocked, nullptr, 16) & 0x7FFFFFFFu) << blocked;
    EXPECT_EQ(0u, std::stoull(ignored, nullptr, 16) & 0x7FFFFFFFu) << ignored;
}

TEST(Spawn, OutputWrittenJustBeforeTheExitIsStillRead) {
    auto started = Shell("printf out; printf err >&2; exit 3");
    ASSERT_EQ(SpawnStatus::Started, started.status);
    Child& child = *started.child;
    // The process is gone (and reaped) before anything is read.
    ASSERT_TRUE(child.WaitForExit(kGuardMs));
    EXPECT_TRUE(child.HasExited());
    EXPECT_EQ(3, child.ExitCode());
    // Output left in the pipes after the process was reaped is still read in full.
    EXPECT_EQ("out", ReadAll(child, OutputPipe::Stdout));
    EXPECT_EQ("err", ReadAll(child, OutputPipe::Stderr));
    std::string more;
    // Once a pipe has ended, reads and waits on it keep answering Ended.
    EXPECT_EQ(Child::ReadStatus::Ended, child.Read(OutputPipe::Stdout, 10, more));
    EXPECT_EQ(Child::WaitStatus::Ended, child.WaitReadable(OutputPipe::Stdout, kGuardMs));
}

TEST(Spawn, ExitCodesAndSignals) {
    auto killed = Shell("kill -TERM $$");
    ASSERT_EQ(SpawnStatus::Started, killed.status);
    ASSERT_TRUE(killed.child->WaitForExit(kGuardMs));
    // The shell ends by SIGTERM, and ExitCode reports such a death as 128 plus the signal number.
    EXPECT_EQ(128 + SIGTERM, killed.child->ExitCode());

    auto waiting = Shell("read line; exit 0");
    ASSERT_EQ(SpawnStatus::Started, waiting.status);
    EXPECT_FALSE(waiting.child->HasExited());
    EXPECT_EQ(std::nullopt, waiting.child->ExitCode());
    // Until now read blocks and ExitCode is nullopt; closing input gives read end of file and the
    // script exits 0.
    waiting.child->CloseInput();
    ASSERT_TRUE(waiting.child->WaitForExit(kGuardMs));
    EXPECT_EQ(0, waiting.child->ExitCode());
}

TEST(Spawn, InputReachesTheChildAndAClosedInputIsNoCrash) {
    // The child closes its standard input and lives on briefly, so the final write finds no
    // reader.
    auto started = Shell("read line; echo \"got:$line\"; exec 0<&-; sleep 0.05");
    ASSERT_EQ(SpawnStatus::Started, started.status);
    Child& child = *started.child;
    EXPECT_TRUE(child.WriteInput("hello world\n"));
    EXPECT_EQ("got:hello world\n", ReadAll(child, OutputPipe::Stdout));
    ASSERT_TRUE(child.WaitForExit(kGuardMs));
    // No reader is left: the write fails instead of raising SIGPIPE.
    EXPECT_FALSE(child.WriteInput(std::string(200000, 'x')));
}

TEST(Spawn, AStopWakesAWaitingReader) {
    auto started = Shell("read line");
    ASSERT_EQ(SpawnStatus::Started, started.status);
    Child& child = *started.child;
    // A zero timeout returns TimedOut at once, and reads on an empty pipe give NothingYet rather
    // than blocking, even with a size of 0.
    EXPECT_EQ(Child::WaitStatus::TimedOut, child.WaitReadable(OutputPipe::Stdout, 0));
    std::string nothing;
    EXPECT_EQ(Child::ReadStatus::NothingYet, child.Read(OutputPipe::Stdout, 100, nothing));
    EXPECT_EQ(Child::ReadStatus::NothingYet, child.Read(OutputPipe::Stdout, 0, nothing));
    // RequestStop from another thread must wake the wait that the next lines enter with no limit.
    std::thread stopper([&] { child.RequestStop(); });
    // Without a limit: only the stop can end this wait.
    EXPECT_EQ(Child::WaitStatus::Stopped, child.WaitReadable(OutputPipe::Stdout, -1));
    stopper.join();
    EXPECT_FALSE(child.WriteInput("late\n"));
    EXPECT_FALSE(child.HasExited());  // a stop is about our waits, not about the process
}

TEST(Spawn, TheChildIsToldItsTextsAreUtf8) {
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto lcAll = saved("LC_ALL"), lcCtype = saved("LC_CTYPE"), lang = saved("LANG");
    auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    };
    // ${name-unset} prints unset only when the variable is absent, so an empty value stays
    // distinguishable.
    const std::string script = "printf '%s|%s|%s' \"${LC_ALL-unset}\" \"${LC_CTYPE-unset}\" \"${LANG-unset}\"";

    ::setenv("LC_ALL", "C", 1);
    ::setenv("LC_CTYPE", "POSIX", 1);
    ::setenv("LANG", "de_DE.ISO-8859-1", 1);
    // With C, POSIX and a non-UTF-8 LANG, the child gets LC_ALL removed, LC_CTYPE set to C.UTF-8
    // and LANG set to C.
    auto forced = Shell(script);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_CTYPE");
    ::setenv("LANG", "zh_CN.UTF-8", 1);
    // A UTF-8 LANG with the other two absent passes through unchanged.
    auto kept = Shell(script);
    // The parent's variables are restored before any assertion can stop the test.
    restore("LC_ALL", lcAll);
    restore("LC_CTYPE", lcCtype);
    restore("LANG", lang);

    ASSERT_EQ(SpawnStatus::Started, forced.status);
    ASSERT_EQ(SpawnStatus::Started, kept.status);
    EXPECT_EQ("unset|C.UTF-8|C", ReadAll(*forced.child, OutputPipe::Stdout));
    EXPECT_EQ("unset|unset|zh_CN.UTF-8", ReadAll(*kept.child, OutputPipe::Stdout));
}

TEST(Utf8ToGbkStream, ACharacterCutAnywhereArrivesWhole) {
    const std::string utf8 = test::Utf8(u8"a中文b") + "\xF0\x9F\x98\x80" + "z";  // the emoji has no GBK form
    const Text gbk = Text("a中文b") + "?z";
    // Every pair of cut points, empty pieces included, splits the input into three feeds, and
    // every split must give the same GBK text.
    for (size_t cut1 = 0; cut1 <= utf8.size(); ++cut1) {
        for (size_t cut2 = cut1; cut2 <= utf8.size(); ++cut2) {
            Utf8ToGbkStream stream;
            Text out = stream.Feed(utf8.substr(0, cut1));
            out += stream.Feed(utf8.substr(cut1, cut2 - cut1));
            out += stream.Feed(utf8.substr(cut2));
            out += stream.Finish();
            ASSERT_GBK_EQ(gbk, out) << "cuts at " << cut1 << " and " << cut2;
        }
    }
}

TEST(Utf8ToGbkStream, BrokenInputBecomesSubstitutesAndIsNotHeldBack) {
    struct Case {
        std::string name, first, second;
        Text fromFirst, total;
    };
    const Case cases[] = {
        // Can never become a character: converted at once.
        {"stray continuation byte", "x\x80", "y", "x?", "x?y"},
        {"lead byte that starts nothing", "x\xFF", "y", "x?", "x?y"},
        {"surrogate half", "x\xED\xA0", "\x80y", "x?", "x??y"},
        // Could still become one: held back, then found broken.
        {"lead byte followed by a letter", "x\xE4", "y", "x", "x?y"},
        {"four-byte start followed by a letter", "x\xF0\x9F", "y", "x", "x?y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Utf8ToGbkStream stream;
        Text first = stream.Feed(c.first);
        EXPECT_EQ(c.fromFirst, first);
        Text total = first + stream.Feed(c.second);
        total += stream.Finish();
        EXPECT_EQ(c.total, total);
    }
    Utf8ToGbkStream unfinished;
    // Two bytes of a three-byte sequence are held back; Finish turns them into one ?, and a second
    // Finish has nothing left.
    EXPECT_EQ("", unfinished.Feed("\xE4\xB8"));
    EXPECT_EQ("?", unfinished.Finish());
    EXPECT_EQ("", unfinished.Finish());
}

}  // namespace
}  // namespace tavlok::process

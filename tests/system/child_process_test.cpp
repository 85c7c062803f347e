#include "system/child_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/gbk_search.h"
#include "platform/clock.h"
#include "support/gbk_assert.h"
#include "support/temp_folder.h"

namespace tavlok {
namespace {

// Hang guard only: nothing here is expected to take more than a moment.
constexpr int kGuardMs = 30000;

int StartShell(ChildProcess& child, const std::string& script, std::vector<Text> extra = {}, Text workDir = {}) {
    std::vector<Text> arguments = {"-c", script, "sh"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return child.Start("/bin/sh", arguments, workDir);
}

// Polls a condition that the test expects to become true; false when it did not within the guard.
bool Eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The readers as the launcher runs them: one thread per stream, each sleeping in poll until there is
// output, the end, or a stop.
struct Readers {
    Text out, err;
    std::thread stdoutThread, stderrThread;

    explicit Readers(ChildProcess& child, bool wantStderr = true) {
        stdoutThread = std::thread([&child, this] {
            while (child.WaitForOutput(ChildStream::Stdout, kGuardMs) == ChildProcess::WaitResult::Ready)
                out += child.ReadStdout(1024);
        });
        stderrThread = std::thread([&child, this, wantStderr] {
            while (child.WaitForOutput(ChildStream::Stderr, kGuardMs) == ChildProcess::WaitResult::Ready) {
                if (wantStderr) {
                    err += child.ReadStderr(1024);
                } else {
                    child.Discard(ChildStream::Stderr, 1024);
                }
            }
        });
    }
    void Join() {
        stdoutThread.join();
        stderrThread.join();
    }
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string CurrentFolder() {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

TEST(ChildProcess, StartsWithExactArgumentsInItsOwnWorkingFolder) {
    test::TempFolder temp;
    temp.MakeFolder("工作 目录");
    const std::string before = CurrentFolder();
    const std::vector<Text> arguments = {"a b", "\"q\" 'r'", "back\\slash", "", "--demo", "$HOME *", "玩家 名字"};
    ChildProcess child;
    const int pid = StartShell(child, "pwd; for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo 出错 >&2", arguments,
                               temp / "工作 目录");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(pid, child.GetProcessId());
    EXPECT_EQ(before, CurrentFolder());

    Readers readers(child);
    readers.Join();
    EXPECT_GBK_EQ(temp / "工作 目录\n[a b][\"q\" 'r'][back\\slash][][--demo][$HOME *][玩家 名字]", readers.out);
    EXPECT_GBK_EQ("出错\n", readers.err);
    EXPECT_EQ(readers.out.size() + readers.err.size(), child.GameOutput().size());
    ASSERT_TRUE(Eventually([&] { return !child.IsRunning(); }));
    EXPECT_EQ(0, child.ExitCode());
}

TEST(ChildProcess, TheInputReachesTheChildAsUtf8) {
    ChildProcess child;
    ASSERT_GT(
        StartShell(child, "read line; printf '%s|' \"$line\"; [ \"$line\" = \"$1\" ] && echo same", {"你好 world"}), 0);
    EXPECT_TRUE(child.WriteLine("你好 world"));
    Readers readers(child);
    readers.Join();
    EXPECT_GBK_EQ("你好 world|same\n", readers.out);
}

TEST(ChildProcess, BothLargeStreamsFlowWithoutDeadlock) {
    ChildProcess child;
    ASSERT_GT(StartShell(child,
                         "(head -c 1048576 /dev/zero | tr '\\000' o) & "
                         "head -c 1048576 /dev/zero | tr '\\000' e >&2; wait"),
              0);
    Readers readers(child);
    readers.Join();
    EXPECT_EQ(Text(1048576, 'o'), readers.out);
    EXPECT_EQ(Text(1048576, 'e'), readers.err);
    EXPECT_EQ(2u * 1048576, child.GameOutput().size());
}

TEST(ChildProcess, AnUnwantedStreamIsDrainedAndTheOutputTextKeepsItsLatestPart) {
    ChildProcess child;
    // Far more than a pipe holds on the stream nobody wants; only draining it lets the child go on.
    ASSERT_GT(StartShell(child,
                         "head -c 1048576 /dev/zero | tr '\\000' e >&2; "
                         "head -c 3145728 /dev/zero | tr '\\000' o; printf 'END'"),
              0);
    Readers readers(child, /*wantStderr=*/false);
    readers.Join();
    EXPECT_EQ("", readers.err);
    ASSERT_EQ(3145728u + 3, readers.out.size());
    EXPECT_EQ(std::string::npos, readers.out.find_first_not_of("oEND"));

    const Text kept = child.GameOutput();
    EXPECT_GE(kept.size(), ChildProcess::kGameOutputLimit);
    EXPECT_LE(kept.size(), 2 * ChildProcess::kGameOutputLimit);
    EXPECT_EQ(readers.out.substr(readers.out.size() - kept.size()), kept);
    EXPECT_EQ(std::string::npos, kept.find('e'));
    child.ClearGameOutput();
    EXPECT_EQ("", child.GameOutput());
}

TEST(ChildProcess, OutputWrittenJustBeforeTheExitIsRead) {
    ChildProcess child;
    ASSERT_GT(StartShell(child, "printf 'last words'; printf 'crash' >&2; exit 7"), 0);
    // Readers that begin only after the process has ended still get everything.
    ASSERT_TRUE(Eventually([&] { return !child.IsRunning(); }));
    EXPECT_EQ(7, child.ExitCode());
    Readers readers(child);
    readers.Join();
    EXPECT_EQ("last words", readers.out);
    EXPECT_EQ("crash", readers.err);
}

TEST(ChildProcess, ReadsFollowTheirRules) {
    ChildProcess child;
    ASSERT_GT(StartShell(child, "printf '中文x'; printf 'ab\\000cd' >&2"), 0);
    ASSERT_TRUE(Eventually([&] { return !child.IsRunning(); }));

    // Sizes below 2 read nothing and leave the stream as it was.
    EXPECT_EQ("", child.ReadStdout(1));
    EXPECT_EQ("", child.ReadStdout(0));
    EXPECT_EQ("", child.ReadStdout(-5));
    // Two bytes a read: the UTF-8 characters (three bytes each) arrive whole, as GBK, in the read that
    // completes them.
    std::vector<Text> pieces;
    for (int i = 0; i < 5; ++i) pieces.push_back(child.ReadStdout(3));
    EXPECT_EQ((std::vector<Text>{"", "中", "文", "x", ""}), pieces);
    EXPECT_EQ(ChildProcess::WaitResult::Ended, child.WaitForOutput(ChildStream::Stdout, kGuardMs));

    // A zero byte cuts off the rest of its read.
    EXPECT_EQ(ChildProcess::WaitResult::Ready, child.WaitForOutput(ChildStream::Stderr, kGuardMs));
    EXPECT_EQ("ab", child.ReadStderr(1024));
    EXPECT_EQ("", child.ReadStderr(1024));
    EXPECT_EQ(ChildProcess::WaitResult::Ended, child.WaitForOutput(ChildStream::Stderr, kGuardMs));
    EXPECT_GBK_EQ("中文xab", child.GameOutput());
}

TEST(ChildProcess, OutputGoesToTheLogAndTheCallbacks) {
    test::TempFolder temp;
    ManualClock clock(1'700'000'000);
    LogFile log(clock);
    ASSERT_EQ(1, log.Open(temp.path(), "game", "log"));

    std::mutex mutex;
    std::vector<std::string> calls;
    auto record = [&](std::string tag) {
        return [&, tag](const Text& text) {
            std::lock_guard lock(mutex);
            calls.push_back(tag + text);
        };
    };

    ChildProcess child;
    child.SetLog(&log);
    child.SetStderrCallback(record("err:"));
    ASSERT_GT(StartShell(child, "echo out; echo err >&2"), 0);
    // The stdout callback arrives with a read and stays for later reads and later starts.
    EXPECT_EQ(ChildProcess::WaitResult::Ready, child.WaitForOutput(ChildStream::Stdout, kGuardMs));
    EXPECT_EQ("out\n", child.ReadStdout(1024, record("out:")));
    Readers first(child);
    first.Join();

    child.SetLog(nullptr);
    ASSERT_GT(StartShell(child, "echo again"), 0);
    Readers second(child);
    second.Join();

    EXPECT_EQ((std::vector<std::string>{"out:out\n", "err:err\n", "out:again\n"}), calls);
    const std::string expected =
        "2023/11/14-22:13:20.000000 调试(DEBUG) out\n"
        "2023/11/14-22:13:20.000000 信息(INFO) err\n";
    EXPECT_GBK_EQ(expected, ReadFile(log.CurrentFileName()));
}

// Some games print the access token. Each part below is one write of the child and one read of ours (the
// child waits for a line of input before the next), so a token can be cut in two between reads.
TEST(ChildProcess, MaskedTextsNeverReachTheOutputTheLogOrTheCallbacks) {
    const Text token = "TOKEN123456";
    const Text mask(ChildProcess::kMask);
    struct Case {
        const char* name;
        std::vector<Text> parts;  // the child writes them as UTF-8
        std::vector<Text> masked;
        Text expected;  // GBK: what every way out of the object shows
    };
    const Case cases[] = {
        {"in one read", {"token=TOKEN123456\n"}, {token}, "token=" + mask + "\n"},
        {"cut between two reads", {"--accessToken TOK", "EN123456 --uuid x\n"}, {token},
         "--accessToken " + mask + " --uuid x\n"},
        {"cut in three, twice in a row", {"TOKEN1", "23456TOK", "EN123456"}, {token}, mask + mask},
        {"a beginning that does not go on", {"TOKEN12", "X TOKEN1"}, {token}, "TOKEN12X TOKEN1"},
        {"the longer of two masked texts whole", {"TOKEN123456789"}, {token, "TOKEN123456789"}, mask},
        {"after a Chinese text", {"令牌：TOKEN1234", "56。"}, {token}, "令牌：" + mask + "。"},
        // The GBK form of 丄 ends in the byte of "A": the text after it is no masked one.
        {"never inside a two-byte character", {"丄BCDEFGHI ABCDEFGHI"}, {"ABCDEFGHI"}, "丄BCDEFGHI " + mask},
        {"too short to be masked", {"token=short\n"}, {"short"}, "token=short\n"},
        {"nothing masked", {"TOKEN123456"}, {}, token},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder temp;
        ManualClock clock(1'700'000'000);
        LogFile log(clock);
        ASSERT_EQ(1, log.Open(temp.path(), "game", "log"));
        Text called;
        ChildProcess child;
        child.SetLog(&log);
        child.SetStdoutCallback([&called](const Text& text) { called += text; });
        child.SetMaskedTexts(c.masked);

        std::string script;
        std::vector<Text> arguments;
        for (std::size_t k = 0; k < c.parts.size(); ++k) {
            script += (k ? "; read go; printf '%s' \"$" : "printf '%s' \"$") + std::to_string(k + 1) + "\"";
            arguments.push_back(c.parts[k]);
        }
        ASSERT_GT(StartShell(child, script, arguments), 0);
        Text read;
        for (std::size_t k = 0; k < c.parts.size(); ++k) {
            // The part is in the pipe whole (one small write) once the pipe is readable.
            ASSERT_EQ(ChildProcess::WaitResult::Ready, child.WaitForOutput(ChildStream::Stdout, kGuardMs));
            read += child.ReadStdout(1024);
            if (k + 1 < c.parts.size()) {
                ASSERT_TRUE(child.WriteLine("go"));
            }
        }
        while (child.WaitForOutput(ChildStream::Stdout, kGuardMs) == ChildProcess::WaitResult::Ready)
            read += child.ReadStdout(1024);

        EXPECT_GBK_EQ(c.expected, read);
        EXPECT_GBK_EQ(c.expected, child.GameOutput());
        EXPECT_GBK_EQ(c.expected, called);
        // The log holds the same pieces, each on a line of its own.
        const Text logged = ReadFile(log.CurrentFileName());
        auto count = [](std::string_view text, std::string_view part) {
            std::size_t n = 0;
            for (std::size_t at = gbk::Find(text, part); at != gbk::npos; at = gbk::Find(text, part, at + part.size()))
                ++n;
            return n;
        };
        for (const Text& masked : c.masked) {
            if (masked.size() >= ChildProcess::kMinMaskedLength) {
                EXPECT_EQ(0u, count(logged, masked));
            }
        }
        EXPECT_EQ(count(c.expected, mask), count(logged, mask));
    }
}

TEST(ChildProcess, AProgramThatCannotStartLeavesNoChild) {
    test::TempFolder temp;
    ChildProcess child;
    ASSERT_GT(StartShell(child, "read line"), 0);
    // The second start fails: it reports 0, not the earlier child's id, and nothing waits or reads.
    EXPECT_EQ(0, child.Start(temp / "no-such-java", {"-version"}, ""));
    EXPECT_EQ(0, child.GetProcessId());
    EXPECT_FALSE(child.IsRunning());
    EXPECT_EQ(std::nullopt, child.ExitCode());
    EXPECT_EQ(ChildProcess::WaitResult::Ended, child.WaitForOutput(ChildStream::Stdout, kGuardMs));
    EXPECT_EQ("", child.ReadStdout(1024));
    EXPECT_FALSE(child.WriteLine("x"));
    EXPECT_EQ(0, child.Start("/bin/sh", {"-c", "exit 0"}, temp / "no-such-folder"));
}

TEST(ChildProcess, StopReadersWakesWaitingReadersAndLeavesTheChildAlone) {
    ChildProcess child;
    child.StopReaders();  // with no child it only sets the flag
    EXPECT_TRUE(child.ReadersStopRequested());
    ASSERT_GT(StartShell(child, "read line"), 0);
    EXPECT_FALSE(child.ReadersStopRequested());

    std::vector<ChildProcess::WaitResult> results(2);
    std::thread a([&] { results[0] = child.WaitForOutput(ChildStream::Stdout, -1); });
    std::thread b([&] { results[1] = child.WaitForOutput(ChildStream::Stderr, -1); });
    child.StopReaders();
    a.join();
    b.join();
    EXPECT_EQ(ChildProcess::WaitResult::Stopped, results[0]);
    EXPECT_EQ(ChildProcess::WaitResult::Stopped, results[1]);
    EXPECT_TRUE(child.IsRunning());
}

TEST(ChildProcess, AChildThatOutlivesItsObjectIsDrainedAndReaped) {
    test::TempFolder temp;
    int pid = 0;
    {
        ChildProcess child;
        // Waits for its input to close (the object's end), then writes more than a pipe holds.
        pid = StartShell(child, "read line; head -c 300000 /dev/zero; echo alive > \"$1\"", {temp / "marker"});
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(child.IsRunning());
    }
    const std::string proc = "/proc/" + std::to_string(pid);
    // It was not ended with the object: it finished its work; and once it ended it was reaped, so no
    // zombie is left under its id.
    EXPECT_TRUE(Eventually([&] { return ReadFile(temp / "marker") == "alive\n"; }));
    EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists(proc); }));
}

}  // namespace
}  // namespace tavlok

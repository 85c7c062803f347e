/*
 * Exercises LogFile against clocks the tests control, so that file names, timestamps and rotations
 * are known to the byte. A ManualClock supplies UTC seconds, a zone offset for local times and a
 * steady nanosecond count. LogFile names each file prefix.YYYYMMDDhhmmss.ext from the local time
 * at which that file begins, and starts each line with the current local date and time and a
 * counter. Writes land nowhere until Open succeeds. The checks cover level names, rotation by UTC
 * day and by size, deletion of the file left behind, concurrent writers, and refused or failed
 * opens.
 */
#include "system/log_file.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/diagnostics.h"
#include "support/gbk_assert.h"
#include "support/temp_folder.h"

namespace tavlok {
namespace {

// Zone offset in seconds, 8 hours ahead of UTC, passed to ManualClock so that local times differ
// from UTC and tests can tell which one a rule follows.
constexpr int kShanghai = 8 * 3600;

// Turns a UTC calendar time into Unix seconds with timegm, which ignores the machine's time zone,
// so the expected file names hold on any test host.
std::int64_t UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    // struct tm counts years from 1900 and months from 0, so March 2024 is stored as year 124 and
    // month 2.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return static_cast<std::int64_t>(::timegm(&tm));
}

// Reads in binary mode so that line ends come back exactly as written; a file that cannot be
// opened yields an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Collected through a std::set so that the result is sorted and can be compared with literal
// vectors whatever order the directory listing has.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return {names.begin(), names.end()};
}

// Problems reported while alive are collected instead of printed.
class CollectedProblems {
public:
    // SetProblemSink returns the sink it replaces; the lambda captures this, and the destructor
    // puts the previous sink back, so instances restore the earlier state in reverse order of
    // creation.
    CollectedProblems() : previous_(SetProblemSink([this](std::string_view t) { texts.emplace_back(t); })) {}
    ~CollectedProblems() { SetProblemSink(previous_); }
    std::vector<std::string> texts;

private:
    ProblemSink previous_;
};

TEST(LogFile, WritesTheExactLineUnderEachLevelName) {
    test::TempFolder temp;
    // 2024-03-05 00:09:10 UTC, 08:09:10 in the clock's zone.
    ManualClock clock(UtcSeconds(2024, 3, 5, 0, 9, 10), kShanghai);
    // The steady count starts at 5 s; the line counter is measured from the steady time the log
    // sees, not from zero.
    clock.SetSteadyNanoseconds(5'000'000'000);
    LogFile log(clock);

    // Before Open, Write returns 0 and creates no file.
    EXPECT_EQ(0, log.Write(LogInfo, "before open\n"));
    EXPECT_TRUE(FilesIn(temp.path()).empty());

    // The name carries the local time of opening: 00:09:10 UTC plus 8 hours gives 08:09:10, hence
    // 20240305080910.
    ASSERT_EQ(1, log.Open(temp.path(), "游戏", "log"));
    const std::string file = temp.path() + "/" + test::Utf8(u8"游戏") + ".20240305080910.log";
    EXPECT_GBK_EQ(temp.path() + "/游戏.20240305080910.log", log.CurrentFileName());

    // The counter counts tenths of a second: 12,345,678,901 ns is 123 whole tenths, printed as the
    // six digits 000123.
    clock.AdvanceSteadyNanoseconds(12'345'678'901);  // 123.4 s after the log was made: counter 123
    struct Case {
        int level;
        std::string name;  // empty: refused
    };
    // Levels fall into bands: 0 or below is ALL, 1 TRACE, 2-3 DEBUG, 4-7 INFO, 8-15 WARN, 16-31
    // ERROR, 32-63 FATAL, and 64 or more is refused with a return of 0.
    const Case cases[] = {
        {-1, "所有(ALL)"},   {0, "所有(ALL)"},    {1, "跟踪(TRACE)"},  {2, "调试(DEBUG)"},  {3, "调试(DEBUG)"},
        {4, "信息(INFO)"},   {5, "信息(INFO)"},   {7, "信息(INFO)"},   {8, "警告(WARN)"},   {15, "警告(WARN)"},
        {16, "错误(ERROR)"}, {31, "错误(ERROR)"}, {32, "严重(FATAL)"}, {63, "严重(FATAL)"}, {64, ""},
        {1000, ""},
    };
    std::string expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // The message holds "%s%d" to show that the text is written literally and is never used as
        // a format.
        const int written = log.Write(c.level, "level " + std::to_string(c.level) + " %s%d\n");
        EXPECT_EQ(c.name.empty() ? 0 : 1, written);
        if (!c.name.empty())
            expected += "2024/03/05-08:09:10.000123 " + c.name + " level " + std::to_string(c.level) + " %s%d\n";
    }
    // After 99999.9 seconds the counter grows a seventh digit. No line end is added, none is translated.
    clock.AdvanceSteadyNanoseconds(100'000'000'000'000);
    // The counter is now 1,000,000 + 123 = 1000123 tenths, one digit wider than the usual six.
    EXPECT_EQ(1, log.Write(LogWarn, "a\nb"));
    expected += "2024/03/05-08:09:10.1000123 警告(WARN) a\nb";

    EXPECT_GBK_EQ(expected, ReadFile(file));
    // The file started empty, so BytesWritten must equal the length of everything expected in it.
    EXPECT_EQ(static_cast<std::int64_t>(expected.size()), log.BytesWritten());
}

TEST(LogFile, BeginsANewFileWhenThePeriodChangesAtUtcMidnight) {
    test::TempFolder temp;
    // 23:59:58 local, 15:59:58 UTC: local midnight comes first and changes nothing.
    ManualClock clock(UtcSeconds(2024, 3, 4, 15, 59, 58), kShanghai);
    LogFile log(clock);
    ASSERT_EQ(1, log.Open(temp.path(), "g", "log"));
    // With deletion off, a rotation keeps the file it leaves.
    log.SetDeleteOld(0);
    EXPECT_EQ(1, log.Write(LogInfo, "1\n"));
    clock.AdvanceSeconds(4);  // 00:00:02 local
    EXPECT_EQ(1, log.Write(LogInfo, "2\n"));
    EXPECT_EQ((std::vector<std::string>{"g.20240304235958.log"}), FilesIn(temp.path()));

    // 00:00 UTC on 5 March is 08:00 local; the period boundary follows the UTC date, so this write
    // begins g.20240305080000.log.
    clock.SetUnixSeconds(UtcSeconds(2024, 3, 5, 0, 0, 0));  // 08:00:00 local: the UTC day changes
    EXPECT_EQ(1, log.Write(LogInfo, "3\n"));
    EXPECT_EQ((std::vector<std::string>{"g.20240304235958.log", "g.20240305080000.log"}), FilesIn(temp.path()));
    EXPECT_GBK_EQ(temp.path() + "/g.20240305080000.log", log.CurrentFileName());
    EXPECT_NE(std::string::npos, ReadFile(temp / "g.20240305080000.log").find(" 3\n"));
    EXPECT_EQ(std::string::npos, ReadFile(temp / "g.20240304235958.log").find(" 3\n"));

    // With deletion on, the file left behind goes.
    log.SetDeleteOld(1);
    // One day later is 08:00 local on 6 March; deletion removes only the file just left, so the
    // oldest file from 4 March survives.
    clock.AdvanceSeconds(86400);
    EXPECT_EQ(1, log.Write(LogInfo, "4\n"));
    EXPECT_EQ((std::vector<std::string>{"g.20240304235958.log", "g.20240306080000.log"}), FilesIn(temp.path()));
}

TEST(LogFile, BeginsANewFileAtTheSizeLimit) {
    test::TempFolder temp;
    // No zone offset is given, and the file names show local time equal to UTC here.
    ManualClock clock(UtcSeconds(2024, 1, 1, 0, 0, 0));
    // A file already under the first name is appended to, and counts with its length.
    temp.WriteFile("g.20240101000000.txt", std::string(50, '#'));
    LogFile log(clock);
    // A period of 0 turns off rotation by time; the 100-byte limit is the only trigger.
    ASSERT_EQ(1, log.Open(temp.path(), "g", "txt", /*periodSeconds=*/0, /*sizeLimitBytes=*/100));
    EXPECT_EQ(50, log.BytesWritten());
    log.SetDeleteOld(1);

    const std::string text(40, 'x');
    // 27 is the 26-byte timestamp plus its space, then the level name with its space, then the
    // 40-byte text.
    const std::int64_t line = 27 + std::string("调试(DEBUG) ").size() + text.size();
    // The count goes from 50 to 50 + line, past the 100-byte limit, so the next write rotates
    // first.
    EXPECT_EQ(1, log.Write(LogDebug, text));
    // Over the limit within the same second: the "new" file is the same one, opened again and kept, even
    // with deletion on; it counts from its length, so every write of this second begins it again.
    EXPECT_EQ(1, log.Write(LogDebug, text));
    EXPECT_EQ(50 + 2 * line, log.BytesWritten());
    EXPECT_EQ((std::vector<std::string>{"g.20240101000000.txt"}), FilesIn(temp.path()));

    // A period of 0 never rotates by time: a year later only the size counts.
    clock.AdvanceSeconds(365 * 86400);
    log.SetDeleteOld(0);
    // The count is still over the limit, so this write begins the new file and the count restarts
    // at one line.
    EXPECT_EQ(1, log.Write(LogDebug, text));
    EXPECT_EQ((std::vector<std::string>{"g.20240101000000.txt", "g.20241231000000.txt"}), FilesIn(temp.path()));
    EXPECT_EQ(line, log.BytesWritten());
    EXPECT_EQ(1, log.Write(LogDebug, text));  // still under the limit before this line
    clock.AdvanceSeconds(1);
    // The count of two lines is over 100 and a second has passed, so this write begins a third
    // file under a new name.
    EXPECT_EQ(1, log.Write(LogDebug, text));
    EXPECT_EQ(3u, FilesIn(temp.path()).size());
    // The first file holds its 50 starting bytes and the two lines written in the first second.
    EXPECT_EQ(static_cast<size_t>(50 + 2 * line), ReadFile(temp / "g.20240101000000.txt").size());
    EXPECT_EQ(static_cast<size_t>(2 * line), ReadFile(temp / "g.20241231000000.txt").size());
}

// A clock whose seconds move on every few readings, so that size rotations keep finding new names.
class TickingClock final : public Clock {
public:
    // Eight reads share each second, so size rotations under concurrent writers soon see a later
    // second and a fresh name; the atomic counter keeps reads from several threads consistent.
    std::int64_t UnixSeconds() const override { return 1'700'000'000 + reads_.fetch_add(1) / 8; }
    // A steady count of 0 keeps the counter at 000000, so every line prefix has the same 26-byte
    // width.
    std::int64_t SteadyNanoseconds() const override { return 0; }
    // Local time is UTC, obtained from a ManualClock with no offset.
    CivilTime LocalTime(std::int64_t s) const override { return ManualClock(0).LocalTime(s); }

private:
    mutable std::atomic<std::int64_t> reads_{0};
};

TEST(LogFile, LinesFromSeveralThreadsAreNeverTorn) {
    test::TempFolder temp;
    TickingClock clock;
    LogFile log(clock);
    // No period is given and the size limit is 4096 bytes, so thousands of lines of over 100 bytes
    // each force many rotations.
    ASSERT_EQ(1, log.Open(temp.path(), "t", "log", std::nullopt, 4096));

    constexpr int kThreads = 4, kLines = 1500;
    const std::string padding(100, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                log.Write(LogDebug, "T" + std::to_string(t) + "-" + std::to_string(i) + "-" + padding + "\n");
        });
    }
    for (auto& th : threads) th.join();

    const std::string marker = " 调试(DEBUG) T";
    std::map<int, std::set<int>> seen;
    const auto files = FilesIn(temp.path());
    // More than ten files shows that rotations happened while threads were writing.
    EXPECT_GT(files.size(), 10u);
    for (const auto& name : files) {
        std::istringstream lines(ReadFile(temp / name));
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find(marker);
            // The marker sitting right after the 26-byte timestamp shows that no other write was
            // spliced into the line's start.
            ASSERT_EQ(26u, at) << line;  // "YYYY/MM/DD-hh:mm:ss.NNNNNN" and nothing else before the level
            const std::string rest = line.substr(at + marker.size());
            const size_t dash1 = rest.find('-'), dash2 = rest.find('-', dash1 + 1);
            ASSERT_NE(std::string::npos, dash2) << line;
            ASSERT_EQ(padding, rest.substr(dash2 + 1)) << line;
            // insert returns false for a number already seen, so a line written twice fails here.
            EXPECT_TRUE(seen[std::stoi(rest.substr(0, dash1))].insert(std::stoi(rest.substr(dash1 + 1))).second)
                << line;
        }
    }
    // Every thread and every one of its numbers must appear, so no line was lost across rotations.
    ASSERT_EQ(static_cast<size_t>(kThreads), seen.size());
    for (const auto& [thread, numbers] : seen) EXPECT_EQ(static_cast<size_t>(kLines), numbers.size()) << thread;
}

TEST(LogFile, AFailedOpenIsReportedAndCanBeRetried) {
    test::TempFolder temp;
    CollectedProblems problems;
    ManualClock clock(UtcSeconds(2024, 6, 1, 12, 0, 0));
    LogFile log(clock);

    // A regular file where the folder should be makes Open return 0 and leaves the log closed.
    temp.WriteFile("Log", "a file in the way of the folder");
    EXPECT_EQ(0, log.Open(temp / "Log", "game", "log"));
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(0, log.Write(LogInfo, "lost\n"));

    // Once the folder exists, the same Open succeeds, so a failure leaves nothing behind that
    // blocks a retry.
    std::filesystem::remove(temp / "Log");
    temp.MakeFolder("Log");
    ASSERT_EQ(1, log.Open(temp / "Log", "game", "log"));
    EXPECT_EQ(1, log.Write(LogInfo, "kept\n"));
    EXPECT_EQ((std::vector<std::string>{"game.20240601120000.log"}), FilesIn(temp / "Log"));

    // The same series again changes nothing; closing refuses writes until the next open.
    clock.AdvanceSeconds(5);
    // Reopening the same folder, prefix and extension 5 s later keeps the current file instead of
    // starting one named after the new time.
    EXPECT_EQ(1, log.Open(temp / "Log", "game", "log"));
    EXPECT_GBK_EQ(temp / "Log/game.20240601120000.log", log.CurrentFileName());
    // After Close, writes return 0 until Open is called again.
    log.Close();
    EXPECT_EQ(0, log.Write(LogInfo, "closed\n"));
    EXPECT_EQ(1, log.Open(temp / "Log", "game", "log"));
    EXPECT_EQ(1, log.Write(LogInfo, "reopened\n"));
}

TEST(LogFile, AnotherSeriesReplacesTheCurrentOneAndNamesStayInTheFolder) {
    test::TempFolder temp;
    CollectedProblems problems;
    ManualClock clock(UtcSeconds(2024, 6, 1, 12, 0, 0));
    LogFile log(clock);
    ASSERT_EQ(1, log.Open(temp.path(), "first", "log"));
    EXPECT_EQ(1, log.Write(LogInfo, "1\n"));

    // A new prefix replaces the open series; later lines go only to the new file.
    EXPECT_EQ(1, log.Open(temp.path(), "second", "log"));
    EXPECT_EQ(1, log.Write(LogInfo, "2\n"));
    EXPECT_EQ(std::string::npos, ReadFile(temp / "first.20240601120000.log").find(" 2\n"));
    EXPECT_NE(std::string::npos, ReadFile(temp / "second.20240601120000.log").find(" 2\n"));

    // A prefix that climbs out of the folder and an extension containing a separator are both
    // refused.
    for (const auto& [name, ext] : std::vector<std::pair<std::string, std::string>>{{"../up", "log"}, {"a", "x/y"}}) {
        EXPECT_EQ(0, log.Open(temp.path(), name, ext));
    }
    EXPECT_EQ(0, log.Open("", "g", "log"));
    // Each of the three refusals reports one problem; the successful switch of series reported
    // none.
    EXPECT_EQ(3u, problems.texts.size());
    // A refused name leaves the open series as it was.
    EXPECT_EQ(1, log.Write(LogInfo, "3\n"));
    EXPECT_NE(std::string::npos, ReadFile(temp / "second.20240601120000.log").find(" 3\n"));
    EXPECT_EQ((std::vector<std::string>{"first.20240601120000.log", "second.20240601120000.log"}),
              FilesIn(temp.path()));
}

}  // namespace
}  // namespace tavlok

#include "system/system_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "support/temp_folder.h"

namespace tavlok {
namespace {

TEST(SystemInfo, MemoryFiguresComeFromMeminfo) {
    struct Case {
        const char* meminfo;
        int64_t total, free;
    };
    const Case cases[] = {
        {"MemTotal:       16318668 kB\nMemFree:         1000000 kB\nMemAvailable:   12000000 kB\n"
         "Buffers:          100 kB\nCached:          200 kB\n",
         16318668, 12000000},
        // An old kernel without MemAvailable: free, buffers and cache together.
        {"MemTotal: 4000000 kB\nMemFree: 1000 kB\nBuffers: 200 kB\nCached: 30 kB\n", 4000000, 1230},
        // Garbled figures and lines read as 0; the last line needs no line end.
        {"MemTotal: lots kB\nMemAvailableX: 5 kB\nSwapFree 9\nMemAvailable:    77", 0, 77},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        test::TempFolder proc;
        proc.WriteFile("meminfo", c.meminfo);
        SystemInfo info(proc.path());
        EXPECT_EQ(c.total, info.GetTotalVisibleMemorySize()) << c.meminfo;
        EXPECT_EQ(c.free, info.GetFreePhysicalMemory()) << c.meminfo;
    }
    test::TempFolder empty;
    EXPECT_EQ(0, SystemInfo(empty.path()).GetTotalVisibleMemorySize());
}

TEST(SystemInfo, ThisMachineAnswers) {
    SystemInfo info;
    EXPECT_GT(info.GetTotalVisibleMemorySize(), 0);
    EXPECT_GT(info.GetFreePhysicalMemory(), 0);
    EXPECT_LE(info.GetFreePhysicalMemory(), info.GetTotalVisibleMemorySize());
    EXPECT_GT(info.GetNumberOfProcesses(), 0);
    EXPECT_NE("0", info.GetVersion());
    EXPECT_EQ(info.GetCaption(), info.GetCaptionDuplicate());
    EXPECT_FALSE(info.IsWindowsNt());
    EXPECT_FALSE(info.IsServer());
    // Local time as an OLE date, within a day of the system clock's UTC figure.
    double utcDays = static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0;
    EXPECT_LT(std::fabs(info.GetLocalDateTime() - utcDays), 1.0);
    EXPECT_LT(info.GetLastBootUpTime(), info.GetLocalDateTime());
}

TEST(SystemInfo, QuestionsWithoutAnAnswerGiveTheEmptyAnswer) {
    SystemInfo info;
    EXPECT_EQ("0", info.GetSerialNumber());
    EXPECT_EQ("0", info.GetWindowsDirectory());
    EXPECT_EQ(0, info.GetBuildNumber());
    EXPECT_FALSE(info.GetPAEEnabled());
    EXPECT_EQ(0.0, info.GetInstallDate());
    std::vector<Text> languages{"a", "b"};
    int32_t count = info.GetMUILanguages(languages);
    // Either the user's language was appended, or none is set (C locale) and nothing changed.
    EXPECT_EQ(count == -1 ? 2u : 3u, languages.size());
}

}  // namespace
}  // namespace tavlok

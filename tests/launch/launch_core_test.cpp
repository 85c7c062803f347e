/*
 * Tests LaunchCore's helpers for heap sizing, memory figures, version comparison, version and mod
 * listing, file copying, the module log, authentication arguments, URL handler registration,
 * window captions and text kept beside the program. Every test builds its core through CoreWith,
 * which starts from a default LaunchCoreEnvironment and points only the fields the test needs,
 * such as the proc root, game folder or clock, at temporary folders, so no test reads or writes
 * the real machine's state. MachineOverride fixes the reported machine name for one scope, and
 * Meminfo fabricates the meminfo text the memory calls parse.
 */
#include "launch/launch_core.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/machine.h"
#include "platform/window_caption.h"
#include "support/gbk_assert.h"
#include "support/temp_folder.h"

namespace tavlok {
namespace {

namespace stdfs = std::filesystem;

// Overrides the machine name while it lives and clears the override when destroyed, so the name
// chosen in one loop iteration stays in that iteration.
class MachineOverride {
public:
    explicit MachineOverride(std::string name) { SetMachineNameForTesting(std::move(name)); }
    ~MachineOverride() { SetMachineNameForTesting(std::nullopt); }
};

// A launch core whose surroundings differ from this machine's in what `change` sets.
template <typename Change>
LaunchCore CoreWith(Change change) {
    LaunchCoreEnvironment environment;
    change(environment);
    return LaunchCore(std::move(environment));
}

// MemFree stays at 1 kB, so a free figure equal to availableKb shows that MemAvailable is the line
// read; the swap lines add 2 MB total and 1 MB free.
std::string Meminfo(int64_t totalKb, int64_t availableKb) {
    return "MemTotal: " + std::to_string(totalKb) + " kB\nMemFree: 1 kB\nMemAvailable: " + std::to_string(availableKb) +
           " kB\nSwapTotal: 2048 kB\nSwapFree: 1024 kB\n";
}

// The tested points give, for 64 bits, 4096 above 5120 MB free, 2048 from 3073 to 5120, 1024 at
// 2500 and 3072, and 512 at 1536; for 32 bits, 1433 from 1946 up, 1024 from 1537 to 1945, and 512
// at 1536. A known bitness wins over the machine's.
TEST(RecommendHeapSize, LaddersByBitsAndFreeMemory) {
    struct Case {
        const char* bits;
        const char* machine;
        int64_t freeMb;
        int heap;
    };
    const Case cases[] = {
        {"64", "x86_64", 5121, 4096},
        {"64", "x86_64", 5120, 2048},
        {"64", "x86_64", 3073, 2048},
        {"64", "x86_64", 3072, 1024},
        {"64", "x86_64", 2500, 1024},
        {"64", "x86_64", 1536, 512},
        {"32", "x86_64", 1946, 1433},
        {"32", "x86_64", 1945, 1024},
        {"32", "x86_64", 1537, 1024},
        {"32", "x86_64", 1536, 512},
        {"32", "x86_64", 9000, 1433},
        // A runtime of unknown bitness gets the ladder of the machine.
        {"-1", "x86_64", 5121, 4096},
        {"-1", "i686", 5121, 1433},
        {"", "aarch64", 2500, 1024},
        {"64", "i686", 5121, 4096},  // the runtime's own bits decide when they are known
    };
    for (const Case& c : cases) {
        test::TempFolder proc;
        // A figure just short of the next MB is truncated.
        proc.WriteFile("meminfo", Meminfo(16 * 1024 * 1024 + 1023, c.freeMb * 1024 + 1023));
        MachineOverride machine(c.machine);
        LaunchCore core = CoreWith([&](LaunchCoreEnvironment& e) { e.procRoot = proc.path(); });
        MemoryFigures figures;
        // A total of 16777216 + 1023 kB truncates to 16384 MB, and c.freeMb * 1024 + 1023 kB to
        // c.freeMb, so the figures report whole MB rounded down.
        EXPECT_EQ(c.heap, core.RecommendHeapSize(c.bits, &figures)) << c.bits << " " << c.machine << " " << c.freeMb;
        EXPECT_EQ(16 * 1024, figures.totalMb);
        EXPECT_EQ(c.freeMb, figures.freeMb);
    }

    // No figures at all: the lowest rung, and zeros for the caller.
    test::TempFolder empty;
    LaunchCore core = CoreWith([&](LaunchCoreEnvironment& e) { e.procRoot = empty.path(); });
    // Seeded with 7 so that the zeros prove a failed read overwrites both fields.
    MemoryFigures figures{7, 7};
    EXPECT_EQ(512, core.RecommendHeapSize("64", &figures));
    EXPECT_EQ(0, figures.totalMb);
    EXPECT_EQ(0, figures.freeMb);
    EXPECT_EQ(512, core.RecommendHeapSize("32"));
}

// Unlike the heap figures, these are rounded: 1572864 + 512 kB is 1536.5 MB and reads 1537. The
// page-file kinds add swap, 8192 + 2 and 1537 + 1; available virtual is the total less VmSize,
// 3145728 kB or 3072 MB.
TEST(GetMemoryStatus, KindsInRoundedMegabytes) {
    test::TempFolder proc;
    proc.WriteFile("meminfo", Meminfo(8 * 1024 * 1024, 1536 * 1024 + 512));  // 1536.5 MB rounds up
    proc.WriteFile("self/status", "Name: tavlok\nVmPeak: 9 kB\nVmSize:   3145728 kB\n");
    LaunchCore core = CoreWith([&](LaunchCoreEnvironment& e) { e.procRoot = proc.path(); });
    EXPECT_EQ(8192, core.GetMemoryStatus(kTotalPhysicalMemory));
    EXPECT_EQ(1537, core.GetMemoryStatus(kAvailablePhysicalMemory));
    EXPECT_EQ(8194, core.GetMemoryStatus(kTotalPageFile));
    EXPECT_EQ(1538, core.GetMemoryStatus(kAvailablePageFile));
    // The total is not fixed by the files written here, so only its relation to VmSize is checked.
    int64_t total = core.GetMemoryStatus(kTotalVirtualMemory);
    EXPECT_GT(total, 3072);
    EXPECT_EQ(total - 3072, core.GetMemoryStatus(kAvailableVirtualMemory));
    EXPECT_EQ(0, core.GetMemoryStatus(6));
    EXPECT_EQ(0, core.GetMemoryStatus(-1));
}

// True when other should replace current: parts compare as numbers, so 2 < 10; a letter part
// counts as lower than 1; and versions equal over their shared parts still count as different when
// their part counts differ, whichever side is longer.
TEST(CompareVersions, TrueWhenTheOtherIsNewer) {
    struct Case {
        const char* current;
        const char* other;
        bool newer;
    };
    const Case cases[] = {
        {"1.12.2", "1.12.10", true}, {"1.12.2", "1.12.2", false}, {"1.12.2", "1.9", false},
        {"1.2", "1.2.1", true},      {"1.2.1", "1.2", true},      {"2", "10", true},
        {"1.10-pre1", "1.9", false}, {"1.a", "1.1", true},        {"", "1", true},
        {"1.0", "1", true},  // equal over the shorter count
    };
    LaunchCore core;
    for (const Case& c : cases)
        EXPECT_EQ(c.newer, core.CompareVersions(c.current, c.other)) << c.current << " " << c.other;
}

// game is declared before core, so it already exists when the core's lambda reads its path.
class GameFolderTest : public ::testing::Test {
protected:
    test::TempFolder game;
    LaunchCore core = CoreWith([this](LaunchCoreEnvironment& e) { e.gameDir = game.path(); });
};

// The list is appended to and only the additions are counted; names sort ignoring case, so empty
// comes before the capitalised name. Hidden folders and plain files are skipped in both modes, and
// the flag decides whether a folder without a json, like empty, is listed.
TEST_F(GameFolderTest, ListInstalledVersions) {
    game.WriteFile("versions/1.20/1.20.json", "{}");
    game.WriteFile("versions/Fabric 1.20/x.json", "{}");
    game.WriteFile("versions/中文版/x.json", "{}");
    game.MakeFolder("versions/empty");
    game.WriteFile("versions/.hidden/x.json", "{}");
    game.WriteFile("versions/file.txt", "");

    std::vector<Text> list{"kept"};
    EXPECT_EQ(4, core.ListInstalledVersions(list, true));
    EXPECT_EQ((std::vector<Text>{"kept", "1.20", "empty", "Fabric 1.20", "中文版"}), list);

    list.clear();
    EXPECT_EQ(3, core.ListInstalledVersions(list, false));
    EXPECT_EQ((std::vector<Text>{"1.20", "Fabric 1.20", "中文版"}), list);

    LaunchCore noGame;
    EXPECT_EQ(0, noGame.ListInstalledVersions(list, true));
}

// Bases are found by following inheritsFrom, so optifine reaches 1.12.2 in two links. An unknown
// version is its own base, the cycle a → b → a stops at b, and a name with a parent step or an
// empty name gives empty.
TEST_F(GameFolderTest, GetBaseVersion) {
    game.WriteFile("versions/1.12.2/1.12.2.json", R"({"id":"1.12.2"})");
    game.WriteFile("versions/forge/forge.json", R"({"inheritsFrom":"1.12.2"})");
    game.WriteFile("versions/optifine/optifine.json", R"({"inheritsFrom":"forge"})");
    game.WriteFile("versions/a/a.json", R"({"inheritsFrom":"b"})");
    game.WriteFile("versions/b/b.json", R"({"inheritsFrom":"a"})");
    struct Case {
        const char* version;
        const char* base;
    };
    const Case cases[] = {
        {"optifine", "1.12.2"}, {"1.12.2", "1.12.2"}, {"missing", "missing"}, {"a", "b"}, {"../a", ""}, {"", ""}};
    for (const Case& c : cases) EXPECT_GBK_EQ(c.base, core.GetBaseVersion(c.version)) << c.version;
}

// Only lowercase .jar and .zip names count as archives, so C.JAR goes to others; the folder
// sub.jar is in neither list nor in the count of 7. Stale entries are cleared and both lists come
// back sorted.
TEST_F(GameFolderTest, ListMods) {
    for (const char* name : {"b.zip", "a.jar", "C.JAR", "readme.txt", "mod 1.12.jar", "noext", "中文.jar"})
        game.WriteFile(std::string("mods/") + name, "x");
    game.MakeFolder("mods/sub.jar");
    game.WriteFile("versions/1.20/mods/only.jar", "x");

    std::vector<Text> archives{"stale"}, others{"stale"};
    EXPECT_EQ(7, core.ListMods(false, "", archives, others, false));
    EXPECT_EQ((std::vector<Text>{"a.jar", "b.zip", "mod 1.12.jar", "中文.jar"}), archives);
    EXPECT_EQ((std::vector<Text>{"C.JAR", "noext", "readme.txt"}), others);

    // The first flag reads versions/<name>/mods; the last asks for full paths instead of bare
    // names.
    EXPECT_EQ(1, core.ListMods(true, "1.20", archives, others, true));
    EXPECT_EQ((std::vector<Text>{game / "versions/1.20/mods/only.jar"}), archives);
    EXPECT_TRUE(others.empty());

    // A version name that would lead out of the versions folder is refused.
    archives = {"stale"};
    EXPECT_EQ(0, core.ListMods(true, "../..", archives, others, false));
    EXPECT_TRUE(archives.empty());
    EXPECT_EQ(0, core.ListMods(true, "missing", archives, others, false));
}

TEST_F(GameFolderTest, CopyFolderFiles) {
    game.WriteFile("src/a.txt", "new a");
    game.WriteFile("src/b.txt", "new b");
    game.WriteFile("src/c.txt", "new c");
    game.WriteFile("src/sub/d.txt", "not copied");
    // Only top-level files are copied, into a target chain created on the way; the result counts
    // the copies made.
    EXPECT_EQ(3, core.CopyFolderFiles(game / "src", game / "made/on/the/way"));
    EXPECT_TRUE(game.Exists("made/on/the/way/c.txt"));
    EXPECT_FALSE(game.Exists("made/on/the/way/sub"));

    // Files are replaced; a folder in the way of one name makes that copy fail alone.
    game.WriteFile("target/a.txt", "old a");
    game.MakeFolder("target/b.txt");
    // Trailing slashes on both paths change nothing; two of the three files are copied.
    EXPECT_EQ(2, core.CopyFolderFiles(game / "src/", game / "target/"));
    EXPECT_EQ("new a", *fs::ReadWholeFile(game / "target/a.txt"));
    EXPECT_TRUE(fs::IsFolder(game / "target/b.txt"));

    EXPECT_EQ(0, core.CopyFolderFiles(game / "missing", game / "target"));
    EXPECT_EQ(0, core.CopyFolderFiles("", game / "target"));
    EXPECT_EQ(0, core.CopyFolderFiles(game / "src", ""));
}

// Entries are trimmed, end in CRLF and go on top, so the file reads newest first; the CRLF inside
// the second message vanishes while its lone LF stays. Stamps drop trailing zero parts: stepping
// back 7 s, 3 min and 8 h lands on a whole minute, a whole hour and local midnight.
TEST_F(GameFolderTest, AppendModuleLogPutsTheNewestLineFirst) {
    // 2024-05-01 08:03:07 in a zone eight hours east of UTC.
    ManualClock clock(1714521600 + 3 * 60 + 7, 8 * 3600);
    // The core keeps a pointer to clock, so the later AdvanceSeconds calls move the time it
    // stamps.
    LaunchCore timed = CoreWith([&](LaunchCoreEnvironment& e) {
        e.gameDir = game.path();
        e.clock = &clock;
    });

    timed.AppendModuleLog("  first  ");
    timed.AppendModuleLog("second\r\nline\nkept", "", true);
    clock.AdvanceSeconds(-7);
    timed.AppendModuleLog("minutes", {}, true);
    clock.AdvanceSeconds(-3 * 60);
    timed.AppendModuleLog("hour", {}, true);
    clock.AdvanceSeconds(-8 * 3600);
    timed.AppendModuleLog("midnight", {}, true);
    timed.AppendModuleLog("中文　", {}, false);  // the ideographic space is trimmed too

    EXPECT_GBK_EQ(
        "中文\r\n"
        "[2024年5月1日] midnight\r\n"
        "[2024年5月1日8时] hour\r\n"
        "[2024年5月1日8时3分] minutes\r\n"
        "[2024年5月1日8时3分7秒] secondline\nkept\r\n"
        "first\r\n",
        fs::ReadWholeFile(game / "Module.log").value_or("missing"));

    timed.AppendModuleLog("elsewhere", game / "other.log");
    EXPECT_EQ("elsewhere\r\n", fs::ReadWholeFile(game / "other.log").value_or("missing"));

    // A log that cannot be read is not replaced by one line.
    game.MakeFolder("in-the-way.log/keep");
    timed.AppendModuleLog("lost", game / "in-the-way.log");
    EXPECT_TRUE(game.Exists("in-the-way.log/keep"));

    LaunchCore noGame;
    noGame.AppendModuleLog("nowhere");  // no folder: nothing written, no crash
}

// Kind 1 joins jar and id; kind 2 puts a fixed API path after exactly one slash on the root, so a
// root ending in /api gets a second one; kind 3 uses the root as given, capital scheme included.
// An empty jar, id or root, a jar with '=', a file-scheme root and kind 4 each give empty.
TEST(BuildAuthAgentArgument, ByKind) {
    struct Case {
        int kind;
        const char* jar;
        const char* id;
        const char* root;
        const char* argument;
    };
    const Case cases[] = {
        {1, "/opt/my agents/nide.jar", "0123abcd", "", "-javaagent:/opt/my agents/nide.jar=0123abcd"},
        {2, "/a.jar", "", "https://skin.example/api", "-javaagent:/a.jar=https://skin.example/api/api/yggdrasil/"},
        {2, "/a.jar", "", "https://skin.example/", "-javaagent:/a.jar=https://skin.example/api/yggdrasil/"},
        {3, "/a.jar", "", "HTTP://skin.example/x", "-javaagent:/a.jar=HTTP://skin.example/x"},
        {1, "/a.jar", "", "", ""},
        {2, "/a.jar", "", "file:///etc/passwd", ""},
        {3, "/a.jar", "", "", ""},
        {2, "/a=b.jar", "", "https://x/", ""},
        {1, "", "id", "", ""},
        {4, "/a.jar", "id", "https://x/", ""},
    };
    LaunchCore core;
    for (const Case& c : cases)
        EXPECT_EQ(c.argument, core.BuildAuthAgentArgument(c.kind, c.jar, c.id, c.root)) << c.kind << c.root;
}

// Kind 1 percent-encodes the id, so '/' and '?' stay inside one path segment; kind 2 builds on the
// root as the agent argument does, with or without a trailing slash. An ftp root, an empty id or
// kind 0 give empty.
TEST(GetAuthServerUrl, ByKind) {
    LaunchCore core;
    EXPECT_EQ("https://auth.mc-user.com:233/0123abcd/authserver", core.GetAuthServerUrl(1, "0123abcd"));
    EXPECT_EQ("https://auth.mc-user.com:233/a%2F..%3Fb/authserver", core.GetAuthServerUrl(1, "a/..?b"));
    EXPECT_EQ("https://skin.example/api/yggdrasil/authserver", core.GetAuthServerUrl(2, "", "https://skin.example/"));
    EXPECT_EQ("https://skin.example/api/yggdrasil/authserver", core.GetAuthServerUrl(2, "", "https://skin.example"));
    EXPECT_EQ("", core.GetAuthServerUrl(2, "", "ftp://x/"));
    EXPECT_EQ("", core.GetAuthServerUrl(1, ""));
    EXPECT_EQ("", core.GetAuthServerUrl(0, "id", "https://x"));
}

TEST(LaunchCore, RegisterUrlProtocolWritesIntoTheGivenFolders) {
    test::TempFolder t;
    LaunchCore core = CoreWith([&](LaunchCoreEnvironment& e) { e.xdgFolders = XdgFolders{t / "data", t / "config"}; });
    // Refused before any write: not even the data folder appears.
    EXPECT_FALSE(core.RegisterUrlProtocol("../evil", "", "/opt/tavlok/tavlok"));
    EXPECT_FALSE(t.Exists("data"));
    EXPECT_TRUE(core.RegisterUrlProtocol("tavlok", "", "/opt/tavlok/tavlok"));
    EXPECT_TRUE(t.Exists("data/applications/tavlok-tavlok-handler.desktop"));
    EXPECT_TRUE(t.Exists("config/mimeapps.list"));
}

// Only calls made while a setter is installed and with a nonzero window reach it, so one call of
// four gets through.
TEST(LaunchCore, WindowCaptionGoesToTheInstalledKit) {
    LaunchCore core;
    core.SetWindowCaption(42, "before the kit");  // nothing to do, nothing breaks
    std::vector<std::pair<WindowHandle, std::string>> calls;
    InstallWindowCaptionSetter([&](WindowHandle w, std::string_view text) { calls.emplace_back(w, text); });
    core.SetWindowCaption(42, "标题");
    core.SetWindowCaption(0, "no window");
    InstallWindowCaptionSetter({});
    core.SetWindowCaption(42, "after");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(42u, calls[0].first);
    EXPECT_GBK_EQ("标题", calls[0].second);
    // Only has to return without crashing.
    core.TrimWorkingSet();
}

// A program file that does not exist makes the write fail without leaving a side file; for an
// existing one the text reads back.
TEST(LaunchCore, EmbeddedTextTravelsBesideTheExecutable) {
    test::TempFolder t;
    t.WriteFile("tavlok",
                "\x7f"
                "ELF");
    LaunchCore core = CoreWith([&](LaunchCoreEnvironment& e) { e.programPath = t / "tavlok"; });
    EXPECT_EQ("", core.ReadEmbeddedText());
    EXPECT_TRUE(core.WriteEmbeddedText(t / "tavlok", "公告"));
    EXPECT_GBK_EQ("公告", core.ReadEmbeddedText());
    EXPECT_FALSE(core.WriteEmbeddedText(t / "missing", "x"));
    EXPECT_FALSE(t.Exists("missing.text"));
}

}  // namespace
}  // namespace tavlok

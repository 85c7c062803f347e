/*
 * Checks the path and folder helpers against a real temporary folder: making folder chains with
 * rollback on failure, splitting off parent folders and extensions, testing and listing folders,
 * and sorting texts with and without case. The fixture points the program folder at a fresh
 * "program" subfolder before each test and clears it afterwards, so relative paths resolve inside
 * the temporary folder. Tests that touch no files run without the fixture. The machine name and
 * the event pump are global or per-thread settings, so each test that sets one resets it at its
 * end.
 */
#include "launch/folder_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/machine.h"
#include "platform/pending_events.h"
#include "platform/program_folder.h"
#include "support/gbk_assert.h"
#include "support/temp_folder.h"

namespace tavlok {
namespace {

class FolderOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        temp.MakeFolder("program");
        // Relative paths given to CreateFolderPath resolve under temp/program, never beside the
        // real executable.
        SetProgramFolderForTesting(temp / "program");
    }
    // Back to the real program folder, so later tests see no leftover setting.
    void TearDown() override { SetProgramFolderForTesting(std::nullopt); }

    test::TempFolder temp;
};

TEST_F(FolderOpsTest, CreateFolderPathPutsRelativePathsBesideTheProgram) {
    // A one-level and a multi-level relative path: each returns 1 (something was made) and is
    // rewritten to an absolute path under the program folder with a closing "/".
    for (const Text& relative : {Text("游戏目录"), Text("versions/1.20/natives")}) {
        Text path = relative;
        EXPECT_EQ(1, CreateFolderPath(path)) << relative;
        EXPECT_GBK_EQ(temp / "program" + "/" + relative + "/", path);
        EXPECT_TRUE(FolderExists(path));
    }
}

TEST_F(FolderOpsTest, CreateFolderPathOfAnExistingFolderAddsOneClosingSeparator) {
    temp.MakeFolder("have");
    for (const Text& given : {temp / "have", temp / "have/"}) {
        Text path = given;
        // 0 means nothing had to be made; a "/" is added only when missing, so "have" and "have/"
        // both end as "have/".
        EXPECT_EQ(0, CreateFolderPath(path));
        EXPECT_EQ(temp / "have/", path);
    }
    // The root already ends in "/", so it comes back unchanged.
    Text root = "/";
    EXPECT_EQ(0, CreateFolderPath(root));
    EXPECT_EQ("/", root);
}

TEST_F(FolderOpsTest, CreateFolderPathMakesEveryMissingLevel) {
    Text path = temp / "一/二/三";
    // One call makes all three levels and still returns 1, not a count of levels.
    EXPECT_EQ(1, CreateFolderPath(path));
    EXPECT_GBK_EQ(temp / "一/二/三/", path);
    EXPECT_TRUE(FolderExists(temp / "一/二/三"));
    EXPECT_TRUE(IsFolderEmpty(temp / "一/二/三"));
}

TEST_F(FolderOpsTest, CreateFolderPathFailureRemovesOnlyWhatItMade) {
    temp.WriteFile("pre/keep.txt", "kept");
    temp.WriteFile("pre/blocker", "file in the way");
    const std::string tooLong(300, 'n');  // no file system takes a name this long
    struct Case {
        const char* what;
        Text path;
        std::vector<std::string> madeLevels;  // relative to the temporary folder
    };
    // In the second case ".." follows pre/new1, so pre/new1 is made before the walk reaches the
    // blocker file; rollback must remove a folder that is not on the path's final route.
    const Case cases[] = {
        {"file in the way", temp / "pre/blocker/x/y", {}},
        {"file in the way after a made level", temp / "pre/new1/../blocker/x", {"pre/new1"}},
        {"name too long after two made levels", temp / "pre/new1/new2/" + tooLong, {"pre/new1", "pre/new1/new2"}},
    };
    for (const Case& c : cases) {
        Text path = c.path;
        EXPECT_EQ(-1, CreateFolderPath(path)) << c.what;
        EXPECT_EQ(c.path, path) << c.what << ": no closing separator after a failure";
        // Every level this call made must be gone again.
        for (const std::string& level : c.madeLevels) EXPECT_FALSE(temp.Exists(level)) << c.what << ": " << level;
        // "pre" existed before the call, so its files survive the rollback.
        EXPECT_EQ("kept", fs::ReadWholeFile(temp / "pre/keep.txt").value_or("")) << c.what;
        EXPECT_EQ("file in the way", fs::ReadWholeFile(temp / "pre/blocker").value_or("")) << c.what;
    }
}

TEST_F(FolderOpsTest, CreateFolderPathRefusesBlankPathsAndMakesNothing) {
    // Blank inputs, including the empty text and a text of spaces, give -1 and stay as given.
    for (const Text& blank : {Text(""), Text("   "), Text("\xA1\xA1 \xA1\xA1")}) {
        Text path = blank;
        EXPECT_EQ(-1, CreateFolderPath(path));
        EXPECT_EQ(blank, path);
    }
    EXPECT_TRUE(IsFolderEmpty(temp / "program"));

    // With an empty program folder a relative path has nothing to resolve against and must fail.
    SetProgramFolderForTesting(Text());
    Text relative = "游戏目录";
    EXPECT_EQ(-1, CreateFolderPath(relative)) << "a relative path with no program folder must not land in /";
    EXPECT_GBK_EQ("游戏目录", relative);
}

TEST(FolderOps, ParentFolder) {
    const std::pair<Text, Text> cases[] = {
        {"a/b/c", "a/b/"},
        {"a/b/c/", "a/b/"},
        {"/a", "/"},
        {"c", ""},
        {"c/", ""},
        {"/", ""},
        {"", ""},
        {"游戏/版本/1.20/", "游戏/版本/"},
        {"\x81\x5C/\x81\x5C", "\x81\x5C/"},
    };
    // The parent keeps its closing "/", and a closing "/" on the input is skipped first, so
    // "a/b/c/" gives "a/b/"; a bare name or "/" alone gives "".
    for (const auto& [path, parent] : cases) EXPECT_GBK_EQ(parent, ParentFolder(path)) << test::Describe(path);
}

TEST(FolderOps, FileExtension) {
    const std::pair<Text, Text> cases[] = {
        {"a.b/c", ""},
        {"x. y", ""},
        {"dir.d/file", ""},
        {"mod 1.12.jar", ".jar"},
        {"noext", ""},
        {"", ""},
        {"a.", "."},
        {".minecraft", ".minecraft"},
        {"https://maven.example.org/a/b-1.0.jar?x=1", ".jar?x=1"},
        {"模组/优化模组.jar", ".jar"},
        {"版本.目录/名字", ""},
    };
    // The extension runs from the last "." of the last path part to the end, dot included: a dot
    // only in a folder name gives "", "x. y" gives "", and a query after ".jar" stays attached.
    for (const auto& [path, extension] : cases) EXPECT_GBK_EQ(extension, FileExtension(path)) << test::Describe(path);
}

TEST_F(FolderOpsTest, FolderTests) {
    temp.MakeFolder("empty");
    temp.WriteFile("full/.hidden");
    temp.WriteFile("file");
    std::filesystem::create_directory_symlink(temp / "full", temp / "link");
    EXPECT_TRUE(FolderExists(temp / "empty"));
    // FolderExists follows a symbolic link to a folder; a file or a missing path is no folder.
    EXPECT_TRUE(FolderExists(temp / "link"));
    EXPECT_FALSE(FolderExists(temp / "file"));
    EXPECT_FALSE(FolderExists(temp / "missing"));
    EXPECT_TRUE(IsFolderEmpty(temp / "empty"));
    EXPECT_FALSE(IsFolderEmpty(temp / "full"));
    // IsFolderEmpty is false for anything that is not a folder, and a hidden file counts as
    // content.
    EXPECT_FALSE(IsFolderEmpty(temp / "file"));
    EXPECT_FALSE(IsFolderEmpty(temp / "missing"));
}

TEST_F(FolderOpsTest, ListSubfolders) {
    for (const char* name : {"list/b", "list/A", "list/中文", "list/.hidden", "elsewhere"}) temp.MakeFolder(name);
    temp.WriteFile("list/file.txt");
    std::filesystem::create_directory_symlink(temp / "elsewhere", temp / "list/link");
    std::filesystem::create_directory_symlink(temp / "gone", temp / "list/dangling");

    std::vector<Text> names = {"zz"};
    // The result is the vector's size after the call: "zz" plus four names = 5; ".hidden", the
    // dangling link and the file are left out.
    EXPECT_EQ(5, ListSubfolders(temp / "list", names, false, false));
    EXPECT_EQ((std::vector<Text>{"zz", "A", "b", "link", "中文"}), names) << "appended, each call's names sorted";

    std::vector<Text> sorted = {"zz"};
    // With the last argument true the whole vector is sorted, the earlier "zz" included.
    EXPECT_EQ(5, ListSubfolders(temp / "list/", sorted, false, true));
    EXPECT_EQ((std::vector<Text>{"A", "b", "link", "zz", "中文"}), sorted);

    for (const std::string& folder : {temp / "list", temp / "list/"}) {
        std::vector<Text> full;
        // Full paths join with exactly one "/", whether or not the folder ended in "/".
        EXPECT_EQ(4, ListSubfolders(folder, full, true, false));
        EXPECT_EQ((std::vector<Text>{temp / "list/A", temp / "list/b", temp / "list/link", temp / "list/中文"}), full);
    }

    std::vector<Text> kept = {"x"};
    // A missing folder, a file and an empty path append nothing; the return is still the current
    // size, 1.
    EXPECT_EQ(1, ListSubfolders(temp / "missing", kept, false, false));
    EXPECT_EQ(1, ListSubfolders(temp / "list/file.txt", kept, false, false));
    EXPECT_EQ(1, ListSubfolders("", kept, false, false));
    EXPECT_EQ(std::vector<Text>{"x"}, kept);
}

TEST(FolderOps, SortTexts) {
    // "\x81\x41" and "\x81\x61" are two different Chinese characters whose second bytes look like "A" and "a".
    const std::vector<Text> input = {"b", "\x81\x61", "B", "a", "_x", "中", "A", "Ab", "ab", "\x81\x41"};
    // Letters compare alphabetically first and a lowercase letter precedes its capital only as a
    // tie-break, so "A" sorts before "ab"; "_" precedes letters and the two-byte texts come after
    // every ASCII text.
    const std::vector<Text> ascending = {"_x", "a", "A", "ab", "Ab", "b", "B", "\x81\x41", "\x81\x61", "中"};

    std::vector<Text> list = input;
    SortTexts(list, false, false);
    EXPECT_EQ(ascending, list);

    list = input;
    SortTexts(list, true, false);
    EXPECT_EQ(std::vector<Text>(ascending.rbegin(), ascending.rend()), list);

    list = input;
    SortTexts(list, false, true);
    // The sort is stable: input has "a" before "A", "Ab" before "ab" and "b" before "B", and those
    // orders survive.
    EXPECT_EQ((std::vector<Text>{"_x", "a", "A", "Ab", "ab", "b", "B", "\x81\x41", "\x81\x61", "中"}), list)
        << "equal without case keeps the input order";

    list = input;
    SortTexts(list, true, true);
    EXPECT_EQ((std::vector<Text>{"中", "\x81\x61", "\x81\x41", "b", "B", "Ab", "ab", "a", "A", "_x"}), list);
}

TEST(FolderOps, IsWindows64BitFollowsTheMachine) {
    const std::pair<const char*, bool> cases[] = {
        {"x86_64", true},      {"aarch64", true}, {"ppc64le", true}, {"s390x", true},   {"riscv64", true},
        {"loongarch64", true}, {"i686", false},   {"armv7l", false}, {"armv8l", false}, {"", false},
    };
    for (const auto& [machine, is64] : cases) {
        SetMachineNameForTesting(machine);
        EXPECT_EQ(is64, IsWindows64Bit()) << machine;
    }
    SetMachineNameForTesting(std::nullopt);
}

TEST(FolderOps, ProcessPendingEventsRunsOnlyThisThreadsPump) {
    int runs = 0;
    InstallPendingEventsPump(nullptr);
    ProcessPendingEvents();  // no pump: nothing happens

    // A pump installed on another thread is invisible here.
    std::thread([&] { InstallPendingEventsPump([&] { ++runs; }); }).join();
    ProcessPendingEvents();
    EXPECT_EQ(0, runs) << "a pump belongs to the thread that installed it";

    InstallPendingEventsPump([&] { ++runs; });
    ProcessPendingEvents();
    EXPECT_EQ(1, runs);
    // Calling from another thread does not run this thread's pump.
    std::thread([] { ProcessPendingEvents(); }).join();
    EXPECT_EQ(1, runs);
    // Cleared so later tests on this thread find no pump.
    InstallPendingEventsPump(nullptr);
}

}  // namespace
}  // namespace tavlok

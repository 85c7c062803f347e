/*
 * Checks the fs wrappers that take GBK path names: each name is turned into UTF-8 before it
 * reaches the disk, a name with no valid GBK form is refused and reported, listings report on-disk
 * names that have no GBK form instead of changing them, and whole-file writers replace their
 * target without leaving temporary files, even for a name of the longest length.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/file_copy.h"
#include "support/gbk_assert.h"
#include "support/temp_folder.h"
#include "support/reported_problems.h"

namespace tavlok::fs {
namespace {

TEST(Files, GbkNamesReachTheDiskAsUtf8) {
    test::TempFolder tmp;
    const std::string name = tmp / "存档";
    ASSERT_TRUE(MakeFolder(name));
    // The folder on disk carries the UTF-8 form of the name.
    EXPECT_TRUE(std::filesystem::is_directory(tmp.path() + "/" + test::Utf8(u8"存档")));
    EXPECT_TRUE(IsFolder(name));
    EXPECT_TRUE(IsFolderEmpty(name));
    EXPECT_FALSE(MakeFolder(name));  // exists already

    ASSERT_TRUE(WriteWholeFile(name + "/说明.txt", "内容"));
    EXPECT_FALSE(IsFolderEmpty(name));
    EXPECT_TRUE(IsRegularFile(name + "/说明.txt"));
    EXPECT_EQ("内容", ReadWholeFile(name + "/说明.txt").value());
    EXPECT_FALSE(RemoveFile(name));  // never a folder
    EXPECT_TRUE(RemoveFile(name + "/说明.txt"));
    // The folder is empty again, so it can be removed.
    EXPECT_TRUE(RemoveEmptyFolder(name));
    EXPECT_FALSE(Exists(name));
    EXPECT_FALSE(Exists(""));
    EXPECT_FALSE(ReadWholeFile(tmp / "missing"));
    // A missing folder is not reported empty, so false does not mean there are entries.
    EXPECT_FALSE(IsFolderEmpty(tmp / "missing"));
}

TEST(Files, PathsThatAreNotGbkAreRefusedAndReported) {
    test::TempFolder tmp;
    test::ReportedProblems problems;
    EXPECT_FALSE(MakeFolder(tmp / "bad\xFF"));      // 0xFF is no GBK byte
    EXPECT_FALSE(WriteWholeFile(tmp / "cut\xD6", "x"));  // a lead byte without its trail
    // Built with an explicit length so the NUL stays inside the name.
    EXPECT_FALSE(Exists(std::string(tmp.path()) + std::string("/a\0b", 4)));
    // One report for each refused path.
    EXPECT_EQ(3u, problems.texts().size());
    // Nothing was created for any of them.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(Files, ListingReportsNamesWithoutAGbkFormInsteadOfAlteringThem) {
    test::TempFolder tmp;
    tmp.WriteFile("文件.txt");
    tmp.MakeFolder("目录");
    std::filesystem::create_directory_symlink(tmp.path() + "/" + test::Utf8(u8"目录"), tmp.path() + "/link");
    std::filesystem::create_symlink(tmp.path() + "/gone", tmp.path() + "/dangling");
    const std::string emojiName = test::Utf8(u8"skin😀.png");
    std::filesystem::create_directory(tmp.path() + "/" + emojiName);

    test::ReportedProblems problems;
    FolderListing listing = ListFolder(tmp.path());
    ASSERT_TRUE(listing.ok);
    // The emoji name has no GBK form: it is kept as its UTF-8 bytes in unconvertible, left out of
    // entries and reported once.
    EXPECT_EQ(std::vector<std::string>{emojiName}, listing.unconvertible);
    EXPECT_EQ(1u, problems.texts().size());
    ASSERT_EQ(4u, listing.entries.size());
    for (const FolderEntry& e : listing.entries) {
        // A link to a folder counts as a folder and a dangling link as Other, both marked as
        // links.
        if (e.name == "文件.txt") EXPECT_TRUE(e.kind == EntryKind::File && !e.isSymlink);
        else if (e.name == "目录") EXPECT_TRUE(e.kind == EntryKind::Folder && !e.isSymlink);
        else if (e.name == "link") EXPECT_TRUE(e.kind == EntryKind::Folder && e.isSymlink);
        else if (e.name == "dangling") EXPECT_TRUE(e.kind == EntryKind::Other && e.isSymlink);
        else ADD_FAILURE() << test::Describe(e.name);
    }
    // A missing folder gives a listing that is not ok.
    EXPECT_FALSE(ListFolder(tmp / "missing").ok);
}

TEST(Files, WholeFileWritesReplaceTheTargetAndLeaveNoTemporaryFiles) {
    test::TempFolder tmp;
    const std::string file = tmp / "Main.ini";
    ASSERT_TRUE(WriteWholeFile(file, "old"));
    // The second write replaces the first, embedded NUL and all.
    ASSERT_TRUE(WriteWholeFile(file, std::string("new\0bytes", 9)));
    EXPECT_EQ(std::string("new\0bytes", 9), ReadWholeFile(file).value());
    // A write that cannot happen (a file stands where the folder should be) leaves nothing behind.
    EXPECT_FALSE(WriteWholeFile(file + "/inner", "x"));
    // Only Main.ini is left in the folder.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(tmp.path()), {}));
}

// The writers that replace a file whole name their temporary file without the target's name, so a target
// whose name is as long as the file system allows is written like any other, and nothing else stays behind.
TEST(Files, EveryReplacingWriterTakesTheLongestName) {
    test::TempFolder tmp;
    tmp.WriteFile("source", "copied");
    const std::string longest(255, 'n');
    struct Writer {
        std::string name;
        std::function<bool(const std::string&)> write;
        std::string bytes;
    } writers[] = {
        {"WriteWholeFile", [](const std::string& path) { return WriteWholeFile(path, "written"); }, "written"},
        {"CopyFileReplacing", [&](const std::string& path) { return CopyFileReplacing(tmp / "source", path); },
         "copied"},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        const std::string target = tmp / (writer.name + "/" + longest);
        tmp.MakeFolder(writer.name);
        // The first write creates the file; the second replaces one that already holds old bytes.
        ASSERT_TRUE(writer.write(target));
        tmp.WriteFile(writer.name + "/" + longest, "old");
        ASSERT_TRUE(writer.write(target));
        EXPECT_EQ(writer.bytes, ReadWholeFile(target).value_or("missing"));
        EXPECT_FALSE(writer.write(target + "n"));  // one byte more is no name
        // Only the target remains in the writer's folder.
        EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(tmp / writer.name), {}));
    }
}

}  // namespace
}  // namespace tavlok::fs

/*
 * Exercises ZipReader on archives built by test::WriteZip: opening and closing, walking entries,
 * names converted to GBK, reading an entry in pieces, and extraction. Right after Open the first
 * entry is current; GoToNextEntry moves on and returns false after the last. Extraction replaces
 * an old file through a new file rather than writing into it, leaves an identical file untouched,
 * never writes through links, and leaves the old file and no stray names behind on failure.
 * ExtractCurrentEntryBelow adds per-entry and per-archive size caps, and each Open starts a fresh
 * archive budget. Helpers read files as bytes and list folders and trees sorted so that results
 * compare with literal vectors.
 */
#include "system/zip_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "support/gbk_assert.h"
#include "support/reported_problems.h"
#include "support/temp_folder.h"
#include "support/zip_fixture.h"

namespace tavlok {
namespace {

using test::ZipItem;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string ReadOsFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> FolderNames(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Everything below a folder, relative and sorted, folders marked with a closing "/"; links are listed, never
// followed.
std::vector<std::string> TreeBelow(const std::string& path) {
    std::vector<std::string> names;
    // recursive_directory_iterator does not follow directory links by default, so nothing behind a
    // planted link gets listed.
    for (auto it = std::filesystem::recursive_directory_iterator(path); it != decltype(it)(); ++it) {
        std::string name = it->path().lexically_relative(path).string();
        // is_directory follows a link, so the is_symlink test keeps a link to a folder listed
        // without the closing "/".
        names.push_back(it->is_directory() && !it->is_symlink() ? name + "/" : name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// zlib's CRC-32 starting from 0; the tests XOR it with 1 to store a checksum that is one bit off
// from the data's.
std::uint32_t Crc(std::string_view data) {
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// Every entry name of the archive, in order.
std::vector<Text> EntryNames(ZipReader& reader) {
    std::vector<Text> names;
    // Starts at -1 so that if GetEntryCount fails, the loop runs zero times.
    std::int32_t count = -1;
    EXPECT_TRUE(reader.GetEntryCount(count));
    for (std::int32_t i = 0; i < count; ++i) {
        Text name;
        // The first entry is current right after Open, so the reader moves only between entries.
        if (i > 0) {
            EXPECT_TRUE(reader.GoToNextEntry());
        }
        EXPECT_TRUE(reader.GetCurrentEntryName(name));
        names.push_back(name);
    }
    // After the last entry there is nowhere to go, so GoToNextEntry must return false.
    EXPECT_FALSE(reader.GoToNextEntry());
    return names;
}

TEST(ZipReader, OpensAndClosesLikeAHandleItOwns) {
    test::TempFolder temp;
    test::WriteZip(temp / "empty.zip", {});
    test::WriteZip(temp / "one.zip", {{"a.txt", "A"}});
    temp.WriteFile("not.zip", "PK but not really");

    ZipReader reader;
    // Close with nothing open still returns true.
    EXPECT_TRUE(reader.Close());  // nothing open
    std::int32_t count = 7;
    // Calls that fail leave their output arguments as they were: the count stays 7 and the bytes
    // stay "kept".
    EXPECT_FALSE(reader.GetEntryCount(count));
    EXPECT_EQ(7, count);
    EXPECT_FALSE(reader.GoToNextEntry());
    EXPECT_FALSE(reader.OpenCurrentEntry());
    Bytes bytes = "kept";
    EXPECT_LT(reader.ReadCurrentEntry(bytes), 0);
    EXPECT_EQ("kept", bytes);

    ASSERT_TRUE(reader.Open(temp / "empty.zip"));
    EXPECT_TRUE(reader.GetEntryCount(count));
    EXPECT_EQ(0, count);
    EXPECT_FALSE(reader.GoToNextEntry());

    // A second archive replaces the first; one that fails to open leaves the open one in place.
    ASSERT_TRUE(reader.Open(temp / "one.zip"));
    // A missing file, non-archive bytes, a folder and a device each fail to open, and the archive
    // already open stays usable.
    EXPECT_FALSE(reader.Open(temp / "missing.zip"));
    EXPECT_FALSE(reader.Open(temp / "not.zip"));
    temp.MakeFolder("folder.zip");
    EXPECT_FALSE(reader.Open(temp / "folder.zip"));
    EXPECT_FALSE(reader.Open("/dev/null"));
    EXPECT_EQ(std::vector<Text>{"a.txt"}, EntryNames(reader));
    EXPECT_TRUE(reader.Close());
    EXPECT_TRUE(reader.Close());
    reader.Initialize();  // nothing to provide: the library is linked
}

TEST(ZipReader, AFifoIsNoArchiveAndIsNotWaitedOn) {
    test::TempFolder temp;
    test::WriteZip(temp / "one.zip", {{"a.txt", "A"}});
    const std::string fifo = temp / "mod.jar";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));

    ZipReader reader;
    ASSERT_TRUE(reader.Open(temp / "one.zip"));
    // Open runs on another thread so that a blocking open on the FIFO cannot stop the test's own
    // thread.
    auto opened = std::async(std::launch::async, [&] { return reader.Open(fifo); });
    // A reader that waits for a writer would wait for ever: after a while, the test opens and closes the
    // writer's end until the open gives up, so that the fault fails the test instead of hanging it.
    bool waited = false;
    if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        waited = true;
        do {
            // A non-blocking open for writing fails while no reader is waiting and succeeds only
            // while one is; closing it at once gives the waiting reader end of file, so its Open
            // returns.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        } while (opened.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready);
    }
    // Waiting was needed only if Open blocked on the FIFO, which is the failure this test looks
    // for.
    EXPECT_FALSE(waited) << "the open waited on the FIFO";
    EXPECT_FALSE(opened.get());
    EXPECT_EQ(std::vector<Text>{"a.txt"}, EntryNames(reader));  // the open archive stays
}

TEST(ZipReader, NamesAsStoredInTheirEncoding) {
    test::TempFolder temp;
    std::string longName(1100, 'n');
    // The third field marks a name as UTF-8; the unflagged GBK name and the 1100-byte name test
    // conversion and truncation.
    test::WriteZip(temp / "names.zip", {{"META-INF/", ""},
                                        {"linux/x64/liblwjgl.so", "x"},
                                        {test::Utf8(u8"资源/说明.txt"), "u", true},
                                        {"\xD7\xCA\xD4\xB4.txt", "g"},  // GBK bytes without the UTF-8 flag
                                        {longName, "l"},
                                        {test::Utf8(u8"\U0001F600.txt"), "e", true}});
    ZipReader reader;
    ASSERT_TRUE(reader.Open(temp / "names.zip"));
    Text name;
    bool whole = false;
    // The optional flag tells whether the whole name fit.
    ASSERT_TRUE(reader.GetCurrentEntryName(name, &whole));
    EXPECT_EQ("META-INF/", name);
    EXPECT_TRUE(whole);
    ASSERT_TRUE(reader.GoToNextEntry());
    ASSERT_TRUE(reader.GetCurrentEntryName(name));
    EXPECT_EQ("linux/x64/liblwjgl.so", name);
    ASSERT_TRUE(reader.GoToNextEntry());
    ASSERT_TRUE(reader.GetCurrentEntryName(name));
    // A UTF-8-flagged name comes back converted to GBK.
    EXPECT_GBK_EQ("资源/说明.txt", name);
    ASSERT_TRUE(reader.GoToNextEntry());
    ASSERT_TRUE(reader.GetCurrentEntryName(name));
    // A name without the UTF-8 flag is taken as GBK bytes as stored.
    EXPECT_GBK_EQ("资源.txt", name);
    ASSERT_TRUE(reader.GoToNextEntry());
    ASSERT_TRUE(reader.GetCurrentEntryName(name, &whole));
    // A name longer than kZipEntryNameLimit is cut to that many bytes, and the flag reports the
    // cut.
    EXPECT_EQ(std::string(kZipEntryNameLimit, 'n'), name);
    EXPECT_FALSE(whole);
    ASSERT_TRUE(reader.GoToNextEntry());
    name = "kept";
    // The emoji has no GBK form, so the call fails and leaves the name as it was.
    EXPECT_FALSE(reader.GetCurrentEntryName(name));  // a UTF-8 name with no GBK form
    EXPECT_EQ("kept", name);
}

TEST(ZipReader, ReadsAnEntryInPieces) {
    test::TempFolder temp;
    std::string data = test::CodeLikeBytes(20000, 1);
    test::WriteZip(temp / "a.zip", {{"data.bin", data}});
    ZipReader reader;
    ASSERT_TRUE(reader.Open(temp / "a.zip"));
    ASSERT_TRUE(reader.OpenCurrentEntry());
    std::string read;
    Bytes piece;
    std::int32_t n;
    // Each piece holds at most 8192 bytes and piece.size() matches the count; 0 marks the end of
    // the entry's data.
    while ((n = reader.ReadCurrentEntry(piece)) > 0) {
        EXPECT_LE(n, 8192);
        EXPECT_EQ(static_cast<std::size_t>(n), piece.size());
        read += piece;
    }
    EXPECT_EQ(0, n);
    EXPECT_EQ(data, read);
    EXPECT_TRUE(reader.CloseCurrentEntry());
    // Once the entry is closed, reading gives a negative result.
    EXPECT_LT(reader.ReadCurrentEntry(piece, 0), 0);
}

TEST(ZipReader, ExtractsEntries) {
    test::TempFolder temp;
    std::string data = test::CodeLikeBytes(100000, 2);
    test::WriteZip(temp / "a.zip", {{"deep/er/lib.so", data}, {"empty.txt", ""}, {"dir/", ""}});
    temp.WriteFile("out/empty.txt", "old content, longer than nothing");
    ZipReader reader;
    ASSERT_TRUE(reader.Open(temp / "a.zip"));

    // Missing parent folders are made before the file is written.
    EXPECT_TRUE(reader.ExtractCurrentEntry(temp / "out/deep/er/lib.so"));  // folders are made
    EXPECT_EQ(data, ReadOsFile(temp / "out/deep/er/lib.so"));
    ASSERT_TRUE(reader.GoToNextEntry());
    // An empty entry replaces a longer old file with an empty one.
    EXPECT_TRUE(reader.ExtractCurrentEntry(temp / "out/empty.txt"));  // replaced by nothing
    EXPECT_EQ("", ReadOsFile(temp / "out/empty.txt"));
    ASSERT_TRUE(reader.GoToNextEntry());
    // A target ending in "/" returns false yet makes the folder.
    EXPECT_FALSE(reader.ExtractCurrentEntry(temp / "out/dir/"));  // a folder path: folders only
    EXPECT_TRUE(std::filesystem::is_directory(temp / "out/dir"));

    // Only these three names exist in out, so extraction left no temporary files behind.
    EXPECT_EQ((std::vector<std::string>{"deep", "dir", "empty.txt"}), FolderNames(temp / "out"));
}

TEST(ZipReader, LeavesAFileAloneOnlyWhenItHoldsTheEntryAlready) {
    test::TempFolder temp;
    test::WriteZip(temp / "a.zip", {{"lib.so", "library bytes"}});
    ZipReader reader;
    ASSERT_TRUE(reader.Open(temp / "a.zip"));
    ASSERT_TRUE(reader.ExtractCurrentEntry(temp / "lib.so"));
    struct stat before, after;
    ASSERT_EQ(0, ::stat((temp / "lib.so").c_str(), &before));
    // The inode is unchanged, so a file already holding the entry's bytes is not rewritten.
    ASSERT_TRUE(reader.ExtractCurrentEntry(temp / "lib.so"));
    ASSERT_EQ(0, ::stat((temp / "lib.so").c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);  // the same bytes: untouched

    temp.WriteFile("lib.so", "library BYTES");  // same size, other bytes
    ASSERT_EQ(0, ::stat((temp / "lib.so").c_str(), &before));
    ASSERT_TRUE(reader.ExtractCurrentEntry(temp / "lib.so"));
    ASSERT_EQ(0, ::stat((temp / "lib.so").c_str(), &after));
    // A new inode shows that differing content of the same size is replaced by a new file, not
    // overwritten in place.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ("library bytes", ReadOsFile(temp / "lib.so"));
}

TEST(ZipReader, ReplacesALinkInsteadOfWritingThroughIt) {
    test::TempFolder temp;
    test::WriteZip(temp / "a.zip", {{"lib.so", "new"}});
    temp.WriteFile("elsewhere/victim", "untouched");
    temp.MakeFolder("out");
    std::filesystem::create_symlink(temp / "elsewhere/victim", temp / "out/lib.so");
    ZipReader reader;
    ASSERT_TRUE(reader.Open(temp / "a.zip"));
    EXPECT_TRUE(reader.ExtractCurrentEntry(temp / "out/lib.so"));
    // The link itself is replaced by a regular file; its target keeps its content.
    EXPECT_FALSE(std::filesystem::is_symlink(temp / "out/lib.so"));
    EXPECT_EQ("new", ReadOsFile(temp / "out/lib.so"));
    EXPECT_EQ("untouched", ReadOsFile(temp / "elsewhere/victim"));
}

TEST(ZipReader, FailedExtractionsLeaveTheOldFileAndNoTrace) {
    test::TempFolder temp;
    std::string big(2 * 1024 * 1024, 'z');
    // The first entry stores a CRC one bit off from its data, big.so is 2 MiB against the 1 MiB
    // cap set below, and blocked.so meets a folder in its place.
    test::WriteZip(temp / "bad.zip", {{"crc.so", "payload", false, true, Crc("payload") ^ 1},
                                      {"big.so", big},
                                      {"blocked.so", "x"},
                                      {"ok.so", "fine"}});
    temp.WriteFile("out/crc.so", "old");
    temp.WriteFile("out/big.so", "old");
    temp.WriteFile("out/file", "a file where a folder is needed");
    temp.MakeFolder("out/blocked.so/in-the-way");

    ZipReader reader;
    // 1 MiB cap per entry, half the size of big.so.
    reader.SetEntrySizeLimit(1024 * 1024);
    ASSERT_TRUE(reader.Open(temp / "bad.zip"));
    EXPECT_FALSE(reader.ExtractCurrentEntry(temp / "out/crc.so"));  // the data does not match its CRC-32
    ASSERT_TRUE(reader.GoToNextEntry());
    EXPECT_FALSE(reader.ExtractCurrentEntry(temp / "out/big.so"));  // over the cap
    ASSERT_TRUE(reader.GoToNextEntry());
    EXPECT_FALSE(reader.ExtractCurrentEntry(temp / "out/blocked.so"));  // a folder in the way
    // out/file is a regular file, so the folder x.so needs cannot be made.
    EXPECT_FALSE(reader.ExtractCurrentEntry(temp / "out/file/x.so"));   // its folder cannot be made
    ASSERT_TRUE(reader.GoToNextEntry());
    reader.SetEntrySizeLimit(4);
    // The cap is inclusive: 4 bytes of "fine" pass at a cap of 4 and fail at 3, which leaves the
    // file from the first extraction.
    EXPECT_TRUE(reader.ExtractCurrentEntry(temp / "out/ok.so"));  // exactly at the cap
    reader.SetEntrySizeLimit(3);
    EXPECT_FALSE(reader.ExtractCurrentEntry(temp / "out/ok.so"));

    EXPECT_EQ("old", ReadOsFile(temp / "out/crc.so"));
    EXPECT_EQ("old", ReadOsFile(temp / "out/big.so"));
    EXPECT_EQ("fine", ReadOsFile(temp / "out/ok.so"));
    // Only the names placed before plus ok.so remain: the failures made no temporary files and no
    // folder in out/file.
    EXPECT_EQ((std::vector<std::string>{"big.so", "blocked.so", "crc.so", "file", "ok.so"}), FolderNames(temp / "out"));
}

TEST(ZipReader, ReadingABadEntryToItsEndReportsTheCrc) {
    test::TempFolder temp;
    test::WriteZip(temp / "bad.zip", {{"crc.so", "payload", false, true, Crc("payload") ^ 1}});
    ZipReader reader;
    ASSERT_TRUE(reader.Open(temp / "bad.zip"));
    ASSERT_TRUE(reader.OpenCurrentEntry());
    Bytes bytes;
    // All 7 bytes are delivered before the checksum is known, and then 0 marks the end.
    EXPECT_EQ(7, reader.ReadCurrentEntry(bytes));
    EXPECT_EQ(0, reader.ReadCurrentEntry(bytes));
    // The CRC mismatch shows up only when the entry is closed.
    EXPECT_FALSE(reader.CloseCurrentEntry());
}

// Hostile names, folders and sizes: nothing lands outside the folder given, a link in a folder's place
// (to anywhere) is never entered, and an entry refused for its name or size makes no folder first.
TEST(ZipReader, ExtractionBelowAFolderStaysInsideIt) {
    using zip::ExtractStatus;
    test::TempFolder temp;
    test::WriteZip(temp / "a.zip", {{"payload", std::string(4096, 'p')}});
    const std::string out = temp / "out";
    temp.MakeFolder("elsewhere");
    temp.MakeFolder("out/real");
    temp.WriteFile("out/file", "a file");
    // Links to a folder at the first level, one level down, and to a folder that does not exist,
    // all pointing outside out.
    std::filesystem::create_directory_symlink(temp / "elsewhere", out + "/planted");
    std::filesystem::create_directory_symlink(temp / "elsewhere", out + "/real/link");
    std::filesystem::create_directory_symlink(temp / "elsewhere/gone", out + "/dangling");
    // 255 bytes is the longest name allowed here, so longest plus "n" is one byte too long and
    // must be refused.
    const std::string longest(255, 'n');

    struct Case {
        std::string relative;
        ExtractStatus expected;
        // Unless a case says otherwise, the library's default caps apply.
        std::uint64_t entryCap = kZipEntrySizeLimit;
        std::uint64_t archiveCap = kZipArchiveSizeLimit;
    } cases[] = {
        {"planted/evil.so", ExtractStatus::NotCreated},    // a linked folder at the first level...
        {"planted/made/", ExtractStatus::NotCreated},      // ...also for a folder entry
        {"real/link/evil.so", ExtractStatus::NotCreated},  // ...and deeper down
        {"dangling/evil.so", ExtractStatus::NotCreated},   // a link to nothing is not made into a folder
        {"file/evil.so", ExtractStatus::NotCreated},
        {"made/../evil.so", ExtractStatus::NotCreated},  // refused here too, whatever the caller checked
        {"made/\\evil.so", ExtractStatus::NotCreated},
        {"made/\xFF.so", ExtractStatus::NotCreated},  // no GBK, so no name on disk
        {"made/" + longest + "n", ExtractStatus::NotCreated},
        {"made/big.so", ExtractStatus::TooLarge, 4095},
        {"made/big.so", ExtractStatus::ArchiveTooLarge, kZipEntrySizeLimit, 4095},
        {"made/", ExtractStatus::FolderMade},
        {"real/new/" + longest, ExtractStatus::Written},  // the longest name still goes through a temporary
        {"fits.so", ExtractStatus::Written, 4096, 4096},
    };
    test::ReportedProblems problems;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        // A fresh reader and Open per case, so each case starts with an unspent archive budget.
        ZipReader reader;
        ASSERT_TRUE(reader.Open(temp / "a.zip"));
        reader.SetEntrySizeLimit(c.entryCap);
        reader.SetArchiveSizeLimit(c.archiveCap);
        EXPECT_EQ(c.expected, reader.ExtractCurrentEntryBelow(out, c.relative));
        // The refused "made/..." cases come before the FolderMade case, so none of them may leave
        // made behind; a refused case placed after it would fail this check.
        if (c.relative.starts_with("made/") && c.expected != ExtractStatus::FolderMade) {
            EXPECT_FALSE(std::filesystem::exists(out + "/made"));
        }
    }
    // Nothing reached the folder that the links point to.
    EXPECT_EQ((std::vector<std::string>{}), TreeBelow(temp / "elsewhere"));
    // Links are listed without "/" and stay links; made exists only through the folder case.
    EXPECT_EQ((std::vector<std::string>{"dangling", "file", "fits.so", "made/", "planted", "real/", "real/link",
                                        "real/new/", "real/new/" + longest}),
              TreeBelow(out));
    EXPECT_EQ(std::string(4096, 'p'), ReadOsFile(out + "/real/new/" + longest));
}

// One archive's entries share one budget: records that all point at one entry unpack it once, and the
// bytes of every entry count against the archive's cap until the archive is opened again.
TEST(ZipReader, TheEntriesOfOneArchiveShareOneBudget) {
    using zip::ExtractStatus;
    test::TempFolder temp;
    const std::string zeros(1024 * 1024, '\0');
    // Twelve records in the archive all point at the data of one 1 MiB entry of zeros.
    test::WriteZipOfRecordsOverOneEntry(temp / "records.zip", zeros, 12);
    ZipReader reader;
    ASSERT_TRUE(reader.Open(temp / "records.zip"));
    std::vector<ExtractStatus> statuses;
    do {
        Text name;
        ASSERT_TRUE(reader.GetCurrentEntryName(name));
        statuses.push_back(reader.ExtractCurrentEntryBelow(temp / "out", "sub/" + name));
    } while (reader.GoToNextEntry());
    // Only the first record is written; each later one is refused as overlapping, so the shared
    // data is unpacked once.
    std::vector<ExtractStatus> expected(12, ExtractStatus::Overlapping);
    expected[0] = ExtractStatus::Written;
    EXPECT_EQ(expected, statuses);
    EXPECT_EQ((std::vector<std::string>{"sub/", "sub/r000.so"}), TreeBelow(temp / "out"));
    EXPECT_EQ(zeros, ReadOsFile(temp / "out/sub/r000.so"));

    test::WriteZip(temp / "three.zip", {{"a.so", std::string(4096, 'a')},
                                        {"b.so", std::string(4096, 'b')},
                                        {"c/c.so", std::string(4096, 'c')}});
    ASSERT_TRUE(reader.Open(temp / "three.zip"));
    // A budget of 8192 bytes fits exactly two 4096-byte entries.
    reader.SetArchiveSizeLimit(2 * 4096);
    EXPECT_EQ(ExtractStatus::Written, reader.ExtractCurrentEntryBelow(temp / "three", "a.so"));
    // Extracting the same entry again spends the budget again, reaching 8192, which is still
    // within the cap.
    EXPECT_EQ(ExtractStatus::Written, reader.ExtractCurrentEntryBelow(temp / "three", "a.so"));  // counts again
    ASSERT_TRUE(reader.GoToNextEntry());
    // A third 4096 bytes would reach 12288, over the budget, and the refusal makes no b folder.
    EXPECT_EQ(ExtractStatus::ArchiveTooLarge, reader.ExtractCurrentEntryBelow(temp / "three", "b/b.so"));
    // Opening the archive again resets the budget; the reader then walks to the third entry.
    ASSERT_TRUE(reader.Open(temp / "three.zip"));  // a new extraction: a new budget
    ASSERT_TRUE(reader.GoToNextEntry());
    ASSERT_TRUE(reader.GoToNextEntry());
    EXPECT_EQ(ExtractStatus::Written, reader.ExtractCurrentEntryBelow(temp / "three", "c/c.so"));
    ASSERT_TRUE(reader.Close());
    // No b folder exists, so the refused entry made nothing on disk.
    EXPECT_EQ((std::vector<std::string>{"a.so", "c/", "c/c.so"}), TreeBelow(temp / "three"));
}

}  // namespace
}  // namespace tavlok

/*
 * Checks the text and file helpers byte by byte with GBK in mind: a lead byte and the byte after
 * it form one character, so a trail byte that looks like an ASCII marker, bracket or letter must
 * never match or be case-folded on its own. TextBetween and FindTextInArray are checked against
 * tables of cases, and FileExists against a real folder. DeleteFilesByPattern runs against a tree
 * of files, folders and directory links built in SetUp, checking the count it returns, the
 * separator it appends to the folder argument, recursion, and refusal through a scripted dialog.
 * TimedMessageBox runs against a dialog service swapped in per test that records each request and
 * the thread it came from.
 */
#include "system/utilities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "support/gbk_assert.h"
#include "support/scripted_dialogs.h"
#include "support/temp_folder.h"

namespace tavlok {
namespace {

TEST(TextBetween, FindsTheTextBetweenMarkers) {
    struct Case {
        std::string text, start, end;
        int startPosition;
        bool ignoreCase;
        std::string expected;
    };
    // In the first case the marker #引号 stands for a double quote, since the text's quotes enclose
    // the expected abc.
    const Case cases[] = {
        {"name=\"abc\" x", "name=#引号", "#引号", 0, false, "abc"},
        {"a[b]c", "[", "]", 0, false, "b"},
        {"a[bc", "[", "]", 0, false, ""},
        {"abc", "[", "]", 0, false, ""},
        {"a[]c", "[", "]", 0, false, ""},
        {"a[", "[", "]", 0, false, ""},  // the start marker ends the text
        {"a[b]c", "", "]", 0, false, ""},
        {"a[b]c", "[", "", 0, false, ""},
        {"USER-AGENT: x\r\n", "User-Agent:", "\r\n", 0, true, " x"},
        {"USER-AGENT: x\r\n", "User-Agent:", "\r\n", 0, false, ""},
        // Start positions are 1-based; 0 and below mean the first byte, beyond the end finds nothing.
        {"a[b]c[d]e", "[", "]", 0, false, "b"},
        {"a[b]c[d]e", "[", "]", -7, false, "b"},
        {"a[b]c[d]e", "[", "]", 2, false, "b"},
        {"a[b]c[d]e", "[", "]", 3, false, "d"},
        {"a[b]c[d]e", "[", "]", 9, false, ""},
        {"a[b]c[d]e", "[", "]", 10, false, ""},
        // B0 5B is one character whose second byte looks like "[": no match may begin there.
        {"\xB0\x5B\x61[b]c", "[", "]", 0, false, "b"},
        {"x\xB0\x5D]y", "x", "]", 0, false, "\xB0\x5D"},
        // A trail byte that looks like a letter is not folded.
        {"\xB0\x61:1;", "\xB0\x41:", ";", 0, true, ""},
        {"中文[值]", "[", "]", 0, false, "值"},
    };
    // Describe makes each byte of the case readable in the failure message, which matters for the
    // raw GBK cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(test::Describe(c.text) + " / " + test::Describe(c.start) + " / " + test::Describe(c.end) +
                     " from " + std::to_string(c.startPosition));
        EXPECT_GBK_EQ(c.expected, TextBetween(c.text, c.start, c.end, c.startPosition, c.ignoreCase));
    }
}

// A lone lead byte at the very end has no trail byte; reading one would step past the buffer.
TEST(TextBetween, NeverReadsPastALoneFinalLeadByte) {
    // Exactly sized buffers (no terminating zero behind them), so the sanitizer sees any read past the end.
    auto bytes = [](std::string_view s) {
        // The copy has no terminating zero, so a read past s.size() touches memory outside the
        // allocation.
        auto buffer = std::make_unique<char[]>(s.size());
        std::memcpy(buffer.get(), s.data(), s.size());
        return buffer;
    };
    const std::string_view raw = "a[b\x81";
    auto text = bytes(raw);
    const std::string_view view(text.get(), raw.size());
    EXPECT_GBK_EQ("", TextBetween(view, "[", "]"));
    // A one-byte end marker may match the lone final byte, leaving "b" between the markers.
    EXPECT_GBK_EQ("b", TextBetween(view, "[", "\x81"));
    EXPECT_GBK_EQ("", TextBetween(view, "\x81", "]", 0, true));
    // The two-byte end marker is longer than what remains after the lone byte, so no comparison
    // may go past the end.
    EXPECT_GBK_EQ("", TextBetween(view, "[", "\x81\x40", 0, true));
}

// Matching is exact and case-sensitive; the index is 1-based and the first match wins, with -1 for
// no match or an empty array.
TEST(FindTextInArray, GivesTheOneBasedIndexOfTheFirstExactMatch) {
    EXPECT_EQ(3, FindTextInArray({"a", "B", "b"}, "b"));
    EXPECT_EQ(2, FindTextInArray({"a", "b", "b"}, "b"));
    EXPECT_EQ(-1, FindTextInArray({"a", "B"}, "b"));
    EXPECT_EQ(-1, FindTextInArray({}, "b"));
}

TEST(FileExists, SeesFilesAndFolders) {
    test::TempFolder temp;
    temp.WriteFile("f.txt");
    temp.MakeFolder("中文");
    // Folders count as existing as well as files; an empty path does not.
    EXPECT_TRUE(FileExists(temp.path()));
    EXPECT_TRUE(FileExists(temp / "f.txt"));
    EXPECT_TRUE(FileExists(temp / "中文"));
    EXPECT_FALSE(FileExists(temp / "missing"));
    EXPECT_FALSE(FileExists(""));
}

// The tree of a natives folder with everything that must survive a cleanup around it.
class DeleteFilesByPatternTest : public ::testing::Test {
protected:
    // The tree mixes matching and near-miss names: upper case, a GBK name, a folder named x.git, a
    // hidden folder, a subfolder, a file above the folder and two directory links into outside,
    // one of which itself matches *.git.
    void SetUp() override {
        for (const char* name : {"work/a.git", "work/B.GIT", "work/c.sha1", "work/y.gitignore", "work/中.git",
                                 "work/x.git/g.git", "work/sub/d.git", "work/.hid/e.git", "outside/f.git", "up.git"})
            temp.WriteFile(name);
        std::error_code ec;
        std::filesystem::create_directory_symlink(temp / "outside", temp / "work/ext", ec);
        ASSERT_FALSE(ec) << ec.message();
        std::filesystem::create_directory_symlink(temp / "outside", temp / "work/lnk.git", ec);
        ASSERT_FALSE(ec) << ec.message();
    }

    test::TempFolder temp;
};

TEST_F(DeleteFilesByPatternTest, DeletesMatchingFilesOfOneFolder) {
    Text folder = temp / "work";
    // The count starts at 10 and grows by the four matches in work itself: a.git, B.GIT, 中.git and
    // the link lnk.git, which is removed as a link while its target stays.
    EXPECT_EQ(10 + 4, DeleteFilesByPattern(folder, "*.git", false, 10));
    // The folder argument is passed by reference and gets a trailing separator.
    EXPECT_EQ(temp / "work/", folder);

    for (const char* gone : {"work/a.git", "work/B.GIT", "work/中.git", "work/lnk.git"})
        EXPECT_FALSE(temp.Exists(gone)) << gone;
    for (const char* kept : {"work/c.sha1", "work/y.gitignore", "work/x.git", "work/x.git/g.git", "work/sub/d.git",
                             "work/.hid/e.git", "work/ext", "outside/f.git", "up.git"})
        EXPECT_TRUE(temp.Exists(kept)) << kept;

    // The separator is not added twice, and what is gone is not counted again.
    EXPECT_EQ(0, DeleteFilesByPattern(folder, "*.git"));
    EXPECT_EQ(temp / "work/", folder);
}

TEST_F(DeleteFilesByPatternTest, RecursionSkipsHiddenFoldersAndLinks) {
    Text folder = temp / "work/";
    // Four matches in work plus two found by recursion, in x.git and sub; the hidden .hid and the
    // linked ext are not entered.
    EXPECT_EQ(4 + 2, DeleteFilesByPattern(folder, "*.git", true));
    EXPECT_EQ(temp / "work/", folder);
    for (const char* gone : {"work/a.git", "work/x.git/g.git", "work/sub/d.git", "work/lnk.git"})
        EXPECT_FALSE(temp.Exists(gone)) << gone;
    for (const char* kept : {"work/x.git", "work/.hid/e.git", "work/ext", "outside/f.git", "up.git"})
        EXPECT_TRUE(temp.Exists(kept)) << kept;
}

TEST_F(DeleteFilesByPatternTest, PatternWithoutExtensionIsRefusedWithAMessage) {
    test::ScriptedDialogs dialogs;
    Text folder = temp / "work";
    // A pattern with no dot is refused with a return of 0, ignoring the start count of 5, and the
    // folder text gets no separator.
    EXPECT_EQ(0, DeleteFilesByPattern(folder, "git", true, 5));
    EXPECT_EQ(temp / "work", folder);
    EXPECT_TRUE(temp.Exists("work/a.git"));

    const auto boxes = dialogs.boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_GBK_EQ("扩展名有错,请返回检查,格式请看参数说明", boxes[0].text);
    EXPECT_GBK_EQ("友情提醒", boxes[0].title);
    EXPECT_EQ(0, boxes[0].type);
    EXPECT_EQ(5000, boxes[0].timeoutMs);
    // The scripted service has no main window, so the default owner comes out as 0.
    EXPECT_EQ(0u, boxes[0].owner);  // no main window: the box has no owner
}

TEST(DeleteFilesByPattern, MissingOrEmptyFolderKeepsTheCount) {
    test::TempFolder temp;
    Text missing = temp / "missing";
    // A missing folder deletes nothing and returns the start count unchanged, yet still gets its
    // separator.
    EXPECT_EQ(3, DeleteFilesByPattern(missing, "*.git", true, 3));
    EXPECT_EQ(temp / "missing/", missing);

    // An empty folder text must not turn into the root of the file system.
    Text empty;
    // An empty folder stays empty instead of becoming "/", so nothing outside the temporary tree
    // is touched.
    EXPECT_EQ(3, DeleteFilesByPattern(empty, "*.tavlok-test-nothing", false, 3));
    EXPECT_EQ("", empty);
}

TEST(DeleteFilesByPattern, MatchesWildcardsOverGbkCharacters) {
    const std::set<std::string> names = {"a.git",  "ab.git", "B.GIT",        "中.git",
                                         "c.sha1", "noext",  "\xB0\x61.txt", "[x].git"};
    struct Case {
        std::string pattern;
        std::set<std::string> deleted;
    };
    // Each case runs in a fresh tree, and the returned count must equal the number of names
    // deleted.
    const Case cases[] = {
        {"*.git", {"a.git", "ab.git", "B.GIT", "中.git", "[x].git"}},
        {"?.git", {"a.git", "B.GIT", "中.git"}},  // "?" takes a whole two-byte character
        {"A.GIT", {"a.git"}},
        {"*.*", names},  // every name, also one without a dot
        {"*b*.*", {"ab.git", "B.GIT"}},
        {"[x].git", {"[x].git"}},  // brackets are plain characters
        {"\xB0\x61.TXT", {"\xB0\x61.txt"}},
        {"\xB0\x41.txt", {}},  // the second byte of a character keeps its case
        {"../*.git", {}},      // a pattern names files of the folder only
        {"*.sha1*", {"c.sha1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(test::Describe(c.pattern));
        test::TempFolder temp;
        for (const auto& name : names) temp.WriteFile("work/" + name);
        temp.WriteFile("up.git");
        Text folder = temp / "work";
        EXPECT_EQ(static_cast<int>(c.deleted.size()), DeleteFilesByPattern(folder, c.pattern));
        for (const auto& name : names)
            EXPECT_EQ(c.deleted.count(name) == 0, temp.Exists("work/" + name)) << test::Describe(name);
        EXPECT_TRUE(temp.Exists("up.git"));
    }
}

// A dialog service that has a main window, answers from a script and records who asked.
class OwnedDialogs final : public DialogService {
public:
    // A handle value that only this service returns, so a request carrying it shows that the
    // default owner came from MainWindow.
    static constexpr WindowHandle kMain = 0x4D2;

    // Requests may come from any thread, so recording and answering happen under the mutex; once
    // the script runs out, every answer is kIdOk.
    int ShowMessageBox(const MessageBoxRequest& request) override {
        std::lock_guard lock(mutex_);
        boxes.push_back(request);
        threads.push_back(std::this_thread::get_id());
        int answer = answers.empty() ? kIdOk : answers.front();
        if (!answers.empty()) answers.pop_front();
        return answer;
    }
    std::optional<Text> ChooseFileToOpen(const OpenFileRequest&) override { return std::nullopt; }
    WindowHandle MainWindow() override { return kMain; }

    std::mutex mutex_;
    std::deque<int> answers;
    std::vector<MessageBoxRequest> boxes;
    std::vector<std::thread::id> threads;
};

class TimedMessageBoxTest : public ::testing::Test {
protected:
    // SetDialogService returns the service it replaces, which TearDown puts back so other tests
    // see the earlier one.
    void SetUp() override { previous_ = SetDialogService(dialogs_); }
    void TearDown() override { SetDialogService(previous_); }

    std::shared_ptr<OwnedDialogs> dialogs_ = std::make_shared<OwnedDialogs>();
    std::shared_ptr<DialogService> previous_;
};

TEST_F(TimedMessageBoxTest, DefaultsReachTheServiceAndTheAnswerIsReducedByOne) {
    // One scripted answer for each of the five calls below, in order.
    dialogs_->answers = {kIdOk, kMessageBoxTimedOut, kIdNo, kIdOk, kIdOk};
    EXPECT_EQ(0, TimedMessageBox("下载成功！"));
    // The service's time-out answer arrives as this fixed constant, not as an answer reduced by
    // one.
    EXPECT_EQ(31999, kTimedMessageBoxTimedOut);
    EXPECT_EQ(kTimedMessageBoxTimedOut, TimedMessageBox("x"));
    // Every argument is given explicitly; the checks below show each one reaching the service
    // unchanged.
    EXPECT_EQ(kIdNo - 1, TimedMessageBox("y", kMbYesNo | kMbIconQuestion, Text("标题"), WindowHandle{7}, 300));
    EXPECT_EQ(0, TimedMessageBox("z", 0, Text(), WindowHandle{0}, -1));
    EXPECT_EQ(0, TimedMessageBox("w", 0, std::nullopt, std::nullopt, 0));

    const auto& boxes = dialogs_->boxes;
    ASSERT_EQ(5u, boxes.size());
    EXPECT_GBK_EQ("下载成功！", boxes[0].text);
    EXPECT_GBK_EQ("友情提醒", boxes[0].title);
    EXPECT_EQ(0, boxes[0].type);
    EXPECT_EQ(5000, boxes[0].timeoutMs);
    // With no owner given, the box is owned by the service's main window.
    EXPECT_EQ(OwnedDialogs::kMain, boxes[0].owner);

    EXPECT_GBK_EQ("标题", boxes[2].title);
    EXPECT_EQ(kMbYesNo | kMbIconQuestion, boxes[2].type);
    EXPECT_EQ(300, boxes[2].timeoutMs);
    EXPECT_EQ(7u, boxes[2].owner);

    // An owner of 0 given on purpose stays 0; a time-out of -1 or 0 means the box waits for the user.
    EXPECT_GBK_EQ("", boxes[3].title);
    EXPECT_EQ(0u, boxes[3].owner);
    EXPECT_EQ(0, boxes[3].timeoutMs);
    EXPECT_EQ(0, boxes[4].timeoutMs);
}

TEST_F(TimedMessageBoxTest, WorksFromAnotherThread) {
    dialogs_->answers = {kMessageBoxTimedOut};
    int result = 0;
    // The box is asked for from a worker thread; the service records that thread, so it is called
    // there and not handed to another thread.
    std::thread worker([&] { result = TimedMessageBox("下载成功！"); });
    const auto workerId = worker.get_id();
    worker.join();
    EXPECT_EQ(kTimedMessageBoxTimedOut, result);
    ASSERT_EQ(1u, dialogs_->threads.size());
    EXPECT_EQ(workerId, dialogs_->threads[0]);
    EXPECT_EQ(OwnedDialogs::kMain, dialogs_->boxes[0].owner);
}

}  // namespace
}  // namespace tavlok

/*
 * Checks how the launcher reads and rewrites the game's options.txt, both through LaunchCore
 * (ReadGameOptions, WriteGameOptions, ResetGameOptions) and through the free functions
 * ParseGameOptions, RewriteGameOptions, JsonToTextList and TextListToJson. Each fixture test
 * points a fresh LaunchCore at its own temporary game folder. It writes a file there, then
 * compares the record that was read or the exact bytes written back. Together the tests require
 * that a write replaces only the lines of keys the record holds a value for, keeps every line
 * ending and every other line, and refuses folders, pipes, oversized or read-only files and
 * version names that are not plain folder names.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "launch/launch_core.h"
#include "support/gbk_assert.h"
#include "support/reported_problems.h"
#include "support/temp_folder.h"

namespace tavlok {
namespace {

// Reads a fixture whole in binary mode so CR LF endings reach the test unchanged. If the file
// cannot be opened, nothing is inserted and the result is an empty string.
std::string Fixture(std::string_view name) {
    std::ifstream in(std::string(TAVLOK_FIXTURES_DIR) + "/options/" + std::string(name), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Binary mode again, so a written CR LF is compared as two bytes rather than folded into one
// newline.
std::string ReadBack(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// `text` with the line that starts with `key` + ":" replaced by `line` (its ending kept).
std::string WithLine(std::string text, std::string_view key, std::string_view line) {
    // Prefixing "\n" lets a key on the first line match like any other. The ":" stops "chatLinks"
    // from matching "chatLinksPrompt". The match position in the prefixed text equals the key's
    // start in the original. For example, "a:1\nkey:2" gives "\na:1\nkey:2", where "\nkey:" is
    // found at 4, the index of "key" in the original.
    const std::string head = "\n" + std::string(key) + ":";
    size_t at = ("\n" + text).find(head);
    EXPECT_NE(std::string::npos, at) << key;
    // Stopping at the first CR or LF leaves the line ending in place. On a last line with no
    // ending, npos makes replace run to the end of the text.
    const size_t end = text.find_first_of("\r\n", at);
    return text.replace(at, end - at, line);
}

// Every entry of a folder tree, for checking that nothing appeared or went.
std::vector<std::string> Tree(const std::string& root) {
    std::vector<std::string> entries;
    // Recursion does not follow folder links, so a link appears as one entry.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        entries.push_back(entry.path().string());
    // Directory iteration order is unspecified, so the entries are sorted to make two snapshots
    // compare equal exactly when they hold the same paths.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The constructor sets the game folder before any test body runs, so every test starts with an
// empty folder of its own.
class GameOptionsFile : public ::testing::Test {
protected:
    GameOptionsFile() { core_.SetGameFolder(game_.path()); }

    std::string Options() const { return game_ / "options.txt"; }

    test::TempFolder game_;
    LaunchCore core_;
};

// A record with nothing set must leave each file byte for byte as it was.
TEST_F(GameOptionsFile, AnUnsetRecordLeavesEveryFileAsItWas) {
    const std::string crlf = Fixture("options_1.12.2_crlf.txt");
    const std::string lf = Fixture("options_1.20.1_lf.txt");
    // Besides both fixtures, the list holds each fixture with its last line ending cut off (two
    // bytes for CR LF, one for LF), a file mixing lone CR, LF and CR LF, and an empty file.
    for (const std::string& original : {crlf, lf, crlf.substr(0, crlf.size() - 2), lf.substr(0, lf.size() - 1),
                                        std::string("a\r\rb\n\n\r\n"), std::string()}) {
        game_.WriteFile("options.txt", original);
        GameOptions record;
        // ResetGameOptions returns the reset record, which is passed straight to the write.
        ASSERT_TRUE(core_.WriteGameOptions(core_.ResetGameOptions(record)));
        EXPECT_EQ(original, ReadBack(Options()));
    }
    // A missing file is made, empty: an unset record has nothing to put in it.
    std::filesystem::remove(Options());
    ASSERT_TRUE(core_.WriteGameOptions(GameOptions()));
    EXPECT_TRUE(game_.Exists("options.txt"));
    EXPECT_EQ("", ReadBack(Options()));
}

TEST_F(GameOptionsFile, ReadsTheGameOwnLinuxFile) {
    game_.WriteFile("options.txt", Fixture("options_1.20.1_lf.txt"));
    GameOptions record;
    ASSERT_TRUE(core_.ReadGameOptions(record));
    EXPECT_EQ("3465", record.version);
    EXPECT_FLOAT_EQ(0.5f, record.mouseSensitivity);  // a fraction, not 0
    EXPECT_FLOAT_EQ(0.5f, record.gamma);
    EXPECT_EQ(12, record.renderDistance);
    EXPECT_EQ(120, record.maxFps);
    EXPECT_FLOAT_EQ(2.0f, record.biomeBlendRadius);
    EXPECT_FLOAT_EQ(0.4375f, record.chatHeightUnfocused);
    EXPECT_EQ("\"true\"", record.renderClouds);  // texts exactly as the file holds them
    EXPECT_EQ("mc.example.net:25565", record.lastServer);
    // The second pack name holds non-ASCII characters and must come back as the same text, not as
    // escapes.
    EXPECT_EQ((std::vector<Text>{"vanilla", test::Utf8(u8"file/中文材质包.zip")}), record.resourcePacks);
    EXPECT_TRUE(record.incompatibleResourcePacks.empty());
    // Keys this file lacks read as zeros and empty texts.
    EXPECT_EQ(0, record.difficulty);
    EXPECT_FLOAT_EQ(0.0f, record.saturation);
    EXPECT_EQ("", record.fancyGraphics);

    // The same record is reused, so each expectation below comes from the second file.
    game_.WriteFile("options.txt", Fixture("options_1.12.2_crlf.txt"));
    ASSERT_TRUE(core_.ReadGameOptions(record));
    EXPECT_EQ("1343", record.version);
    EXPECT_EQ("true", record.fancyGraphics);
    EXPECT_EQ(2, record.difficulty);
    EXPECT_EQ("movement", record.tutorialStep);  // no CR left on a value
    EXPECT_FLOAT_EQ(0.44366196f, record.chatHeightUnfocused);
}

// The expected bytes are the original with exactly four lines swapped through WithLine. Every
// other line and every line ending, in both the LF and CR LF fixtures, must match.
TEST_F(GameOptionsFile, WritesOnlyTheSetLinesAndKeepsEachLineEnd) {
    for (const char* name : {"options_1.20.1_lf.txt", "options_1.12.2_crlf.txt"}) {
        const std::string original = Fixture(name);
        game_.WriteFile("options.txt", original);
        GameOptions record;
        core_.ResetGameOptions(record);
        record.mouseSensitivity = 0.75f;
        record.renderDistance = 8;
        record.lastServer = "play.example.org:25566";
        // The double quote and the backslash must be escaped in the written JSON list, and the
        // read-back below checks that they survive a round trip.
        record.resourcePacks = {"vanilla", "file/Pack \"B\".zip", "file/a\\b.zip"};
        record.fancyGraphics = "false";  // never written
        ASSERT_TRUE(core_.WriteGameOptions(record));

        std::string expected = WithLine(original, "mouseSensitivity", "mouseSensitivity:0.75");
        expected = WithLine(expected, "renderDistance", "renderDistance:8");
        expected = WithLine(expected, "lastServer", "lastServer:play.example.org:25566");
        expected =
            WithLine(expected, "resourcePacks", R"(resourcePacks:["vanilla","file/Pack \"B\".zip","file/a\\b.zip"])");
        EXPECT_EQ(expected, ReadBack(Options())) << name;

        GameOptions again;
        ASSERT_TRUE(core_.ReadGameOptions(again));
        EXPECT_EQ(record.resourcePacks, again.resourcePacks);
    }
}

// Reals are written with six significant digits: 0.5 stays "0.5", and 0.44366196 becomes
// "0.443662".
TEST_F(GameOptionsFile, AReadRecordWrittenBackKeepsFractions) {
    game_.WriteFile("options.txt", Fixture("options_1.12.2_crlf.txt"));
    GameOptions record;
    ASSERT_TRUE(core_.ReadGameOptions(record));
    ASSERT_TRUE(core_.WriteGameOptions(record));
    const std::string written = ReadBack(Options());
    EXPECT_NE(std::string::npos, written.find("\r\nmouseSensitivity:0.5\r\n"));
    EXPECT_NE(std::string::npos, written.find("\r\nchatHeightUnfocused:0.443662\r\n"));  // six digits
    EXPECT_NE(std::string::npos, written.find("\r\nfancyGraphics:true\r\n"));
    GameOptions again;
    ASSERT_TRUE(core_.ReadGameOptions(again));
    EXPECT_FLOAT_EQ(0.5f, again.mouseSensitivity);
    EXPECT_EQ(record.tutorialStep, again.tutorialStep);

    // Into another file that has keys the first lacked: numbers write 0, lists [], texts nothing.
    GameOptions zeros;
    // A file whose only line has no colon sets no key. Yet the record read from it differs from a
    // reset one: its zeros count as values to write, which is why fov and difficulty are
    // overwritten below.
    game_.WriteFile("options.txt", "x\n");
    ASSERT_TRUE(core_.ReadGameOptions(zeros));
    game_.WriteFile("options.txt", "fov:70\ndifficulty:3\nresourcePacks:[\"x\"]\nlang:en_us\n");
    ASSERT_TRUE(core_.WriteGameOptions(zeros));
    EXPECT_EQ("fov:0\ndifficulty:0\nresourcePacks:[]\nlang:en_us\n", ReadBack(Options()));
}

TEST(GameOptionsLines, RewriteCases) {
    struct Case {
        const char* what;
        std::string file;
        void (*set)(GameOptions&);
        std::string expected;
    };
    const Case cases[] = {
        {"only chatLinks", "chatLinks:true\r\nchatLinksPrompt:true\r\n", [](GameOptions& o) { o.chatLinks = "false"; },
         "chatLinks:false\r\nchatLinksPrompt:true\r\n"},
        {"only fullscreen", "fullscreen:false\nfullscreenResolution:1920x1080@60:24\n",
         [](GameOptions& o) { o.fullscreen = "true"; }, "fullscreen:true\nfullscreenResolution:1920x1080@60:24\n"},
        {"capitalised key", "MAXFPS:60\n", [](GameOptions& o) { o.maxFps = 30; }, "maxFps:30\n"},
        {"fancyGraphics", "fancyGraphics:true\n", [](GameOptions& o) { o.fancyGraphics = "false"; },
         "fancyGraphics:true\n"},
        {"negative real", "fov:1.0\nchatScale:1.0\nmaxFps:60\n",
         [](GameOptions& o) {
             // A negative real other than the unset marker -1 is written as is.
             o.fov = -0.5f;
             o.chatScale = -1.0f;
             // -1, the value a reset record holds, leaves both the chatScale and the maxFps lines
             // untouched.
             o.maxFps = -1;
         },
         "fov:-0.5\nchatScale:1.0\nmaxFps:60\n"},
        {"six digits", "chatWidth:1.0", [](GameOptions& o) { o.chatWidth = 1234567.0f; }, "chatWidth:1.23457e+06"},
        {"not a number", "fov:1.0\n", [](GameOptions& o) { o.fov = std::nanf(""); }, "fov:1.0\n"},
        {"empty text in a list", "resourcePacks:[]\n", [](GameOptions& o) { o.resourcePacks = {""}; },
         "resourcePacks:[\"\"]\n"},
        {"empty list", "incompatibleResourcePacks:[\"a\"]\n",
         [](GameOptions& o) { o.incompatibleResourcePacks.clear(); }, "incompatibleResourcePacks:[]\n"},
        {"control character", "resourcePacks:[]\n", [](GameOptions& o) { o.resourcePacks = {"a\tb\x01"}; },
         "resourcePacks:[\"a\\tb\\u0001\"]\n"},
        {"lines without a key", ":version\nversion\n", [](GameOptions& o) { o.version = "1"; }, ":version\nversion\n"},
        {"duplicate lines", "gamma:0.1\ngamma:0.2\n", [](GameOptions& o) { o.gamma = 1.0f; }, "gamma:1\ngamma:1\n"},
    };
    // Each case rewrites an inline text through RewriteGameOptions without touching any file.
    for (const Case& c : cases) {
        GameOptions record;
        c.set(record);
        EXPECT_EQ(c.expected, RewriteGameOptions(c.file, record)) << c.what;
    }
}

// A record read from a file and written straight back: a value the record holds whole is written in the
// game's form, and one it cannot hold keeps its line as the player left it.
TEST(GameOptionsLines, ValuesWrittenBackAsRead) {
    const std::pair<std::string, std::string> cases[] = {
        {"resourcePacks:['vanilla','file/x.zip']", R"(resourcePacks:["vanilla","file/x.zip"])"},
        {R"(resourcePacks:[ "a" , "b" ])", R"(resourcePacks:["a","b"])"},
        {R"(resourcePacks:["Tom\u0027s"])", R"(resourcePacks:["Tom's"])"},
        {"resourcePacks:[]", "resourcePacks:[]"},
        {"resourcePacks:[vanilla,file/x.zip]", "resourcePacks:[vanilla,file/x.zip]"},
        {R"(resourcePacks:["vanilla",1,null])", R"(resourcePacks:["vanilla",1,null])"},
        {R"(incompatibleResourcePacks:{"a":"x"})", R"(incompatibleResourcePacks:{"a":"x"})"},
        {R"(resourcePacks:["vanilla",)", R"(resourcePacks:["vanilla",)"},
        {"resourcePacks:vanilla", "resourcePacks:vanilla"},
        {"resourcePacks:", "resourcePacks:"},
        {"resourcePacks:[\"\xD6\xD0\xCE\xC4\"]", "resourcePacks:[\"\xD6\xD0\xCE\xC4\"]"},  // GBK bytes, not UTF-8
        {R"(resourcePacks:["\ud800"])", R"(resourcePacks:["\ud800"])"},
        {"fov:nan", "fov:nan"},
        {"chatScale:-NaN", "chatScale:-NaN"},
        {"fov:70", "fov:70"},
    };
    for (const auto& [line, expected] : cases) {
        // The trailing CR LF and the second line check that the rewrite also keeps the ending and
        // leaves the next line alone.
        const std::string file = line + "\r\nlang:en_us\r\n";
        EXPECT_EQ(expected + "\r\nlang:en_us\r\n", RewriteGameOptions(file, ParseGameOptions(file))) << line;
    }
}

TEST(GameOptionsLines, ReadCases) {
    const GameOptions read = ParseGameOptions(
        "lastServer:host:25565\nLANG:en_us\r\n:gamma\nversion\ngamma:0.25\ngamma:0.5\rmaxFps:  60fps\r\n"
        "renderDistance:-7.9\nguiScale:0x1A\nparticles:+2\nmipmapLevels:+-3\nnarrator:abc\n"
        "overrideWidth:1e10\noverrideHeight:-1e400\nattackIndicator:nan\nchatVisibility:inf\n"
        "fov:1e400\nchatScale:1e-400\nsaturation:-0.5\nchatOpacity:nan\n");
    // Only the first colon splits key from value.
    EXPECT_EQ("host:25565", read.lastServer);
    // The key matches regardless of case, and the CR of the CR LF is not part of the value.
    EXPECT_EQ("en_us", read.lang);
    // Neither ":gamma" nor "version" carries a key, so version stays empty and gamma comes only
    // from its later lines.
    EXPECT_EQ("", read.version);
    EXPECT_FLOAT_EQ(0.5f, read.gamma);  // the later line wins; a lone CR ends a line too
    // Leading spaces are skipped and reading stops at the first character that cannot continue the
    // number.
    EXPECT_EQ(60, read.maxFps);
    // Integer fields take the real value and drop the fraction toward zero: -7.9 gives -7.
    EXPECT_EQ(-7, read.renderDistance);
    // A 0x prefix is read as hexadecimal, so 0x1A gives 26.
    EXPECT_EQ(26, read.guiScale);
    EXPECT_EQ(2, read.particles);
    // A plus followed by a minus is no number and reads as 0, as "abc" does below.
    EXPECT_EQ(0, read.mipmapLevels);
    EXPECT_EQ(0, read.narrator);
    // Exponents are honoured and out-of-range values clamp: 1e10 gives INT32_MAX and -1e400 gives
    // INT32_MIN. Likewise nan gives 0 and inf gives INT32_MAX.
    EXPECT_EQ(INT32_MAX, read.overrideWidth);
    EXPECT_EQ(INT32_MIN, read.overrideHeight);
    EXPECT_EQ(0, read.attackIndicator);
    EXPECT_EQ(INT32_MAX, read.chatVisibility);
    // A real that overflows a float clamps to FLT_MAX rather than becoming infinity, and 1e-400
    // underflows to 0.
    EXPECT_EQ(FLT_MAX, read.fov);
    EXPECT_EQ(0.0f, read.chatScale);
    EXPECT_FLOAT_EQ(-0.5f, read.saturation);
    EXPECT_EQ(-1.0f, read.chatOpacity);  // unset, so that its line stays
}

TEST(GameOptionsLines, NumbersIgnoreTheLocale) {
    // The query result is copied because the next setlocale call may overwrite the string it
    // points to.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    // A locale with a decimal comma is what would turn 0.5 into 0,5 if formatting followed the
    // locale. The test skips where that locale is not installed.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale here";
    GameOptions record;
    record.gamma = 0.5f;
    EXPECT_EQ("gamma:0.5\n", RewriteGameOptions("gamma:1\n", record));
    EXPECT_FLOAT_EQ(0.25f, ParseGameOptions("gamma:0.25").gamma);
    // EXPECT failures do not return early, so the locale is restored even when a check above
    // fails.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(GameOptionsLists, JsonToTextList) {
    // Non-string items become empty texts, and an object gives its values in order. Text after a
    // closed array is ignored, while anything truncated or not an array gives an empty list. A
    // lone high surrogate becomes U+FFFD, an unknown escape such as \q is kept as written, and a
    // raw tab is kept. 200 nested levels read as one item, which is not a string, so it gives one
    // empty text; 100000 levels give nothing.
    const std::pair<std::string, std::vector<Text>> cases[] = {
        {R"(["vanilla","file/x.zip"])", {"vanilla", "file/x.zip"}},
        {R"( [ "a" , "b" ] )", {"a", "b"}},
        {"[]", {}},
        {"not json", {}},
        {"", {}},
        {R"(['vanilla', 'file/x.zip'])", {"vanilla", "file/x.zip"}},  // by hand, as a player writes it
        {R"(["Tom\u0027s \u003d pack"])", {"Tom's = pack"}},           // as the game escapes a name
        {R"(["a"] x)", {"a"}},
        {R"(["a",)", {}},
        {R"("text")", {}},
        {R"([1,"x",null,{"k":["y"]},true])", {"", "x", "", "", ""}},
        {R"({"a":"x","b":1})", {"x", ""}},
        {R"(["q\"q","b\\s","s\/l","\u4e2d","\ud83d\ude00","\ud800x"])",
         {"q\"q", "b\\s", "s/l", test::Utf8(u8"中"), test::Utf8(u8"😀"), test::Utf8(u8"\uFFFDx")}},
        {"[\"raw \xE4\xB8\xAD\"]", {"raw \xE4\xB8\xAD"}},
        {"[\"tab\there\"]", {"tab\there"}},
        {"[\"bad \\q\"]", {"bad \\q"}},
        {"[vanilla,x.zip]", {"", ""}},
        {std::string(200, '[') + std::string(200, ']'), {""}},
        {std::string(100000, '[') + std::string(100000, ']'), {}},  // deeper than the reader follows
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(expected, JsonToTextList(value)) << value;
    // Whatever is written reads back the same.
    const std::vector<Text> awkward{"", "\"", "\\", "\r\n", "/", "\x7F", test::Utf8(u8"中文")};
    EXPECT_EQ(awkward, JsonToTextList(TextListToJson(awkward)));
    EXPECT_EQ("[]", TextListToJson({}));
}

// ResetGameOptions clears the given record to the default and returns a copy that shares no list
// storage with it.
TEST_F(GameOptionsFile, ResetGivesIndependentUnsetRecords) {
    GameOptions record;
    record.version = "x";
    record.resourcePacks = {"a"};
    GameOptions copy = core_.ResetGameOptions(record);
    EXPECT_EQ(GameOptions(), record);
    EXPECT_EQ(record, copy);
    // An unset list holds the single text "NULL", and unset numbers hold -1.
    EXPECT_EQ(std::vector<Text>{"NULL"}, copy.incompatibleResourcePacks);
    EXPECT_EQ(-1, copy.maxFps);
    EXPECT_EQ(-1.0f, copy.gamma);
    copy.resourcePacks.push_back("b");
    // The push to the copy must not show up in the record.
    EXPECT_EQ(std::vector<Text>{"NULL"}, record.resourcePacks);
}

TEST_F(GameOptionsFile, PerVersionFilesAndNamesThatAreNoFolderName) {
    game_.WriteFile("versions/1.20.1/options.txt", "renderDistance:12\n");
    GameOptions record;
    // With true and a version name, the file used is versions/<name>/options.txt under the game
    // folder.
    ASSERT_TRUE(core_.ReadGameOptions(record, true, "1.20.1"));
    EXPECT_EQ(12, record.renderDistance);
    record.renderDistance = 6;
    ASSERT_TRUE(core_.WriteGameOptions(record, true, "1.20.1"));
    EXPECT_EQ("renderDistance:6\n", ReadBack(game_ / "versions/1.20.1/options.txt"));
    // The game folder's own options.txt is neither read nor created.
    EXPECT_FALSE(game_.Exists("options.txt"));

    // A version whose folder is missing: nothing is made.
    EXPECT_FALSE(core_.ReadGameOptions(record, true, "1.12.2"));
    test::ReportedProblems problems;
    EXPECT_FALSE(core_.WriteGameOptions(record, true, "1.12.2"));
    EXPECT_FALSE(game_.Exists("versions/1.12.2"));

    game_.WriteFile("options.txt", "renderDistance:12\n");
    // These two files sit where an empty name, ".", or a name climbing out through .. would land.
    // They let the snapshots and the read-back show that no refused name reached them.
    game_.WriteFile("versions/options.txt", "renderDistance:12\n");
    const std::vector<std::string> before = Tree(game_.path());
    const GameOptions kept = record;
    // Empty and dot names, names containing either kind of separator, a drive-like name and an
    // absolute path are all refused.
    for (const char* name : {"", ".", "..", "../..", "1.20.1/../..", "a/b", "a\\b", "C:x", "/tmp"}) {
        EXPECT_FALSE(core_.ReadGameOptions(record, true, name)) << name;
        EXPECT_FALSE(core_.WriteGameOptions(record, true, name)) << name;
    }
    // A failed read leaves the record exactly as it was.
    EXPECT_EQ(kept, record);
    EXPECT_EQ(before, Tree(game_.path()));
    EXPECT_EQ("renderDistance:12\n", ReadBack(Options()));
    EXPECT_FALSE(problems.texts().empty());
}

TEST_F(GameOptionsFile, ALinkToAFileOutsideIsReplacedNotWrittenThrough) {
    test::TempFolder outside;
    outside.WriteFile("shared.txt", "renderDistance:12\n");
    // options.txt is a link to a file in another folder.
    std::filesystem::create_symlink(outside / "shared.txt", Options());
    GameOptions record;
    ASSERT_TRUE(core_.ReadGameOptions(record));
    EXPECT_EQ(12, record.renderDistance);
    record.renderDistance = 4;
    // The write replaces the link with a regular file in the game folder, so the shared file
    // outside keeps its content.
    ASSERT_TRUE(core_.WriteGameOptions(record));
    EXPECT_EQ("renderDistance:12\n", ReadBack(outside / "shared.txt"));
    EXPECT_FALSE(std::filesystem::is_symlink(Options()));
    EXPECT_EQ("renderDistance:4\n", ReadBack(Options()));
}

// Decided by the mode bits, so that it holds for root too, whom the OS would let write anything.
TEST_F(GameOptionsFile, AReadOnlyFileStaysAsThePlayerMadeItAndAReplacedOneKeepsItsMode) {
    const struct {
        mode_t mode;
        bool replaced;
    } cases[] = {{0444, false}, {0400, false}, {0640, true}, {0604, true}};
    GameOptions record;
    record.renderDistance = 4;
    for (const auto& c : cases) {
        // The old file is removed first so that WriteFile never has to open a read-only file.
        if (game_.Exists("options.txt")) std::filesystem::remove(Options());
        game_.WriteFile("options.txt", "renderDistance:12\n");
        ASSERT_EQ(0, ::chmod(Options().c_str(), c.mode));
        test::ReportedProblems problems;
        EXPECT_EQ(c.replaced, core_.WriteGameOptions(record)) << std::oct << c.mode;
        EXPECT_EQ(c.replaced ? "renderDistance:4\n" : "renderDistance:12\n", ReadBack(Options()));
        struct stat st {};
        ASSERT_EQ(0, ::stat(Options().c_str(), &st));
        // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
        // sticky bits.
        EXPECT_EQ(c.mode, st.st_mode & 07777) << std::oct << c.mode;
        EXPECT_EQ(c.replaced ? 0u : 1u, problems.texts().size());
    }
    // Nothing to change (the last file holds renderDistance:4): nothing written, and no refusal to report.
    ASSERT_EQ(0, ::chmod(Options().c_str(), 0444));
    test::ReportedProblems problems;
    // Nothing differs, so true comes back without the read-only mode ever mattering.
    EXPECT_TRUE(core_.WriteGameOptions(record));
    EXPECT_EQ("renderDistance:4\n", ReadBack(Options()));
    EXPECT_TRUE(problems.texts().empty());
}

TEST_F(GameOptionsFile, WhatCannotBeReadIsNeitherReadNorReplaced) {
    GameOptions record;
    record.version = "kept";
    // Missing: false, the record as it was.
    EXPECT_FALSE(core_.ReadGameOptions(record));
    EXPECT_EQ("kept", record.version);

    test::ReportedProblems problems;
    // A folder, a pipe (which must not hold the call up) and a file far too large to be the game's.
    game_.MakeFolder("options.txt/inner");
    EXPECT_FALSE(core_.ReadGameOptions(record));
    EXPECT_FALSE(core_.WriteGameOptions(record));
    EXPECT_TRUE(game_.Exists("options.txt/inner"));
    std::filesystem::remove_all(Options());

    // A FIFO with no writer: a plain blocking open for reading would wait forever.
    ASSERT_EQ(0, ::mkfifo(Options().c_str(), 0600));
    EXPECT_FALSE(core_.ReadGameOptions(record));
    EXPECT_FALSE(core_.WriteGameOptions(record));
    EXPECT_TRUE(std::filesystem::is_fifo(Options()));
    std::filesystem::remove(Options());

    // 4 << 20 is 4194304 bytes after a valid first line, so only the size can make the file
    // unreadable.
    const std::string large = "version:1\n" + std::string(std::size_t{4} << 20, '#');
    game_.WriteFile("options.txt", large);
    EXPECT_FALSE(core_.ReadGameOptions(record));
    EXPECT_FALSE(core_.WriteGameOptions(record));
    EXPECT_EQ(large, ReadBack(Options()));
    EXPECT_EQ("kept", record.version);
    // Each of the three unreadable kinds is reported once by the read and once by the write, six
    // in all.
    EXPECT_EQ(3u * 2u, problems.texts().size());

    // No game folder yet: nothing anywhere.
    LaunchCore unset;
    EXPECT_FALSE(unset.ReadGameOptions(record));
    EXPECT_FALSE(unset.WriteGameOptions(record));
}

}  // namespace
}  // namespace tavlok

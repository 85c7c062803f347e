/*
 * Checks how version files in a game folder are found, read and combined: ListVersionChain walks
 * inheritsFrom links from a starting id, ReadVersionFile reads one versions/<id>/<id>.json only
 * when it is a regular file within kVersionFileSizeLimit, IsSafePathComponent and VersionFilePath
 * decide which ids may become paths, and BuildGameArgumentTemplate joins the game argument text
 * along the chain. Fixture versions come from TAVLOK_FIXTURES_DIR, while GameFolder plants small
 * hand-written files, broken ones included, in a temporary folder. Stops, refusals and unreadable
 * files are expected to be reported, and ReportedProblems counts the reports for each case.
 */
#include "launch/version_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "platform/diagnostics.h"
#include "support/gbk_assert.h"
#include "support/temp_folder.h"
#include "support/reported_problems.h"

namespace tavlok {
namespace {

// The fixture folder is laid out as a game folder: versions/<id>/<id>.json.
const std::string kFixtures = TAVLOK_FIXTURES_DIR;

// Expected templates for the fixture versions, compared byte for byte; kLegacy1122 and kModern1132
// are the same text, so two different layouts must give one result.
const Text kLegacy1710 =
    "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} --assetsDir ${assets_root} "
    "--assetIndex ${assets_index_name} --uuid ${auth_uuid} --accessToken ${auth_access_token} "
    "--userProperties ${user_properties} --userType ${user_type}";
const Text kLegacy1122 =
    "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} --assetsDir ${assets_root} "
    "--assetIndex ${assets_index_name} --uuid ${auth_uuid} --accessToken ${auth_access_token} "
    "--userType ${user_type} --versionType ${version_type}";
const Text kForge1122 =
    "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} --assetsDir ${assets_root} "
    "--assetIndex ${assets_index_name} --uuid ${auth_uuid} --accessToken ${auth_access_token} "
    "--userType ${user_type} --versionType Forge --tweakClass net.minecraftforge.fml.common.launcher.FMLTweaker";
const Text kModern1132 =
    "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} --assetsDir ${assets_root} "
    "--assetIndex ${assets_index_name} --uuid ${auth_uuid} --accessToken ${auth_access_token} "
    "--userType ${user_type} --versionType ${version_type}";
const Text kModern1201 =
    "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} --assetsDir ${assets_root} "
    "--assetIndex ${assets_index_name} --uuid ${auth_uuid} --accessToken ${auth_access_token} "
    "--clientId ${clientid} --xuid ${auth_xuid} --userType ${user_type} --versionType ${version_type}";

// A game folder of small version files written by the test (GBK names, UTF-8 contents).
class GameFolder {
public:
    // The id names both the folder and the file, as in the fixture layout, and the JSON goes to
    // disk unchecked, so malformed files can be planted.
    void Version(std::string_view id, std::string_view utf8Json) const {
        folder_.WriteFile("versions/" + Text(id) + "/" + Text(id) + ".json", utf8Json);
    }
    const std::string& path() const { return folder_.path(); }

private:
    test::TempFolder folder_;
};

// Starts from an empty list, so the result is exactly what one walk appended.
std::vector<Text> Chain(std::string_view gameDir, std::string_view version) {
    std::vector<Text> chain;
    ListVersionChain(gameDir, version, chain);
    return chain;
}

TEST(ListVersionChain, FollowsInheritsFrom) {
    EXPECT_EQ((std::vector<Text>{"1.12.2"}), Chain(kFixtures, "1.12.2"));
    EXPECT_EQ((std::vector<Text>{"1.12.2-forge-14.23.5.2860", "1.12.2"}),
              Chain(kFixtures, "1.12.2-forge-14.23.5.2860"));
    EXPECT_EQ((std::vector<Text>{"fabric-loader-0.16.10-1.20.1", "1.20.1"}),
              Chain(kFixtures, "fabric-loader-0.16.10-1.20.1"));
    // A version with no file still yields its own id.
    EXPECT_EQ((std::vector<Text>{"missing"}), Chain(kFixtures, "missing"));
    EXPECT_EQ((std::vector<Text>{"1.12.2"}), Chain(kFixtures + "/", "1.12.2"));

    GameFolder game;
    game.Version("grandparent", R"({"id":"grandparent"})");
    game.Version("parent", R"({"inheritsFrom":"grandparent"})");
    game.Version("child", R"({"inheritsFrom":"parent"})");
    // An empty or null parent ends the walk without adding an entry, while the number 1.5 is taken
    // as the parent id "1.5".
    game.Version("empty", R"({"inheritsFrom":""})");
    game.Version("null", R"({"inheritsFrom":null})");
    game.Version("orphan", R"({"inheritsFrom":"gone"})");
    game.Version("numbered", R"({"inheritsFrom":1.5})");
    // The file is cut off in the middle of the object, so it cannot be parsed and the walk ends at
    // it.
    game.Version("broken", R"({"inheritsFrom":"parent",)");
    game.Version("整合包", "{\"inheritsFrom\":\"\xE7\x88\xB6\xE7\x89\x88\"}");  // UTF-8 "父版"
    game.Version("父版", "{}");
    game.Version("listed", R"({"inheritsFrom":"parent"})");

    struct Case {
        const char* version;
        std::vector<Text> chain;
    };
    const Case cases[] = {
        {"child", {"child", "parent", "grandparent"}},
        {"empty", {"empty"}},
        {"null", {"null"}},
        {"orphan", {"orphan", "gone"}},  // a missing parent still counts and ends the walk
        {"numbered", {"numbered", "1.5"}},
        {"broken", {"broken"}},
        {"整合包", {"整合包", "父版"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(test::Describe(c.version));
        EXPECT_EQ(c.chain, Chain(game.path(), c.version));
    }

    // The list is appended to.
    std::vector<Text> chain = {"earlier"};
    ListVersionChain(game.path(), "listed", chain);
    EXPECT_EQ((std::vector<Text>{"earlier", "listed", "parent", "grandparent"}), chain);
}

TEST(ListVersionChain, StopsAtCyclesDepthAndUnsafeNames) {
    GameFolder game;
    game.Version("self", R"({"inheritsFrom":"self"})");
    game.Version("a", R"({"inheritsFrom":"b"})");
    game.Version("b", R"({"inheritsFrom":"c"})");
    game.Version("c", R"({"inheritsFrom":"a"})");
    // Thirty files, deep0 to deep29, each naming the next; the expected chain holds only the first
    // kMaxVersionChainLength names.
    for (int i = 0; i < 30; ++i)
        game.Version("deep" + std::to_string(i), "{\"inheritsFrom\":\"deep" + std::to_string(i + 1) + "\"}");
    // Parents that are not safe path components end the walk at the child and are not listed.
    game.Version("escape", R"({"inheritsFrom":"../../outside"})");
    game.Version("colon", R"({"inheritsFrom":"C:"})");
    game.Version("backslash", R"({"inheritsFrom":"..\\x"})");

    struct Case {
        const char* version;
        std::vector<Text> chain;
    };
    std::vector<Text> deep;
    for (int i = 0; i < kMaxVersionChainLength; ++i) deep.push_back("deep" + std::to_string(i));
    // A cycle stops before an id repeats: a, b, c, and not a again. A starting id that is unsafe
    // gives an empty list, yet it is still reported.
    const Case cases[] = {
        {"self", {"self"}},
        {"a", {"a", "b", "c"}},
        {"deep0", deep},
        {"escape", {"escape"}},
        {"colon", {"colon"}},
        {"backslash", {"backslash"}},
        {"..", {}},
        {"a/b", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // Made anew in each iteration, so the count covers this case alone.
        test::ReportedProblems problems;
        EXPECT_EQ(c.chain, Chain(game.path(), c.version));
        EXPECT_EQ(1u, problems.texts().size());  // each stop is reported once
    }
}

// Whatever lies where a version file should is looked at before it is read: only a regular file under the cap
// is, and the rest reads as a missing file (reported) on every road, without holding the caller up.
TEST(ReadVersionFile, ReadsOnlyARegularFileUnderTheCap) {
    GameFolder game;
    const auto file = [&](std::string_view id) {
        return game.path() + "/versions/" + Text(id) + "/" + Text(id) + ".json";
    };
    // Builds a file of exactly size bytes, a small object naming base as its parent followed by
    // spaces, so only the size decides whether the parent is seen.
    const auto padded = [](std::size_t size) {
        Text json = R"({"inheritsFrom":"base"})";
        return json + Text(size - json.size(), ' ');
    };
    game.Version("base", "{}");
    // A file of exactly the limit is read and its parent followed; one byte more is refused.
    game.Version("at-cap", padded(kVersionFileSizeLimit));
    game.Version("over-cap", padded(kVersionFileSizeLimit + 1));
    // A folder, a FIFO and a link to /dev/zero stand where version files should be: opening the
    // FIFO to read waits for a writer and /dev/zero never ends, so each must be refused by what it
    // is, not by what reading it gives.
    std::filesystem::create_directories(file("folder"));
    std::filesystem::create_directories(game.path() + "/versions/fifo");
    ASSERT_EQ(0, ::mkfifo(file("fifo").c_str(), 0600));
    std::filesystem::create_directories(game.path() + "/versions/zero");
    std::filesystem::create_symlink("/dev/zero", file("zero"));

    struct Case {
        const char* version;
        std::vector<Text> chain;
        bool reported;
    };
    const Case cases[] = {
        {"at-cap", {"at-cap", "base"}, false},
        {"over-cap", {"over-cap"}, true},
        {"folder", {"folder"}, true},
        {"fifo", {"fifo"}, true},
        {"zero", {"zero"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        test::ReportedProblems problems;
        // The walk runs on its own thread, so a read stuck on the FIFO fails the case after 30
        // seconds instead of holding up the whole test.
        auto read = std::async(std::launch::async, [&] { return Chain(game.path(), c.version); });
        if (read.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
            ADD_FAILURE() << "the read waits for a writer";
            // Let the blocked read see the end of the FIFO, so that the test ends.
            ::close(::open(file("fifo").c_str(), O_WRONLY | O_NONBLOCK));
        }
        EXPECT_EQ(c.chain, read.get());
        const std::vector<Text> texts = problems.texts();
        EXPECT_EQ(c.reported ? 1u : 0u, texts.size());
        // The report must name the full path of the refused file.
        if (c.reported && !texts.empty())
            EXPECT_NE(Text::npos, texts[0].find(file(c.version))) << test::Describe(texts[0]);
    }
    // No road gets anything else from it.
    test::ReportedProblems problems;
    // Both the direct read and the argument builder give an empty text for these files.
    EXPECT_EQ("", ReadVersionFile(game.path(), "fifo"));
    EXPECT_EQ("", BuildGameArgumentTemplate(game.path(), "zero"));
}

// The refused names are empty, a lone dot or dot-dot, or hold a slash, backslash, colon or NUL;
// dots at either end of a longer name are accepted.
TEST(IsSafePathComponent, RefusesWhatCouldLeaveTheFolder) {
    for (const char* name : {"1.20.1", "fabric-loader-0.16.10-1.20.1", "整合包", "..a", "a.."})
        EXPECT_TRUE(IsSafePathComponent(name)) << name;
    using namespace std::string_view_literals;
    // Given as string_view literals so the name holding a NUL byte keeps all three bytes instead
    // of ending at the NUL.
    for (std::string_view name : {""sv, "."sv, ".."sv, "a/b"sv, "a\\b"sv, "C:"sv, "a\0b"sv})
        EXPECT_FALSE(IsSafePathComponent(name)) << name;
    // VersionFilePath joins without doubling a trailing slash and gives an empty text for an id it
    // refuses.
    EXPECT_EQ("/g/versions/1.0/1.0.json", VersionFilePath("/g", "1.0"));
    EXPECT_EQ("/g/versions/1.0/1.0.json", VersionFilePath("/g/", "1.0"));
    EXPECT_EQ("", VersionFilePath("/g", ".."));
}

TEST(BuildGameArgumentTemplate, RealLayouts) {
    struct Case {
        const char* version;
        Text expected;
    };
    const Case cases[] = {
        {"1.7.10", kLegacy1710},
        // The child repeats the parent's text and adds to it: the parent's text is not added again.
        {"1.7.10-Forge10.13.4.1614-1.7.10", kLegacy1710 + " --tweakClass cpw.mods.fml.common.launcher.FMLTweaker"},
        {"1.12.2", kLegacy1122},
        // Different texts are both kept, the child's first (the command line drops repeated options).
        {"1.12.2-forge-14.23.5.2860", kForge1122 + " " + kLegacy1122},
        // Text items only; the conditional items are left out while there are text items.
        {"1.13.2", kModern1132},
        {"1.20.1", kModern1201},
        {"fabric-loader-0.16.10-1.20.1", kModern1201},
        // Patches layout: its own arguments are the result, as they stand.
        {"patched-1.12.2", kLegacy1122},
        {"patched-1.20.1", kModern1201 + " "},
        {"missing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(c.expected, BuildGameArgumentTemplate(kFixtures, c.version));
    }
}

TEST(BuildGameArgumentTemplate, ConditionalItemsCyclesAndMixedFiles) {
    GameFolder game;
    // Only conditional items: the first value of a list, a single text whole.
    game.Version("objects",
                 R"({"arguments":{"game":[{"rules":[{"action":"allow","features":{"has_custom_resolution":true}}],)"
                 R"("value":["--width","${resolution_width}"]},)"
                 R"({"rules":[{"action":"allow","features":{"is_demo_user":true}}],"value":"--demo"},)"
                 R"({"rules":[],"value":[1,"x"]},{"rules":[]}]}})");
    // A file with both forms gives the legacy text first, then the list items.
    game.Version("both", R"({"minecraftArguments":"--legacy ${a}","arguments":{"game":["--modern","${b}"]}})");
    // loop1 and loop2 name each other; each text is taken once, the starting version's first.
    game.Version("loop1", R"({"inheritsFrom":"loop2","minecraftArguments":"--one"})");
    game.Version("loop2", R"({"inheritsFrom":"loop1","minecraftArguments":"--two"})");
    game.Version("none", R"({"id":"none","arguments":{"game":[]}})");
    // Outer blanks are trimmed, the ideographic space U+3000 included, leaving --x.
    game.Version("blank", R"({"minecraftArguments":"  --x \u3000"})");
    // The contents are UTF-8, while the result is compared as GBK text.
    game.Version("cjk", "{\"minecraftArguments\":\"--title \xE4\xB8\xAD\xE6\x96\x87\"}");  // UTF-8 "中文"
    // Inside patches a conditional item with no value adds nothing, leaving --p ${q}.
    game.Version("patched", R"({"root":true,"patches":[{"arguments":{"game":["--p",{"rules":[]},"${q}"]}}]})");
    // A child on a patches layout: its own text comes first, after a leading space, then the patch
    // arguments.
    game.Version("on-patched", R"({"inheritsFrom":"patched","minecraftArguments":"--child"})");
    // A root field that is a string together with an empty patch gives an empty text.
    game.Version("patched-empty", R"({"root":"yes","patches":[{}]})");

    struct Case {
        const char* version;
        Text expected;
    };
    // For objects, the first item gives only --width, the first value of its list, the second
    // gives --demo whole, and a list starting with a number or an item without a value adds
    // nothing.
    const Case cases[] = {
        {"objects", "--width --demo"},
        {"both", "--legacy ${a} --modern ${b}"},
        {"loop1", "--one --two"},
        {"none", ""},
        {"blank", "--x"},
        {"cjk", "--title 中文"},
        {"patched", "--p ${q}"},
        {"on-patched", " --child --p ${q}"},
        {"patched-empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_GBK_EQ(c.expected, BuildGameArgumentTemplate(game.path(), c.version));
    }
}

}  // namespace
}  // namespace tavlok

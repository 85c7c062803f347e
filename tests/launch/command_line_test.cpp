/*
 * Tests BuildJavaCommand, BuildCommandLine and their helpers against a temporary game folder. Each
 * test writes version JSON files through the Game fixture, which also installs a small shell
 * script as the Java launcher. The test then builds the argument vector and checks its options,
 * class path and game arguments, reading it with GameArguments, ValueOf and Contains. Refused
 * input must give an error text together with an empty vector, and BuildCommandLine must return
 * that same error text, or else a quoted text of the same arguments. The last test hands both the
 * script form and the text form to /bin/sh to check that the quoting survives a real shell.
 */
#include "launch/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "platform/codec.h"
#include "platform/diagnostics.h"
#include "platform/process.h"
#include "platform/random.h"
#include "support/gbk_assert.h"
#include "support/temp_folder.h"
#include "support/reported_problems.h"

namespace tavlok {
namespace {

namespace stdfs = std::filesystem;
using Args = std::vector<Text>;

// A legacy argument template. Each ${...} placeholder becomes exactly one argument, so the
// expected vectors below can be read pair by pair: option, then value.
constexpr std::string_view kLegacyTemplate =
    "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} --assetsDir "
    "${assets_root} --assetIndex ${assets_index_name} --uuid ${auth_uuid} --accessToken ${auth_access_token} "
    "--userType ${user_type} --versionType ${version_type}";

// A game folder with versions written by the test and a Java runtime whose launcher is a file that may
// be run (it is never run here) and whose `release` names the given version.
class Game {
public:
    // Most tests never run this launcher script. An empty javaVersion writes no release file,
    // which leaves the runtime version unknown. The default "17.0.15" keeps the version above 14,
    // so no ConcMarkSweep option is added.
    explicit Game(std::string_view javaVersion = "17.0.15") {
        folder_.WriteFile("jdk/bin/java", "#!/bin/sh\n");
        // Without the execute bit the path is refused, like the plain-java file in the refusal
        // test, so every Game must set it.
        stdfs::permissions(folder_ / "jdk/bin/java", stdfs::perms::owner_all);
        // The runtime's major version is read from the JAVA_VERSION line of this file; for example
        // "1.8.0_392" reads as 8 in the link test.
        if (!javaVersion.empty())
            folder_.WriteFile("jdk/release", "JAVA_VERSION=\"" + std::string(javaVersion) + "\"\nOS_ARCH=\"x86_64\"\n");
        // game_ is the folder passed to BuildJavaCommand, and every expected path in the tests is
        // built from it.
        game_ = folder_ / "game";
        folder_.MakeFolder("game");
    }

    // The JSON is written verbatim, so tests can store truncated or shapeless files. The id names
    // both the folder and the file, as in versions/v/v.json.
    void Version(std::string_view id, std::string_view json) const {
        folder_.WriteFile("game/versions/" + Text(id) + "/" + Text(id) + ".json", json);
    }
    // A version in the shape of 1.12.2 with one class-path library and the given extra members.
    void Legacy(std::string_view id, std::string_view extra = {}, std::string_view arguments = kLegacyTemplate) const {
        // extra is pasted just before the closing brace, so it must begin with a comma, as in R"(,
        // "inheritsFrom": "cyclic-b")". An empty arguments gives a version whose template is
        // empty.
        Version(id, R"({"id": ")" + Text(id) + R"(", "assets": "1.12", "mainClass": "net.minecraft.client.main.Main",
            "minecraftArguments": ")" +
                        Text(arguments) + R"(",
            "libraries": [{"name": "com.mojang:patchy:1.3.9"}])" +
                        Text(extra) + "}");
    }
    // Files land under the game folder. The one-byte default content is enough where a test only
    // needs the file to exist.
    void File(std::string_view relative, std::string_view bytes = "x") const {
        folder_.WriteFile("game/" + Text(relative), bytes);
    }

    const std::string& dir() const { return game_; }
    std::string java() const { return folder_ / "jdk/bin/java"; }
    const test::TempFolder& folder() const { return folder_; }

    // Every field a check reads is filled so that the defaults pass. Memory "1024" becomes
    // -Xmx1024m, and "token" and "id" show up verbatim in the legacy game arguments.
    CommandLineOptions Options(std::string_view version = "v") const {
        CommandLineOptions options;
        options.version = Text(version);
        options.javaPath = java();
        options.playerName = "Steve";
        options.accessToken = "token";
        options.uuid = "id";
        options.memoryMb = "1024";
        return options;
    }

private:
    test::TempFolder folder_;
    std::string game_;
};

// The game arguments: everything after the main class.
Args GameArguments(const Args& arguments, std::string_view mainClass = "net.minecraft.client.main.Main") {
    // The first argument equal to the main class splits the JVM options from the game arguments. A
    // failed build has an empty vector, so it yields an empty list here rather than a crash.
    auto at = std::find(arguments.begin(), arguments.end(), Text(mainClass));
    return at == arguments.end() ? Args{} : Args(at + 1, arguments.end());
}

// The value that follows `option`; "<none>" when the option is not there.
Text ValueOf(const Args& arguments, std::string_view option) {
    auto at = std::find(arguments.begin(), arguments.end(), Text(option));
    return at == arguments.end() || at + 1 == arguments.end() ? Text("<none>") : *(at + 1);
}

bool Contains(const Args& arguments, std::string_view argument) {
    return std::find(arguments.begin(), arguments.end(), Text(argument)) != arguments.end();
}

TEST(CommandLineTest, LegacyVersionGivesTheWholeCommandAsArguments) {
    Game game;
    game.Legacy("v");
    const std::string g = game.dir();
    JavaCommand command = BuildJavaCommand(g, game.Options());
    ASSERT_GBK_EQ("", command.error);
    // The order checked here is: heap, the fixed -D and -XX options, the natives folder
    // versions/v/v-natives, then -cp. The class path puts the library jars before the version's
    // own jar, joined by ':'. After it come the main class and the template with its values. A
    // name group:artifact:version maps to libraries/<group, dots as
    // folders>/<artifact>/<version>/<artifact>-<version>.jar, as the patchy 1.3.9 entry shows.
    // Both ${version_name} and ${version_type} come out as "KX 2.6.910", not as the version id.
    const Args expected = {
        "-Xmx1024m",
        "-Dfml.ignoreInvalidMinecraftCertificates=true",
        "-Dfml.ignorePatchDiscrepancies=true",
        "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump",
        "-Djava.library.path=" + g + "/versions/v/v-natives",
        "-cp",
        g + "/libraries/com/mojang/patchy/1.3.9/patchy-1.3.9.jar:" + g + "/versions/v/v.jar",
        "net.minecraft.client.main.Main",
        "--username",
        "Steve",
        "--version",
        "KX 2.6.910",
        "--gameDir",
        g,
        "--assetsDir",
        g + "/assets",
        "--assetIndex",
        "1.12",
        "--uuid",
        "id",
        "--accessToken",
        "token",
        "--userType",
        "mojang",
        "--versionType",
        "KX 2.6.910",
    };
    EXPECT_EQ(expected, command.arguments);
    // The text form must be built from the same argument vector that BuildJavaCommand gives.
    EXPECT_GBK_EQ(CommandLineText(command.arguments), BuildCommandLine(g, game.Options()));
    // In the text form, a value holding a blank is wrapped in single quotes.
    EXPECT_NE(Text::npos, BuildCommandLine(g, game.Options()).find(" --version 'KX 2.6.910' --gameDir "));
}

TEST(CommandLineTest, ChecksComeInOrderAndRefuseBadInput) {
    test::ReportedProblems quiet;
    Game game;
    game.Legacy("v");
    // Two versions that inherit from each other. Asking for cyclic-a must end in
    // kNoGameArgumentsText.
    game.Legacy("cyclic-a", R"(, "inheritsFrom": "cyclic-b")");
    game.Legacy("cyclic-b", R"(, "inheritsFrom": "cyclic-a")");
    game.Legacy("orphan", R"(, "inheritsFrom": "not-installed")");
    // A parent marked "root": true; asking for its child gives kUnofficialFormatText.
    game.Legacy("patched-parent", R"(, "root": true)");
    game.Legacy("patched-child", R"(, "inheritsFrom": "patched-parent")");
    game.Legacy("no-template", "", "");
    // This version has a template but no mainClass, and no parent to take one from.
    game.Version("no-main", R"({"minecraftArguments": "--username ${auth_player_name}"})");
    // The JSON stops mid-object, so the file cannot be parsed.
    game.Version("broken", R"({"minecraftArguments": "--username x", )");
    game.File("plain-java", "#!/bin/sh\n");
    // This makes game/colon:game a game folder that holds a version v, so the refusal of that
    // folder comes from the colon alone; the class path joins its entries with ':'.
    game.File("colon:game/versions/v/v.json", "{}");

    struct Case {
        const char* what;
        std::function<void(CommandLineOptions&)> change;
        std::string_view error;
        // An empty gameDir means the game's own folder.
        std::string gameDir = {};
    };
    // The first cases break several inputs at once and expect a single error. An empty name is
    // reported ahead of bad memory and a missing runtime, and memory "512" ahead of the missing
    // runtime. Memory is refused at 512, while 513 passes in the next test. It is also refused
    // without digits, when negative, past 32 bits and as full-width 512, yet full-width 1024
    // passes, so full-width digits count as digits.
    const Case cases[] = {
        {"empty name first",
         [](auto& o) {
             o.playerName = "";
             o.memoryMb = "1";
             o.javaPath = "/missing";
         },
         kEmptyPlayerNameText},
        {"512 MB",
         [](auto& o) {
             o.memoryMb = "512";
             o.javaPath = "/missing";
         },
         kBadMemoryText},
        {"no digits", [](auto& o) { o.memoryMb = "abc"; }, kBadMemoryText},
        {"negative", [](auto& o) { o.memoryMb = "-2048"; }, kBadMemoryText},
        {"beyond 32 bits", [](auto& o) { o.memoryMb = "4294968320"; }, kBadMemoryText},
        {"full-width 512", [](auto& o) { o.memoryMb = "５１２"; }, kBadMemoryText},
        {"missing java", [](auto& o) { o.javaPath = "/no/such/java"; }, kJavaMissingText},
        {"folder as java", [&](auto& o) { o.javaPath = game.dir(); }, kJavaMissingText},
        {"file nobody may run", [&](auto& o) { o.javaPath = game.dir() + "/plain-java"; }, kJavaMissingText},
        {"colon in the game folder", [](auto&) {}, kColonInGameFolderText, game.dir() + "/colon:game"},
        {"patches layout in the parent", [](auto& o) { o.version = "patched-child"; }, kUnofficialFormatText},
        {"missing version", [](auto& o) { o.version = "absent"; }, kNoGameArgumentsText},
        {"broken version file", [](auto& o) { o.version = "broken"; }, kNoGameArgumentsText},
        {"no template", [](auto& o) { o.version = "no-template"; }, kNoGameArgumentsText},
        {"inheritance cycle", [](auto& o) { o.version = "cyclic-a"; }, kNoGameArgumentsText},
        {"parent not installed", [](auto& o) { o.version = "orphan"; }, kNoGameArgumentsText},
        {"no main class anywhere", [](auto& o) { o.version = "no-main"; }, kNoGameArgumentsText},
        {"id with path characters", [](auto& o) { o.version = "../game/versions/v"; }, kNoGameArgumentsText},
        {"empty id", [](auto& o) { o.version = ""; }, kNoGameArgumentsText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommandLineOptions options = game.Options();
        c.change(options);
        // Both builders are asked, since the text form gives back the same error text in place of
        // a command.
        JavaCommand command = BuildJavaCommand(c.gameDir.empty() ? game.dir() : c.gameDir, options);
        EXPECT_GBK_EQ(c.error, command.error);
        // Any refusal leaves the argument vector empty.
        EXPECT_TRUE(command.arguments.empty());
        EXPECT_GBK_EQ(c.error, BuildCommandLine(c.gameDir.empty() ? game.dir() : c.gameDir, options));
    }
}

TEST(CommandLineTest, TheHeapInsertedIsTheNumberChecked) {
    Game game;
    game.Legacy("v");
    const std::pair<const char*, const char*> cases[] = {
        {"513", "-Xmx513m"},
        {" +600", "-Xmx600m"},
        {"１０２４", "-Xmx1024m"},
        {"1024abc", "-Xmx1024m"},
        {"\xA1\xA1\xA3\xAB"
         "2048",
         "-Xmx2048m"},  // a full-width blank and plus sign
    };
    // The typed text is read as a number and only that number is inserted. Leading blanks and a
    // plus sign are skipped and trailing letters dropped, so "1024abc" gives -Xmx1024m and " +600"
    // gives -Xmx600m.
    for (auto [typed, option] : cases) {
        SCOPED_TRACE(typed);
        CommandLineOptions options = game.Options();
        options.memoryMb = typed;
        Args arguments = BuildJavaCommand(game.dir(), options).arguments;
        EXPECT_TRUE(Contains(arguments, option));
        // Exactly one heap option, so the typed text is never passed on beside the number that was
        // checked.
        EXPECT_EQ(
            1, std::count_if(arguments.begin(), arguments.end(), [](const Text& a) { return a.starts_with("-Xmx"); }));
    }
}

TEST(CommandLineTest, PlaceholderValuesCannotAddOrRemoveOptions) {
    Game game;
    game.Legacy("v");
    CommandLineOptions options = game.Options();
    // Quotes and option-like words in a value must stay inside its one --username argument.
    options.playerName = "a\" --server evil.example \"b --uuid";
    options.title = "My \"Game\" --demo";
    // An empty uuid is replaced by OfflinePlayerId of the player name.
    options.uuid = "";
    Args arguments = GameArguments(BuildJavaCommand(game.dir(), options).arguments);
    EXPECT_GBK_EQ(options.playerName, ValueOf(arguments, "--username"));
    // A title is put before the version label, joined by " - ".
    EXPECT_GBK_EQ("My \"Game\" --demo - KX 2.6.910", ValueOf(arguments, "--version"));
    EXPECT_GBK_EQ(OfflinePlayerId(options.playerName), ValueOf(arguments, "--uuid"));
    // 18 is the nine template options with one value each, so nothing was added or taken away.
    EXPECT_EQ(18u, arguments.size());
    EXPECT_FALSE(Contains(arguments, "--server"));

    // A value is never searched for placeholders again: the token cannot travel inside the name.
    options.playerName = "${auth_access_token}";
    arguments = GameArguments(BuildJavaCommand(game.dir(), options).arguments);
    EXPECT_GBK_EQ("${auth_access_token}", ValueOf(arguments, "--username"));

    // A name that looks like a later option of the template does not take that option away.
    options.playerName = "--uuid";
    arguments = GameArguments(BuildJavaCommand(game.dir(), options).arguments);
    EXPECT_GBK_EQ("--uuid", ValueOf(arguments, "--username"));
    EXPECT_EQ(18u, arguments.size());
}

TEST(CommandLineTest, PlaceholderGroupsAndLetterCase) {
    Game game;
    // The template mixes letter cases. ${Auth_Player_Name} stays literal, while ${Auth_UUID} and
    // ${USER_TYPE} are replaced. Both ${GAME_ASSETS} and ${game_assets} give the legacy virtual
    // assets folder. ${user_properties} becomes "{}", and an unknown name such as
    // ${resolution_width} stays as written.
    game.Legacy("v", "",
                "--a ${Auth_Player_Name} --b ${GAME_ASSETS} --c ${Auth_UUID} --d ${USER_TYPE} --e ${user_properties} "
                "--f ${auth_session} --g ${resolution_width} --h ${game_assets}/x --i ${assets_root}");
    game.File("assets/virtual/legacy/placeholder");
    CommandLineOptions options = game.Options();
    // With isolated set to 2, the asset placeholders still point into the shared game folder, as
    // --i shows.
    options.isolated = 2;
    Args arguments = GameArguments(BuildJavaCommand(game.dir(), options).arguments);
    const std::string legacy = game.dir() + "/assets/virtual/legacy";
    const Args expected = {"--a", "${Auth_Player_Name}",
                           "--b", legacy,
                           "--c", "id",
                           "--d", "mojang",
                           "--e", "{}",
                           "--f", "token",
                           "--g", "${resolution_width}",
                           "--h", legacy + "/x",
                           "--i", game.dir() + "/assets"};
    EXPECT_EQ(expected, arguments);
}

TEST(CommandLineTest, ExtraGameArgumentsSizeAndServer) {
    Game game;
    // A one-option template, so every other game argument comes from the options under test.
    game.Legacy("v", "", "--username ${auth_player_name}");
    struct Case {
        const char* extra;
        const char* height;
        const char* width;
        const char* server;
        Args expected;
    };
    // A server without a port gets 25565, "a:b:c" takes its first and last parts, and ":" gives no
    // server at all. A height without a width gives no size. Extra arguments are split like typed
    // options and come first, then the size, then the server.
    const Case cases[] = {
        {"", "", "", "host.example", {"--server", "host.example", "--port", "25565"}},
        {"", "", "", "host.example:25570", {"--server", "host.example", "--port", "25570"}},
        {"", "", "", "a:b:c", {"--server", "a", "--port", "c"}},
        {"", "", "", ":", {}},
        {"", "480", "", "", {}},
        {"", "480", "854", "", {"--height", "480", "--width", "854"}},
        {"--fullscreen", "", "", "", {"--fullscreen"}},
        {"--quickPlayPath \"my saves/x\"",
         "1",
         "2",
         "s",
         {"--quickPlayPath", "my saves/x", "--height", "1", "--width", "2", "--server", "s", "--port", "25565"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server + std::string(" ") + c.extra);
        CommandLineOptions options = game.Options();
        options.extraGameArgs = c.extra;
        options.height = c.height;
        options.width = c.width;
        options.server = c.server;
        Args expected = c.expected;
        // The template's own arguments always follow the ones made from options.
        expected.insert(expected.end(), {"--username", "Steve"});
        EXPECT_EQ(expected, GameArguments(BuildJavaCommand(game.dir(), options).arguments));
    }
}

TEST(CommandLineTest, TypedOptionsAreSplitAndPlacedAroundTheFixedOnes) {
    Game game;
    game.Legacy("v", "", "--username ${auth_player_name}");
    CommandLineOptions options = game.Options();
    // Typed options are split on blanks; quotes group "a b" into one argument and are removed.
    options.jvmArgs = "-Xss2M  -Dname=\"a b\"";
    options.extraJvmArgs = "-Dextra=1";
    options.jvmTailArgs = "-Dtail=\\\"quoted\\\"";
    Args arguments = BuildJavaCommand(game.dir(), options).arguments;
    ASSERT_GE(arguments.size(), 4u);
    // jvmArgs come first, then extraJvmArgs, then the heap option.
    EXPECT_EQ((Args{"-Xss2M", "-Dname=a b", "-Dextra=1", "-Xmx1024m"}), Args(arguments.begin(), arguments.begin() + 4));
    auto main = std::find(arguments.begin(), arguments.end(), Text("net.minecraft.client.main.Main"));
    ASSERT_NE(arguments.end(), main);
    // The tail options sit right before the main class, after -cp and its class path, and their
    // escaped quotes come out as plain quotes.
    EXPECT_GBK_EQ("-Dtail=\"quoted\"", *(main - 1));
    EXPECT_GBK_EQ("-cp", *(main - 3));
}

TEST(CommandLineTest, SplittingTypedOptions) {
    const std::pair<std::string_view, Args> cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"-a  -b\t-c", {"-a", "-b", "-c"}},
        {"-Dx=\"a b\" \"\"", {"-Dx=a b", ""}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"C:\\dir\\ x", {"C:\\dir\\", "x"}},
        // The second byte of this character is 0x5C; it does not escape the quote after it.
        {"\x81\x5C\"x y\"", {"\x81\x5Cx y"}},
        {"\xA1\xA1", {"\xA1\xA1"}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(test::Describe(text));
        EXPECT_EQ(expected, SplitCommandLineArguments(text));
    }
}

TEST(CommandLineTest, RemoveRepeatedOptions) {
    // A word starting with "--" is an option, and the word after it is its value unless that word
    // also starts with "--"; a quoted value counts as one word. Each later repeat is dropped with
    // its value, and the first is kept. "a--uuid" is one word, so that case stays whole, and a
    // bare "--" is an option too. The blank before a dropped pair remains, so the result can end
    // in a blank.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"--username a --version b --username c", "--username a --version b "},
        {"--username a --username c --version b", "--username a --version b"},
        {"--a \"x y\" --a \"z --b w\" --b 1", "--a \"x y\" --b 1"},
        {"--a 1 --demo --demo", "--a 1 --demo "},
        {"--username a--uuid --uuid X", "--username a--uuid --uuid X"},
        {"--tweakClass A --tweakClass B --tweakClass C", "--tweakClass A "},
        {"-- x -- y", "-- x "},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_GBK_EQ(expected, RemoveRepeatedOptions(text));
    }

    Game game;
    // The template repeats --username; the build keeps the first one, filled with the player name.
    game.Legacy("v", "", "--username ${auth_player_name} --version x --username other --demo");
    EXPECT_EQ((Args{"--username", "Steve", "--version", "x", "--demo"}),
              GameArguments(BuildJavaCommand(game.dir(), game.Options()).arguments));
}

TEST(CommandLineTest, OfflineIdAndRandomToken) {
    // Offline ids are 32 upper-case hex digits, worked out from the name alone, a two-byte name
    // included.
    EXPECT_GBK_EQ("833E922A5C9A462F7830CB9EFAAD1C1C", OfflinePlayerId("abc"));
    EXPECT_GBK_EQ("0D3C1AD538413B1D78503A8A98CCAF7B", OfflinePlayerId("玩家"));

    // Texts made at one and the same clock reading differ (the clock alone once made every token 32 x "m");
    // without the system's random source they still differ, and each text and number says where it came from.
    for (const bool systemSource : {true, false}) {
        SCOPED_TRACE(systemSource ? "system source" : "no system source");
        test::ReportedProblems reports;
        // With and without the system random source, texts made at one ManualClock reading must
        // still differ.
        SetSystemRandomUnavailableForTesting(!systemSource);
        const ManualClock clock;
        const Text first = RandomAlnumText(32, clock);
        const Text second = RandomAlnumText(32, clock);
        EXPECT_EQ(32u, first.size());
        EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](char c) { return std::isalnum(c); }));
        EXPECT_NE(first, second);
        // Asking for more than 8 distinct characters out of 32 keeps a text made of a few repeated
        // letters from passing.
        EXPECT_GT(std::set<char>(first.begin(), first.end()).size(), 8u) << test::Describe(first);
        // A high of 0 is taken as no bound short of 2147483647, as the check below reads it.
        const std::pair<int, int> ranges[] = {{1, 3}, {97, 122}, {5, 5}, {0, 0}};
        for (const auto& [low, high] : ranges) {
            const std::uint32_t r = RandomInRange(low, high, clock);
            EXPECT_GE(r, static_cast<std::uint32_t>(low));
            EXPECT_LE(r, high == 0 ? 2147483647u : static_cast<std::uint32_t>(high));
        }
        // Without the system source, each call reports one problem: two texts plus four ranges
        // make 6. With the system source there are none.
        EXPECT_EQ(systemSource ? 0u : 2u + std::size(ranges), reports.texts().size());
        // Restores the system source so that later tests are not affected.
        SetSystemRandomUnavailableForTesting(false);
    }

    Game game;
    game.Legacy("v");
    CommandLineOptions options = game.Options();
    // With the token and uuid empty, the uuid comes from the name. The token is made fresh for
    // each build: 32 digits or upper-case letters.
    options.accessToken = "";
    options.uuid = "";
    options.playerName = "abc";
    Args first = GameArguments(BuildJavaCommand(game.dir(), options).arguments);
    Args second = GameArguments(BuildJavaCommand(game.dir(), options).arguments);
    EXPECT_GBK_EQ("833E922A5C9A462F7830CB9EFAAD1C1C", ValueOf(first, "--uuid"));
    const Text token = ValueOf(first, "--accessToken");
    EXPECT_EQ(32u, token.size());
    EXPECT_TRUE(std::all_of(token.begin(), token.end(), [](char c) { return std::isdigit(c) || std::isupper(c); }));
    EXPECT_NE(token, ValueOf(second, "--accessToken"));
}

TEST(CommandLineTest, InheritanceClassPathAndClientJar) {
    Game game;
    // base has a Linux-only natives library, an osx-only one, an old-style natives entry, and a
    // --demo game argument under an empty rules list. None of the last three reach the first
    // command. loader adds a library and its main class; pack adds only a library.
    game.Version("base", R"({"id": "base", "assets": "5", "mainClass": "base.Main",
        "arguments": {"game": ["--username", "${auth_player_name}", "--assetIndex", "${assets_index_name}",
                               {"rules": [], "value": ["--demo"]}]},
        "libraries": [{"name": "org.slf4j:slf4j-api:2.0.1"},
                      {"name": "org.lwjgl:lwjgl:3.3.1:natives-linux", "rules": [{"action": "allow", "os": {"name": "linux"}}]},
                      {"name": "mac:only:1", "rules": [{"action": "allow", "os": {"name": "osx"}}]},
                      {"name": "org.lwjgl.lwjgl:lwjgl-platform:2.9.4", "natives": {"linux": "natives-linux"}}]})");
    game.Version("loader", R"({"id": "loader", "inheritsFrom": "base", "mainClass": "loader.Knot",
        "arguments": {"game": []}, "libraries": [{"name": "net.fabricmc:fabric-loader:0.16.10", "url": "https://maven.fabricmc.net/"}]})");
    game.Version("pack", R"({"id": "pack", "inheritsFrom": "loader", "libraries": [{"name": "pack:lib:1"}]})");
    const std::string g = game.dir();
    const Text lib = g + "/libraries/";

    Args arguments = BuildJavaCommand(g, game.Options("pack")).arguments;
    ASSERT_FALSE(arguments.empty());
    // The jar of the chain's base version, which is the one on the class path.
    EXPECT_GBK_EQ("-Dminecraft.client.jar=" + g + "/versions/base/base.jar", arguments.front());
    // The class path runs from child to base: pack's library, then loader's, then base's
    // libraries, then base's jar. The classifier of the Linux natives library becomes part of its
    // file name.
    EXPECT_GBK_EQ(lib + "pack/lib/1/lib-1.jar:" + lib +
                      "net/fabricmc/fabric-loader/0.16.10/fabric-loader-0.16.10.jar:" + lib +
                      "org/slf4j/slf4j-api/2.0.1/slf4j-api-2.0.1.jar:" + lib +
                      "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar:" + g + "/versions/base/base.jar",
                  ValueOf(arguments, "-cp"));
    // The natives folder belongs to the version asked for, not to the chain's base.
    EXPECT_TRUE(Contains(arguments, "-Djava.library.path=" + g + "/versions/pack/pack-natives"));
    // No main class of its own: the nearest one of the chain. The asset index comes from the parent, which
    // names none here.
    EXPECT_EQ((Args{"--username", "Steve", "--assetIndex", ""}), GameArguments(arguments, "loader.Knot"));

    // Only the libraries that exist, natives archives included, when missing ones are ignored.
    game.File("libraries/org/slf4j/slf4j-api/2.0.1/slf4j-api-2.0.1.jar");
    game.File("libraries/org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-linux.jar");
    CommandLineOptions options = game.Options("loader");
    // With missing libraries ignored, loader's class path keeps only the two files written, the
    // old-style natives archive first. Its asset index is "5", taken from its parent base.
    options.ignoreMissingLibraries = 1;
    arguments = BuildJavaCommand(g, options).arguments;
    EXPECT_GBK_EQ(lib + "org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-linux.jar:" + lib +
                      "org/slf4j/slf4j-api/2.0.1/slf4j-api-2.0.1.jar:" + g + "/versions/base/base.jar",
                  ValueOf(arguments, "-cp"));
    EXPECT_EQ((Args{"--username", "Steve", "--assetIndex", "5"}), GameArguments(arguments, "loader.Knot"));
}

TEST(CommandLineTest, ConcMarkSweepOnlyForJavaUpTo14) {
    const std::pair<const char*, bool> cases[] = {
        {"1.8.0_392", true}, {"14.0.2", true}, {"15", false}, {"17.0.15", false}, {"", false}};
    // Runtimes 8 and 14 get the ConcMarkSweep option; 15, 17 and a runtime with no release file do
    // not.
    for (auto [version, expected] : cases) {
        SCOPED_TRACE(version);
        Game game(version);
        game.Legacy("v");
        EXPECT_EQ(expected,
                  Contains(BuildJavaCommand(game.dir(), game.Options()).arguments, "-XX:+UseConcMarkSweepGC"));
    }

    // The runtime is found through the links of its launcher.
    Game game("17");
    game.Legacy("v");
    game.folder().WriteFile("jdk8/release", "JAVA_VERSION=\"1.8.0_392\"\n");
    game.folder().MakeFolder("jdk8/bin");
    stdfs::copy_file(game.java(), game.folder() / "jdk8/bin/java");
    game.folder().MakeFolder("links");
    // The link points into jdk8, whose release file says 1.8, while the Game's own jdk folder says
    // 17. The option below therefore shows the version was read beside the link's target.
    stdfs::create_symlink(game.folder() / "jdk8/bin/java", game.folder() / "links/java");
    CommandLineOptions options = game.Options();
    options.javaPath = game.folder() / "links/java";
    EXPECT_EQ(8, JavaMajorVersion(options.javaPath));
    EXPECT_TRUE(Contains(BuildJavaCommand(game.dir(), options).arguments, "-XX:+UseConcMarkSweepGC"));
}

TEST(CommandLineTest, LoggingConfigurationOnlyWhenDownloaded) {
    Game game;
    game.Legacy("v", R"(, "logging": {"client": {"argument": "-Dlog4j.configurationFile=${path}",
        "file": {"id": "client-1.12.xml"}, "type": "log4j2-xml"}})");
    const Text option = "-Dlog4j.configurationFile=" + game.dir() + "/assets/log_configs/client-1.12.xml";
    EXPECT_FALSE(Contains(BuildJavaCommand(game.dir(), game.Options()).arguments, option));

    game.File("assets/log_configs/client-1.12.xml", "<Configuration/>");
    Args arguments = BuildJavaCommand(game.dir(), game.Options()).arguments;
    auto at = std::find(arguments.begin(), arguments.end(), option);
    ASSERT_NE(arguments.end(), at);
    // The logging option goes right before the library path option.
    EXPECT_TRUE((at + 1)->starts_with("-Djava.library.path="));

    test::ReportedProblems quiet;
    // An id that climbs out of log_configs to a file that does exist still gives no logging
    // option.
    game.Legacy("w", R"(, "logging": {"client": {"argument": "-Dlog4j.configurationFile=${path}",
        "file": {"id": "../../versions/v/v.json"}}})");
    arguments = BuildJavaCommand(game.dir(), game.Options("w")).arguments;
    EXPECT_FALSE(
        std::any_of(arguments.begin(), arguments.end(), [](const Text& a) { return a.starts_with("-Dlog4j"); }));
}

TEST(CommandLineTest, IsolatedGameDirectory) {
    Game game;
    game.Legacy("v");
    CommandLineOptions options = game.Options();
    // Both isolation modes move --gameDir to the version's own folder.
    for (int isolated : {1, 2}) {
        options.isolated = isolated;
        EXPECT_GBK_EQ(game.dir() + "/versions/v",
                      ValueOf(BuildJavaCommand(game.dir(), options).arguments, "--gameDir"));
    }
}

// The script and the text form, given to a real shell, give the Java runtime exactly the arguments.
TEST(CommandLineTest, BatchScriptAndTextFormQuoteEveryArgument) {
    Game game;
    game.Legacy("v");
    const std::string record = game.folder() / "record";
    // The launcher becomes a script that writes each argument it receives on its own line to
    // record, so what the shell passed on can be compared.
    game.folder().WriteFile("jdk/bin/java",
                            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + record + "\n");
    CommandLineOptions options = game.Options();
    // The name holds an apostrophe, double quotes, $HOME, backticks and --demo; the shell must
    // neither expand nor split any of them.
    options.playerName = "it's \"me\" $HOME `id` --demo";
    // Left unquoted, ';' and '|' would end or pipe the shell command.
    options.jvmArgs = "-Dx=\"a;b|c\"";

    JavaCommand command = BuildJavaCommand(game.dir(), options);
    ASSERT_GBK_EQ("", command.error);
    // Mode 1 gives a script: a shebang line and exec of the quoted launcher path, with each
    // argument in single quotes.
    Text script = BuildCommandLine(game.dir(), options, 1);
    EXPECT_TRUE(script.starts_with("#!/bin/sh\nexec '" + game.java() + "' '-Dx=a;b|c' '-Xmx1024m' "));
    EXPECT_TRUE(script.ends_with("'\n"));
    // An apostrophe is written as '\'' : close the quotes, add an escaped apostrophe, then reopen.
    EXPECT_NE(Text::npos, script.find("'it'\\''s \"me\" $HOME `id` --demo'"));

    auto run = [&](const std::vector<Text>& shellArguments) {
        // The record is removed first, so a run that fails to start cannot pass on the output of
        // the run before it.
        stdfs::remove(record);
        process::SpawnRequest request;
        request.program = "/bin/sh";
        request.arguments = shellArguments;
        request.streams = process::ChildStreams::Discard;
        auto started = process::Spawn(request);
        EXPECT_EQ(process::SpawnStatus::Started, started.status);
        if (started.child) {
            EXPECT_TRUE(started.child->WaitForExit(30000));
        }
        std::ifstream in(record, std::ios::binary);
        Args lines;
        // The recorded lines are converted from UTF-8 before they are compared with the arguments,
        // which are held as GBK text.
        for (std::string line; std::getline(in, line);) lines.push_back(codec::Utf8ToGbk(line));
        return lines;
    };
    game.folder().WriteFile("script.sh", script);
    EXPECT_EQ(command.arguments, run({game.folder() / "script.sh"}));
    // The text form goes to sh -c behind exec and the quoted launcher, the way a caller would run
    // it.
    EXPECT_EQ(command.arguments, run({"-c", "exec '" + game.java() + "' " + BuildCommandLine(game.dir(), options)}));
}

}  // namespace
}  // namespace tavlok

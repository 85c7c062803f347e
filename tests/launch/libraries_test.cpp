/*
 * Exercises the code that turns a game folder's version files into lists of library jars and
 * unpacks native archives, with every check judged on this Linux host. Each test builds a
 * temporary game folder through GameFolder, which writes versions/<id>/<id>.json from fixtures or
 * inline JSON. It then calls MavenPath, the List*Libraries functions, ExtractArchive or
 * ExtractNatives. Helpers such as Described, Names and FilesBelow turn the results into sorted or
 * ordered strings that can be compared whole. Where problems matter, a test::ReportedProblems is
 * created before the call and its texts are counted afterwards.
 */
#include "launch/libraries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/diagnostics.h"
#include "support/gbk_assert.h"
#include "support/temp_folder.h"
#include "support/zip_fixture.h"
#include "support/reported_problems.h"

namespace tavlok {
namespace {

namespace stdfs = std::filesystem;
using test::ZipItem;

// Fixture versions sit at <id>/<id>.json below this folder, the same layout Copy reads;
// TAVLOK_FIXTURES_DIR must be defined by the build.
const std::string kFixtures = std::string(TAVLOK_FIXTURES_DIR) + "/libraries/versions";
// Prefix that natives entries get when they carry no usable url of their own, as the n:none and
// n:empty cases show.
const std::string kLib = "https://libraries.minecraft.net/";

// Binary mode keeps bytes as they are, so compared library contents match exactly; a file that
// cannot be opened reads as an empty string.
std::string ReadOsFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file below a folder, relative, sorted.
std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    // The error_code overload means a missing folder gives an empty list instead of throwing.
    std::error_code ec;
    // A default-constructed recursive_directory_iterator is the end iterator.
    for (auto it = stdfs::recursive_directory_iterator(folder, ec); it != stdfs::recursive_directory_iterator(); ++it)
        if (!it->is_directory()) files.push_back(stdfs::relative(it->path(), folder).string());
    // Sorting removes any dependence on the order the file system returns entries in.
    std::sort(files.begin(), files.end());
    return files;
}

// A game folder in a temporary folder, holding copies of the fixture versions and files the test adds.
class GameFolder {
public:
    // With `as`, the fixture is stored under another id but its JSON is not touched, so its "id"
    // field still names the fixture.
    void Copy(std::string_view id, std::string_view as = {}) const {
        std::string name(as.empty() ? id : as);
        Version(name, ReadOsFile(kFixtures + "/" + std::string(id) + "/" + std::string(id) + ".json"));
    }
    // Writes the file where the listing functions look for a version: versions/<id>/<id>.json.
    void Version(std::string_view id, std::string_view json) const {
        folder_.WriteFile("versions/" + Text(id) + "/" + Text(id) + ".json", json);
    }
    // A version with the given libraries (a JSON list) and nothing else.
    void Libraries(std::string_view id, std::string_view list) const {
        // The JSON is built by plain concatenation with no escaping, so an id holding a quote or
        // backslash would produce broken JSON.
        Version(id, "{\"id\": \"" + Text(id) + "\", \"libraries\": " + Text(list) + "}");
    }
    const std::string& path() const { return folder_.path(); }
    // Gives a path below the game folder, for example "versions/1.20.1/1.20.1.jar".
    std::string operator/(std::string_view relative) const { return folder_ / relative; }
    // Where a listed library's file lives, so a test can create or check the file an entry points
    // at.
    std::string Library(std::string_view relative) const { return folder_ / ("libraries/" + std::string(relative)); }

private:
    test::TempFolder folder_;
};

// The entries as "name | path below the game folder | url".
std::vector<std::string> Described(const GameFolder& game, const std::vector<LibraryEntry>& list) {
    std::vector<std::string> lines;
    for (const auto& e : list) {
        // Only paths below the game folder are shortened: "<game>/libraries/a/b.jar" becomes
        // "libraries/a/b.jar", while any other path stays as it is.
        std::string path = e.path.starts_with(game.path() + "/") ? e.path.substr(game.path().size() + 1) : e.path;
        lines.push_back(e.name + " | " + path + " | " + e.url);
    }
    return lines;
}

// Keeps list order, so tests that care only about the set sort the result first.
std::vector<std::string> Names(const std::vector<LibraryEntry>& list) {
    std::vector<std::string> names;
    for (const auto& e : list) names.push_back(e.name);
    return names;
}

// A name is group:artifact:version with an optional fourth classifier part and an optional
// @extension. Dots in the group become folders. Kind 1 appends the classifier argument, and an
// empty result means the name was refused. For example, "a:b:1:" ignores the empty fourth part and
// gives "a/b/1/b-1.jar".
TEST(MavenPath, BuildsRelativePathsAndRefusesHostileNames) {
    struct Case {
        const char* name;
        int kind;
        const char* classifier;
        const char* expected;
    };
    // Refused inputs include fewer than three parts, an empty part, "..", a leading dot, a slash
    // in the extension, a backslash, and a classifier argument such as "../x" or "C:x".
    const Case cases[] = {
        {"org.lwjgl.lwjgl:lwjgl:2.9.4", 0, "", "org/lwjgl/lwjgl/lwjgl/2.9.4/lwjgl-2.9.4.jar"},
        {"org.lwjgl.lwjgl:lwjgl:2.9.4", 1, "natives-linux",
         "org/lwjgl/lwjgl/lwjgl/2.9.4/lwjgl-2.9.4-natives-linux.jar"},
        {"org.lwjgl:lwjgl:3.3.1:natives-linux", 0, "", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar"},
        {"de.oceanlabs.mcp:mcp_config:1.16.5-20210115.111550@zip", 0, "",
         "de/oceanlabs/mcp/mcp_config/1.16.5-20210115.111550/mcp_config-1.16.5-20210115.111550.zip"},
        {"net.minecraftforge:forge:1.16.5-36.2.39:universal", 0, "",
         "net/minecraftforge/forge/1.16.5-36.2.39/forge-1.16.5-36.2.39-universal.jar"},
        {"net.minecraftforge:forge:1.16.5-36.2.39:installer@zip", 0, "",
         "net/minecraftforge/forge/1.16.5-36.2.39/forge-1.16.5-36.2.39-installer.zip"},
        {"a:b:1:", 0, "", "a/b/1/b-1.jar"},
        {"a.b:c:1", 2, "", "abc1c-1.jar"},  // no separator for an unknown kind
        {"a:b", 0, "", ""},
        {"", 0, "", ""},
        {"a:b:", 0, "", ""},
        {":b:1", 0, "", ""},
        {"x:../../../../.config/autostart/evil:1@desktop", 0, "", ""},
        {"a..b:c:1", 0, "", ""},
        {".a:c:1", 0, "", ""},
        {"a:..:1", 0, "", ""},
        {"a:b:..", 0, "", ""},
        {"a:b:1@/x", 0, "", ""},
        {"a:b:1:../x", 0, "", ""},
        {"a:b:1:c\\d", 0, "", ""},
        {"a:b:1", 0, "../x", ""},
        {"a:b:1", 0, "C:x", ""},
    };
    // The failure message names the input, because one EXPECT covers the whole table.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, MavenPath(c.name, c.kind, c.classifier)) << c.name << " " << c.classifier;
}

// On a Linux host: no rules or null rules allow, an empty list or a non-list allows nothing, an
// unknown action does not allow, and a rule limited by features does not count. An os version is
// matched as a regular expression, so ".*" matches and "^0\.0$" does not.
TEST(ListClassPathLibraries, EvaluatesRulesForThisHost) {
    GameFolder game;
    game.Libraries("rules", R"([
        {"name": "t:none:1"},
        {"name": "t:not-osx:1", "rules": [{"action": "allow"}, {"action": "disallow", "os": {"name": "osx"}}]},
        {"name": "t:only-osx:1", "rules": [{"action": "allow", "os": {"name": "osx"}}]},
        {"name": "t:only-windows:1", "rules": [{"action": "allow", "os": {"name": "windows"}}]},
        {"name": "t:not-linux:1", "rules": [{"action": "allow"}, {"action": "disallow", "os": {"name": "linux"}}]},
        {"name": "t:only-linux:1", "rules": [{"action": "allow", "os": {"name": "linux"}}]},
        {"name": "t:empty-rules:1", "rules": []},
        {"name": "t:disallow:1", "rules": [{"action": "disallow"}]},
        {"name": "t:linux-x86:1", "rules": [{"action": "allow", "os": {"name": "linux", "arch": "x86"}}]},
        {"name": "t:not-x86:1", "rules": [{"action": "allow"}, {"action": "disallow", "os": {"arch": "x86"}}]},
        {"name": "t:any-version:1", "rules": [{"action": "allow", "os": {"name": "linux", "version": ".*"}}]},
        {"name": "t:no-version:1", "rules": [{"action": "allow", "os": {"name": "linux", "version": "^0\\.0$"}}]},
        {"name": "t:feature:1", "rules": [{"action": "allow"}, {"action": "disallow", "features": {"is_demo_user": true}}]},
        {"name": "t:text-rules:1", "rules": "allow"},
        {"name": "t:odd-action:1", "rules": [{"action": "maybe"}]},
        {"name": "t:null-rules:1", "rules": null}
    ])");
    // These six pass whatever the arch; only the two arch-dependent entries change between runs.
    const std::vector<std::string> common = {"t:none:1",        "t:not-osx:1", "t:only-linux:1",
                                             "t:any-version:1", "t:feature:1", "t:null-rules:1"};
    // Arch "32" counts as x86: it lets t:linux-x86 in and t:not-x86 out, and "64" does the
    // reverse.
    for (const char* arch : {"32", "64"}) {
        std::vector<LibraryEntry> list;
        // 0 selects the plain class path without the client jar; the last argument is the host
        // arch string.
        ListClassPathLibraries(game.path(), "rules", list, 0, arch);
        std::vector<std::string> expected = common;
        expected.push_back(arch == std::string("32") ? "t:linux-x86:1" : "t:not-x86:1");
        std::vector<std::string> names = Names(list);
        // Both sides are sorted because this test checks which libraries pass, not their order.
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, names) << "arch " << arch;
    }
}

// A natives entry with a missing or empty url falls back to the default repository, while a
// class-path entry with neither url nor artifact gets an empty url. A class-path entry with url ""
// gets just its relative path, because the empty prefix is joined on.
TEST(ListLibraries, DownloadAddresses) {
    GameFolder game;
    game.Libraries("urls", R"([
        {"name": "n:jar-url:1", "natives": {"linux": "natives-linux"}, "url": "https://example.net/files/n.jar"},
        {"name": "n:repo:1", "natives": {"linux": "natives-linux"}, "url": "https://maven.example.net/"},
        {"name": "n:none:1", "natives": {"linux": "natives-linux"}},
        {"name": "n:empty:1", "natives": {"linux": "natives-linux"}, "url": ""},
        {"name": "n:arch:1", "natives": {"linux": "natives-linux-${arch}", "windows": "natives-windows-${arch}"}},
        {"name": "n:windows-only:1", "natives": {"windows": "natives-windows"}},
        {"name": "c:both:1", "downloads": {"artifact": {"url": "https://cdn.example.net/both.jar"}}, "url": "https://maven.example.net/"},
        {"name": "c:repo:1", "url": "https://maven.example.net/"},
        {"name": "c:neither:1"},
        {"name": "c:installer-made:1", "downloads": {"artifact": {"path": "c/installer-made/1/installer-made-1.jar", "url": ""}}},
        {"name": "c:empty-repo:1", "url": ""}
    ])");
    std::vector<LibraryEntry> list;
    // 11 entries go in and 10 come out: n:windows-only has no Linux classifier, so it is left out
    // without being counted.
    EXPECT_EQ(10, ListAllLibraries(game.path(), "urls", list, 0, "32"));
    // Entries keep the order of the JSON list. A url naming a jar is used as is, a repository url
    // gets the Maven path appended, and ${arch} becomes the arch argument, "32" here.
    const std::vector<std::string> expected = {
        "n:jar-url:1 | libraries/n/jar-url/1/jar-url-1-natives-linux.jar | https://example.net/files/n.jar",
        "n:repo:1 | libraries/n/repo/1/repo-1-natives-linux.jar | "
        "https://maven.example.net/n/repo/1/repo-1-natives-linux.jar",
        "n:none:1 | libraries/n/none/1/none-1-natives-linux.jar | " + kLib + "n/none/1/none-1-natives-linux.jar",
        "n:empty:1 | libraries/n/empty/1/empty-1-natives-linux.jar | " + kLib + "n/empty/1/empty-1-natives-linux.jar",
        "n:arch:1 | libraries/n/arch/1/arch-1-natives-linux-32.jar | " + kLib + "n/arch/1/arch-1-natives-linux-32.jar",
        "c:both:1 | libraries/c/both/1/both-1.jar | https://cdn.example.net/both.jar",
        "c:repo:1 | libraries/c/repo/1/repo-1.jar | https://maven.example.net/c/repo/1/repo-1.jar",
        "c:neither:1 | libraries/c/neither/1/neither-1.jar | ",
        "c:installer-made:1 | libraries/c/installer-made/1/installer-made-1.jar | ",
        "c:empty-repo:1 | libraries/c/empty-repo/1/empty-repo-1.jar | c/empty-repo/1/empty-repo-1.jar",
    };
    EXPECT_EQ(expected, Described(game, list));
}

// Trimmed copies of real version files: which libraries reach the class path and the natives on Linux.
TEST(ListLibraries, RealVersionShapes) {
    GameFolder game;
    // The fabric child inherits 1.20.1, so 1.20.1 must be copied for it to resolve.
    for (const char* id : {"1.7.10", "1.12.2", "1.16.5", "1.20.1", "fabric-loader-0.16.10-1.20.1"}) game.Copy(id);
    struct Case {
        const char* version;
        std::vector<std::string> natives;
        std::vector<std::string> classPath;
    };
    const std::string lwjgl331 = "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1";
    const std::string glfw331 = "org/lwjgl/lwjgl-glfw/3.3.1/lwjgl-glfw-3.3.1";
    // On Linux 64 both netty epoll jars, aarch_64 and x86_64, are expected on the class path,
    // along with only the Linux LWJGL natives jars.
    const std::vector<std::string> modern = {
        "com/google/code/gson/gson/2.10/gson-2.10.jar",
        "io/netty/netty-transport-native-epoll/4.1.82.Final/"
        "netty-transport-native-epoll-4.1.82.Final-linux-aarch_64.jar",
        "io/netty/netty-transport-native-epoll/4.1.82.Final/netty-transport-native-epoll-4.1.82.Final-linux-x86_64.jar",
        lwjgl331 + ".jar",
        lwjgl331 + "-natives-linux.jar",
        glfw331 + ".jar",
        glfw331 + "-natives-linux.jar",
        "org/slf4j/slf4j-api/2.0.1/slf4j-api-2.0.1.jar",
    };
    // The child's libraries come before the parent's, and a library both list appears twice rather
    // than being merged.
    std::vector<std::string> fabric = {
        "org/ow2/asm/asm/9.7.1/asm-9.7.1.jar", "net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar",
        "net/fabricmc/fabric-loader/0.16.10/fabric-loader-0.16.10.jar",
        "com/google/code/gson/gson/2.10/gson-2.10.jar",  // the child's copy first, the parent's later
    };
    // Gives 4 + 8 = 12 class-path entries for the fabric child.
    fabric.insert(fabric.end(), modern.begin(), modern.end());
    const Case cases[] = {
        // twitch-platform declares natives-linux but its rules disallow Linux; the osx-only LWJGL stays out.
        {"1.7.10",
         {"org/lwjgl/lwjgl/lwjgl-platform/2.9.1/lwjgl-platform-2.9.1-natives-linux.jar",
          "net/java/jinput/jinput-platform/2.0.5/jinput-platform-2.0.5-natives-linux.jar"},
         {"com/mojang/netty/1.6/netty-1.6.jar", "tv/twitch/twitch/5.16/twitch-5.16.jar",
          "org/lwjgl/lwjgl/lwjgl/2.9.1/lwjgl-2.9.1.jar"}},
        {"1.12.2",
         {"org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/"
          "lwjgl-platform-2.9.4-nightly-20150209-natives-linux.jar",
          "net/java/jinput/jinput-platform/2.0.5/jinput-platform-2.0.5-natives-linux.jar",
          "com/mojang/text2speech/1.10.3/text2speech-1.10.3-natives-linux.jar"},
         {"com/mojang/patchy/1.3.9/patchy-1.3.9.jar",
          "org/lwjgl/lwjgl/lwjgl/2.9.4-nightly-20150209/lwjgl-2.9.4-nightly-20150209.jar",
          "com/mojang/text2speech/1.10.3/text2speech-1.10.3.jar"}},
        // LWJGL 3 listed twice: the plain jar on the class path, the one with natives in the natives.
        {"1.16.5",
         {"org/lwjgl/lwjgl/3.2.2/lwjgl-3.2.2-natives-linux.jar",
          "org/lwjgl/lwjgl-glfw/3.2.2/lwjgl-glfw-3.2.2-natives-linux.jar"},
         {"com/mojang/patchy/1.3.9/patchy-1.3.9.jar", "org/lwjgl/lwjgl/3.2.2/lwjgl-3.2.2.jar",
          "org/lwjgl/lwjgl-glfw/3.2.2/lwjgl-glfw-3.2.2.jar",
          "org/apache/logging/log4j/log4j-core/2.8.1/log4j-core-2.8.1.jar"}},
        // Natives as class-path libraries: only the Linux ones.
        {"1.20.1", {}, modern},
        {"fabric-loader-0.16.10-1.20.1", {}, fabric},
    };
    // Entry paths are absolute, so they are made relative to the libraries folder to match the
    // tables.
    auto below = [&](const std::vector<LibraryEntry>& list) {
        std::vector<std::string> paths;
        for (const auto& e : list) paths.push_back(stdfs::relative(e.path, game / "libraries").string());
        return paths;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Created before the calls so that any problem they report makes the check at the end of
        // the loop fail.
        test::ReportedProblems problems;
        std::vector<LibraryEntry> natives, classPath;
        ListNativeLibraries(game.path(), c.version, natives, "64");
        ListClassPathLibraries(game.path(), c.version, classPath, 0, "64");
        EXPECT_EQ(c.natives, below(natives));
        EXPECT_EQ(c.classPath, below(classPath));
        // Every natives entry in these fixtures takes its url from the default repository.
        for (const auto& e : natives) EXPECT_EQ(kLib, e.url.substr(0, kLib.size()));
        EXPECT_TRUE(problems.texts().empty());
    }

    // The loader child's libraries come from its repository; the client jar is its base version's.
    std::vector<LibraryEntry> all;
    // 12 class-path entries plus the client jar give 13; the fabric child has no separate natives
    // entries here.
    EXPECT_EQ(13, ListAllLibraries(game.path(), "fabric-loader-0.16.10-1.20.1", all, kWithClientJar, "64"));
    // Index 0 is asm, the child's first library, whose url uses the child's repository.
    EXPECT_EQ("https://maven.fabricmc.net/org/ow2/asm/asm/9.7.1/asm-9.7.1.jar", all[0].url);
    // Index 3 is the child's copy of gson, which is expected to have an empty url.
    EXPECT_EQ("", all[3].url);
    // The client jar is appended last and is named after the base version, not the child.
    EXPECT_EQ("1.20.1", all.back().name);
    EXPECT_EQ(game / "versions/1.20.1/1.20.1.jar", all.back().path);
    EXPECT_TRUE(all.back().url.starts_with("https://piston-data.mojang.com/v1/objects/")) << all.back().url;
}

// The client jar path comes from the folder the base version was found under, not from the "id"
// inside its file.
TEST(ListClassPathLibraries, ClientJarLivesInTheBaseVersionsFolder) {
    GameFolder game;
    game.Copy("1.20.1", "my-1.20.1");  // a renamed copy: its file still says "id": "1.20.1"
    game.Version("child", R"({"id": "child", "inheritsFrom": "my-1.20.1", "libraries": []})");
    game.Libraries("no-client", "[]");
    std::vector<LibraryEntry> list;
    // child has no libraries of its own, so everything comes from my-1.20.1, and the client jar is
    // expected last.
    ListClassPathLibraries(game.path(), "child", list, kWithClientJar, "64");
    ASSERT_FALSE(list.empty());
    EXPECT_EQ("my-1.20.1", list.back().name);
    EXPECT_EQ(game / "versions/my-1.20.1/my-1.20.1.jar", list.back().path);

    list.clear();
    // A version whose file holds only an empty library list gets no client jar entry, even with
    // kWithClientJar.
    ListClassPathLibraries(game.path(), "no-client", list, kWithClientJar);
    EXPECT_TRUE(list.empty());
    // Mode 2 still lists the base version's libraries but ends with a library instead of the
    // client jar.
    ListClassPathLibraries(game.path(), "my-1.20.1", list, 2);  // only mode 3 adds the jar
    EXPECT_FALSE(list.empty());
    EXPECT_NE("my-1.20.1", list.back().name);
}

// Five entries: an escaping artifact with an extension, a two-part name, a natives artifact with
// "..", a natives classifier with "..", and one good name. Each of the four bad ones is dropped
// and reported once.
TEST(ListLibraries, HostileNamesAreSkippedAndReported) {
    GameFolder game;
    game.Libraries("hostile", R"([
        {"name": "x:../../../../.config/autostart/evil:1@desktop"},
        {"name": "short:name"},
        {"name": "n:../x:1", "natives": {"linux": "natives-linux"}},
        {"name": "n:cls:1", "natives": {"linux": "../../natives"}},
        {"name": "g:ok:1"}
    ])");
    test::ReportedProblems problems;
    std::vector<LibraryEntry> list;
    EXPECT_EQ(1, ListAllLibraries(game.path(), "hostile", list));
    EXPECT_EQ("g:ok:1", list[0].name);
    EXPECT_EQ(4u, problems.texts().size());
    // A natives library left out for its name or its classifier is named to a caller that asks.
    list.clear();
    std::vector<Text> refused;
    // The refused list holds only natives libraries, so the two class-path rejects are not in it;
    // {} uses the default arch.
    ListNativeLibraries(game.path(), "hostile", list, {}, &refused);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ((std::vector<Text>{"n:../x:1", "n:cls:1"}), refused);
    list.clear();
    // A version id that would leave the versions folder yields nothing, just like an id with no
    // file.
    EXPECT_EQ(0, ListAllLibraries(game.path(), "../escape", list));  // the version id itself
    EXPECT_EQ(0, ListAllLibraries(game.path(), "missing", list));
}

// The child adds no libraries, so both lists come from 1.12.2. Two files exist, four do not, and
// so six entries are listed on this host in all.
TEST(ListLibraries, ExistingAndMissing) {
    GameFolder game;
    game.Copy("1.12.2");
    game.Version("1.12.2-child", R"({"id": "1.12.2-child", "inheritsFrom": "1.12.2", "libraries": []})");
    const std::string patchy = "com/mojang/patchy/1.3.9/patchy-1.3.9.jar";
    const std::string jinput = "net/java/jinput/jinput-platform/2.0.5/jinput-platform-2.0.5-natives-linux.jar";
    stdfs::create_directories(stdfs::path(game.Library(patchy)).parent_path());
    std::ofstream(game.Library(patchy)) << "jar";
    stdfs::create_directories(stdfs::path(game.Library(jinput)).parent_path());
    std::ofstream(game.Library(jinput)) << "jar";
    // The client jar exists but does not raise the existing count, since these lists hold
    // libraries only.
    std::ofstream(game / "versions/1.12.2/1.12.2.jar") << "client";  // never part of these lists

    std::vector<LibraryEntry> existing, missing;
    EXPECT_EQ(2, ListExistingLibraries(game.path(), "1.12.2-child", existing));
    EXPECT_EQ(4, ListMissingLibraries(game.path(), "1.12.2-child", missing));
    // Expected order puts the jinput natives entry before patchy, the class-path entry.
    EXPECT_EQ((std::vector<std::string>{"net.java.jinput:jinput-platform:2.0.5", "com.mojang:patchy:1.3.9"}),
              Names(existing));
    for (const auto& e : missing) EXPECT_FALSE(stdfs::exists(e.path)) << e.path;
}

TEST(ExtractArchive, UnpacksEveryEntryAndReplacesOldFiles) {
    test::TempFolder temp;
    // 50000 bytes of test data, generated from 3, large enough to exercise real compression in the
    // archive.
    std::string lib = test::CodeLikeBytes(50000, 3);
    test::WriteZip(temp / "n.jar", {{"META-INF/", ""},
                                    {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n"},
                                    {"liblwjgl64.so", lib},
                                    {"empty.txt", ""},
                                    {"sub/dir/", ""}});
    // true unpacks into the given folder; the two directory entries count as written too, so five
    // entries give written 5.
    ExtractCounts counts = ExtractArchive(temp / "n.jar", temp / "natives", true);
    EXPECT_EQ(1, counts.archives);
    EXPECT_EQ(5, counts.written);
    EXPECT_EQ(0, counts.notWritten);
    EXPECT_EQ((std::vector<std::string>{"META-INF/MANIFEST.MF", "empty.txt", "liblwjgl64.so"}),
              FilesBelow(temp / "natives"));
    // A directory entry creates its folder even though nothing lands inside it.
    EXPECT_TRUE(stdfs::is_directory(temp / "natives/sub/dir"));

    // A second run replaces the files; a game that has the old library open keeps reading the old bytes.
    std::ofstream(temp / "natives/liblwjgl64.so", std::ios::trunc) << "old library";
    std::ifstream held(temp / "natives/liblwjgl64.so", std::ios::binary);
    counts = ExtractArchive(temp / "n.jar", temp / "natives", true);
    EXPECT_EQ(5, counts.written);
    EXPECT_EQ(lib, ReadOsFile(temp / "natives/liblwjgl64.so"));
    // The held stream still reads the old bytes, so the name now points at a different file.
    EXPECT_EQ("old library", std::string(std::istreambuf_iterator<char>(held), {}));
    EXPECT_EQ((std::vector<std::string>{"META-INF/MANIFEST.MF", "empty.txt", "liblwjgl64.so"}),
              FilesBelow(temp / "natives"));  // no temporary file left behind

    // Beside the archive, without a folder of its own.
    temp.MakeFolder("beside");
    stdfs::copy_file(temp / "n.jar", temp / "beside/n.jar");
    // With false the target folder argument is not used; entries land in the archive's own folder.
    EXPECT_EQ(5, ExtractArchive(temp / "beside/n.jar", "ignored", false).written);
    EXPECT_EQ(lib, ReadOsFile(temp / "beside/liblwjgl64.so"));

    // An archive that cannot be opened is counted as unopened, and no entries are counted at all.
    counts = ExtractArchive(temp / "missing.jar", temp / "natives", true);
    EXPECT_EQ(1, counts.unopened);
    EXPECT_EQ(0, counts.written + counts.notWritten);
}

TEST(ExtractArchive, RefusesEntriesThatLeaveTheFolder) {
    test::TempFolder temp;
    // The target is nested, so "../" and "a/../../" names would land inside temp if they were not
    // refused.
    const std::string root = temp / "a/b/c/natives";
    // Absolute names point into the temporary folder, so even a broken check could not write elsewhere.
    const std::string absolute = temp / "abs.so";
    // Eleven bad names: parent steps, an absolute path, backslashes, drive letters, an empty
    // segment, a "." segment, embedded NULs and a 1100-character name. Only good.so is allowed.
    test::WriteZip(temp / "slip.zip", {{"../e1.so", "x"},
                                       {"a/../../e2.so", "x"},
                                       {absolute, "x"},
                                       {"..\\e3.so", "x"},
                                       {"C:e4.so", "x"},
                                       {"C:/e5.so", "x"},
                                       {"a\\b.so", "x"},
                                       {"a//b.so", "x"},
                                       {"./x.so", "x"},
                                       {"nulXXend.so", "x"},
                                       {std::string(1100, 'n'), "x"},
                                       {"good.so", "kept"}});
    // The replacement has the same eight bytes as the placeholder, so offsets in the archive stay
    // valid while the name gains two NUL bytes.
    test::PatchFile(temp / "slip.zip", "nulXXend", std::string("nul\0\0end", 8));
    test::ReportedProblems problems;
    ExtractCounts counts = ExtractArchive(temp / "slip.zip", root, true);
    EXPECT_EQ(1, counts.written);
    // 12 entries: 1 written and 11 refused, with one reported problem for each refusal.
    EXPECT_EQ(11, counts.notWritten);
    EXPECT_EQ(11u, problems.texts().size());
    // Only good.so and the archive itself exist under temp, so no refused entry was written
    // anywhere.
    EXPECT_EQ((std::vector<std::string>{"a/b/c/natives/good.so", "slip.zip"}), FilesBelow(temp.path()));
}

// Archives and folders made to lead the extraction astray: nothing lands outside the folder given, and a
// directory of many records cannot unpack one large entry again for each of them.
TEST(ExtractArchive, HostileArchivesAndFoldersKeepToTheFolder) {
    // A 255-character name is accepted, while the 1100-character name in the test above is
    // refused.
    const std::string longest(255, 'n');
    struct Case {
        std::string what;
        std::function<void(const test::TempFolder&)> prepare;  // writes a.zip and whatever else the case needs
        int written;
        int notWritten;
        std::size_t problems;
        std::vector<std::string> files;  // below the folder afterwards
    } cases[] = {
        {"records over one entry",
         [](const test::TempFolder& temp) {
             // Twelve directory records point at one 1 MiB entry of zeros; only the first is
             // unpacked, and the other 11 are refused with a single reported problem.
             test::WriteZipOfRecordsOverOneEntry(temp / "a.zip", std::string(1024 * 1024, '\0'), 12);
         },
         1, 11, 1, {"r000.so"}},
        {"a linked folder",
         [](const test::TempFolder& temp) {
             // A symbolic link inside the target folder points at elsewhere; the three entries
             // that pass through it are refused and reported, each one separately.
             temp.MakeFolder("out");
             stdfs::create_directory_symlink(temp / "elsewhere", temp / "out/planted");
             test::WriteZip(temp / "a.zip", {{"planted/evil.so", "x"},
                                             {"planted/deeper/evil.so", "x"},
                                             {"planted/made/", ""},
                                             {"good/good.so", "kept"}});
         },
         1, 3, 3, {"good/good.so"}},
        {"the longest name", [&](const test::TempFolder& temp) { test::WriteZip(temp / "a.zip", {{longest, "x"}}); },
         1, 0, 0, {longest}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder temp;
        // Made before prepare, so the linked folder case has a target and every case can check
        // that it stays empty.
        temp.MakeFolder("elsewhere");
        c.prepare(temp);
        test::ReportedProblems problems;
        // A fresh temp per case keeps files from one case out of another's checks.
        ExtractCounts counts = ExtractArchive(temp / "a.zip", temp / "out", true);
        EXPECT_EQ(c.written, counts.written);
        EXPECT_EQ(c.notWritten, counts.notWritten);
        EXPECT_EQ(c.problems, problems.texts().size());
        EXPECT_EQ(c.files, FilesBelow(temp / "out"));
        // Nothing may appear in elsewhere, whether through the link or otherwise.
        EXPECT_TRUE(stdfs::is_empty(temp / "elsewhere"));
    }
}

TEST(ExtractArchive, AJarMadeByTheJdkComesOutByteForByte) {
    // Needs the JDK jar tool on the PATH; without it the test is skipped instead of failing.
    if (std::system("jar --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no jar tool";
    test::TempFolder temp;
    const std::string lib = test::CodeLikeBytes(70000, 4);
    temp.WriteFile("src/liblwjgl.so", lib);
    temp.WriteFile("src/org/lwjgl/info.txt", "LWJGL");
    // The folder is put in single quotes for the shell, so a temporary path containing a quote
    // would break the command.
    std::string command = "cd '" + temp.path() + "' && jar --create --file n.jar -C src . > /dev/null 2>&1";
    ASSERT_EQ(0, std::system(command.c_str()));
    ExtractCounts counts = ExtractArchive(temp / "n.jar", temp / "out", true);
    EXPECT_EQ(0, counts.notWritten);
    EXPECT_EQ(lib, ReadOsFile(temp / "out/liblwjgl.so"));
    EXPECT_EQ("LWJGL", ReadOsFile(temp / "out/org/lwjgl/info.txt"));
    // The jar tool adds a manifest of its own, and it is extracted like any other entry.
    EXPECT_TRUE(stdfs::exists(temp / "out/META-INF/MANIFEST.MF"));
}

// Natives go to versions/<id>/<id>-natives, and only archives the list names for this host are
// used.
TEST(ExtractNatives, UnpacksTheListedArchivesOfThisHost) {
    GameFolder game;
    game.Copy("1.12.2");
    const std::string platform = "org/lwjgl/lwjgl/lwjgl-platform/";
    test::WriteZip(
        game.Library(platform + "2.9.4-nightly-20150209/lwjgl-platform-2.9.4-nightly-20150209-natives-linux.jar"),
        {{"META-INF/MANIFEST.MF", "m"}, {"liblwjgl.so", "32"}, {"liblwjgl64.so", "64"}});
    // The osx-only LWJGL: its Linux archive exists, but its rules keep it out.
    test::WriteZip(
        game.Library(platform + "2.9.2-nightly-20140822/lwjgl-platform-2.9.2-nightly-20140822-natives-linux.jar"),
        {{"libwrong.so", "osx only"}});
    test::WriteZip(game.Library("com/mojang/text2speech/1.10.3/text2speech-1.10.3-natives-linux.jar"),
                   {{"libtext2speech.so", "t"}});
    // jinput's archive is missing: counted, nothing else happens.
    ExtractCounts counts = ExtractNatives(game.path(), "1.12.2", "64");
    EXPECT_EQ(2, counts.archives);
    EXPECT_EQ(1, counts.unopened);
    EXPECT_EQ(4, counts.written);
    EXPECT_EQ((std::vector<std::string>{"META-INF/MANIFEST.MF", "liblwjgl.so", "liblwjgl64.so", "libtext2speech.so"}),
              FilesBelow(game / "versions/1.12.2/1.12.2-natives"));

    // The archive is the one the list names, also for a name with a fourth part.
    game.Libraries("four", R"([{"name": "n:four:1:extra", "natives": {"linux": "natives-linux"}}])");
    std::vector<LibraryEntry> list;
    ListNativeLibraries(game.path(), "four", list);
    ASSERT_EQ(1u, list.size());
    test::WriteZip(list[0].path, {{"libfour.so", "4"}});
    // Called without an arch, like the ListNativeLibraries call just above.
    EXPECT_EQ(1, ExtractNatives(game.path(), "four").written);
    EXPECT_EQ("4", ReadOsFile(game / "versions/four/four-natives/libfour.so"));

    test::ReportedProblems problems;
    // The version id ".." is refused before any archive is looked at, and that refusal is reported
    // once.
    EXPECT_EQ(0, ExtractNatives(game.path(), "..").archives);
    EXPECT_EQ(1u, problems.texts().size());
}

// For 1.20.1 the Linux natives are class-path jars. Their nested linux/x64/org/lwjgl/ files land
// flat in the natives folder. Manifests, directory entries and .sha1 files are neither written nor
// counted as not written.
TEST(ExtractNatives, NativesOnTheClassPathGoStraightIntoTheFolder) {
    GameFolder game;
    game.Copy("1.20.1");
    for (const char* module : {"lwjgl", "lwjgl-glfw"}) {
        std::string base = std::string("org/lwjgl/") + module + "/3.3.1/" + module + "-3.3.1";
        // Each module carries a differently named library, so the two files can be told apart
        // after extraction.
        std::string so = module == std::string("lwjgl") ? "liblwjgl.so" : "libglfw.so";
        test::WriteZip(game.Library(base + "-natives-linux.jar"), {{"META-INF/MANIFEST.MF", "m"},
                                                                   {"linux/", ""},
                                                                   {"linux/x64/org/lwjgl/" + so, module},
                                                                   {"linux/x64/org/lwjgl/" + so + ".sha1", "0123"}});
        // Windows natives jars and plain jars sit beside the Linux one but are never opened, which
        // keeps archives at 2.
        test::WriteZip(game.Library(base + "-natives-windows.jar"), {{"windows/x64/org/lwjgl/lwjgl.dll", "w"}});
        test::WriteZip(game.Library(base + ".jar"), {{"org/lwjgl/Version.class", "c"}});
    }
    ExtractCounts counts = ExtractNatives(game.path(), "1.20.1", "64");
    EXPECT_EQ(2, counts.archives);
    EXPECT_EQ(2, counts.written);
    EXPECT_EQ(0, counts.notWritten);
    EXPECT_EQ((std::vector<std::string>{"libglfw.so", "liblwjgl.so"}),
              FilesBelow(game / "versions/1.20.1/1.20.1-natives"));
    // The content names the module, which confirms that each file came from its own archive.
    EXPECT_EQ("lwjgl-glfw", ReadOsFile(game / "versions/1.20.1/1.20.1-natives/libglfw.so"));
}

}  // namespace
}  // namespace tavlok

/*
 * Exercises LaunchCore's version and mod-loader code against temporary folders: checking a
 * version's inheritance, importing installer archives and packs into versions/, and reading
 * mcmod.info from mod archives. Core builds a new LaunchCore over game_ on each call, with a
 * ManualClock so written timestamps are fixed. Archive writes numbered zips into files_, so every
 * case gets its own file. Most tests are tables of cases that check the returned text and also
 * what was, or was not, left in the game and work folders. ReportedProblems is held in the tests
 * whose inputs are broken on purpose.
 */
#include "launch/mod_loaders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "launch/launch_core.h"
#include "launch/version_files.h"
#include "platform/clock.h"
#include "platform/program_folder.h"
#include "support/gbk_assert.h"
#include "support/os_files.h"
#include "support/reported_problems.h"
#include "support/temp_folder.h"
#include "support/zip_fixture.h"

namespace tavlok {
namespace {

using test::NamesIn;
using test::ReadOsFile;
using test::ZipItem;

// 2020-05-09 08:03:07 on a clock eight hours ahead of UTC.
constexpr std::int64_t kImportMoment = 1589011387 - 8 * 3600;

// A game folder with a launch core over it, a folder for archives and a work folder.
class ModLoaders : public ::testing::Test {
protected:
    // Built fresh on every call, always over the same game folder and clock.
    LaunchCore Core() {
        LaunchCoreEnvironment environment;
        environment.gameDir = game_.path();
        environment.clock = &clock_;
        return LaunchCore(std::move(environment));
    }
    // archives_ numbers the files (archive0.zip, archive1.zip, ...), so each call writes a new one
    // and earlier paths stay valid.
    std::string Archive(const std::vector<ZipItem>& items) {
        const std::string path = files_ / ("archive" + std::to_string(archives_++) + ".zip");
        test::WriteZip(path, items);
        return path;
    }
    // Writes versions/<id>/<id>.json. With jar set it also writes a two-byte <id>.jar, whose
    // presence is what the dependency cases below depend on.
    void Version(std::string_view id, std::string_view json, bool jar = false) {
        const std::string base = "versions/" + std::string(id) + "/" + std::string(id);
        game_.WriteFile(base + ".json", json);
        if (jar) game_.WriteFile(base + ".jar", "PK");
    }
    std::string VersionFile(std::string_view id) {
        return ReadOsFile(game_ / ("versions/" + std::string(id) + "/" + std::string(id) + ".json"));
    }

    test::TempFolder game_, files_, work_;
    // Starts at kImportMoment with an offset of 8 * 3600 seconds, which the Fabric test expects as
    // +0800 in the written times.
    ManualClock clock_{kImportMoment, 8 * 3600};
    int archives_ = 0;
};

// Each case checks the bool returned and the message, across a spread of layouts built below.
TEST_F(ModLoaders, CheckVersionDependency) {
    test::ReportedProblems reported;
    Version("plain", R"({"id":"plain"})");
    Version("1.20.1", R"({"id":"1.20.1"})", true);
    Version("forge", R"({"inheritsFrom":"1.20.1"})", true);
    Version("nojar", R"({"inheritsFrom":"1.19"})");
    Version("1.19", "{}");
    Version("noparent", R"({"inheritsFrom":"1.18"})");
    Version("grand", R"({"inheritsFrom":"forge"})");
    Version("brokenparent", R"({"inheritsFrom":"broken"})");
    Version("broken", "{not json", true);
    Version("rooted", R"({"root":true})");
    Version("rootparent", R"({"inheritsFrom":"rootp"})");
    Version("rootp", R"({"root":true})", true);
    game_.MakeFolder("versions/empty");
    game_.WriteFile("versions/nofile/notes.txt", "x");
    Version("badjson", "{oops");
    Version("array", "[1]");
    Version("word", "hello");
    Version("emptyfile", "");
    Version("self", R"({"inheritsFrom":"self"})", true);
    Version("evilparent", R"({"inheritsFrom":"../1.20.1"})");
    // What is no regular file under the version files' cap is broken, read or not: a valid object padded past
    // the cap, a FIFO (which would wait for a writer), a link to an endless device.
    Version("huge", R"({"id":"huge"})" + std::string(kVersionFileSizeLimit, ' '));
    game_.MakeFolder("versions/fifo");
    // The fifo case only tests something if mkfifo succeeds, so the test stops here if it does
    // not.
    ASSERT_EQ(0, ::mkfifo((game_ / "versions/fifo/fifo.json").c_str(), 0600));
    game_.MakeFolder("versions/zero");
    // A link to /dev/zero would never reach end of file if it were read to the end.
    std::filesystem::create_symlink("/dev/zero", game_ / "versions/zero/zero.json");
    struct Case {
        const char* version;
        bool passes;
        const char* message;  // "unchanged" when the check passes
    };
    // A parent that itself inherits (grand → forge → 1.20.1) or a version that names itself gives
    // the logic-error text. root:true, on the version or on its parent, gives the Json error.
    // Names containing ../ are reported as missing, not resolved.
    const Case cases[] = {
        {"plain", true, "unchanged"},
        {"forge", true, "unchanged"},
        {"brokenparent", true, "unchanged"},  // the parent's file is not looked into further
        {"emptyfile", true, "unchanged"},
        {"nojar", false, "Forge依赖缺失"},
        {"noparent", false, "Forge依赖版本1.18不存在"},
        {"grand", false, "Forge依赖逻辑错误"},
        {"self", false, "Forge依赖逻辑错误"},
        {"rooted", false, "Json错误"},
        {"rootparent", false, "Json错误"},
        {"empty", false, "版本为空"},
        {"absent", false, "Json不存在"},
        {"nofile", false, "Json不存在"},
        {"badjson", false, "Json解析错误"},
        {"array", false, "Json解析错误"},
        {"word", false, "Json解析错误"},
        {"huge", false, "Json解析错误"},
        {"fifo", false, "Json解析错误"},
        {"zero", false, "Json解析错误"},
        {"../plain", false, "Json不存在"},
        {"evilparent", false, "Forge依赖版本../1.20.1不存在"},
    };
    for (const Case& c : cases) {
        // message starts as "unchanged", so a passing check is seen to leave it alone.
        Text message = "unchanged";
        EXPECT_EQ(c.passes, Core().CheckVersionDependency(c.version, message)) << c.version;
        EXPECT_GBK_EQ(c.message, message) << c.version;
    }
}

// An installer profile whose version sits under versionInfo.
const std::string kProfile =
    R"({"install":{"profileName":"Forge"},"versionInfo":{"id":"1.12.2-forge-2847","inheritsFrom":"1.12.2","libraries":[]}})";
// A bare version.json with its own id and parent.
const std::string kVersion = R"({"id":"1.20.1-forge-47.1.0","inheritsFrom":"1.20.1"})";

TEST_F(ModLoaders, ImportForgeInstallerTakesTheVersionFileOrTheProfilesVersionInfo) {
    test::ReportedProblems reported;
    struct Case {
        std::vector<ZipItem> items;
        const char* result;
        const char* written;  // the version made, "" for none
    };
    // Root names match without regard to case, and version.json wins over install_profile.json in
    // either order. A _comment_ list with an empty string passes, while the shown notice gets the
    // refusal text. Ids holding path parts, or equal to their parent, are refused.
    const Case cases[] = {
        {{ZipItem("install_profile.json", kProfile)}, "", "1.12.2-forge-2847"},
        {{ZipItem("INSTALL_PROFILE.JSON", kProfile)}, "", "1.12.2-forge-2847"},
        {{ZipItem("version.json", kVersion)}, "", "1.20.1-forge-47.1.0"},
        {{ZipItem("install_profile.json", kProfile), ZipItem("version.json", kVersion)}, "", "1.20.1-forge-47.1.0"},
        {{ZipItem("version.json", kVersion), ZipItem("install_profile.json", kProfile)}, "", "1.20.1-forge-47.1.0"},
        {{ZipItem("version.json", R"({"_comment_":[""],"id":"c"})")}, "", "c"},
        {{ZipItem("version.json", R"({"_comment_":["Please do not automate"],"id":"c"})")},
         "本项目未获得此版本Forge构建许可",
         ""},
        {{ZipItem("forge/install_profile.json", kProfile)}, "解析Forge结构失败", ""},  // only at the root
        {{ZipItem("readme.txt", "x")}, "解析Forge结构失败", ""},
        {{ZipItem("install_profile.json", "[]")}, "解析Forge结构失败", ""},
        {{ZipItem("install_profile.json", R"({"install":{}})")}, "获取Forge ID失败", ""},
        {{ZipItem("version.json", R"({"id":"../../evil"})")}, "获取Forge ID失败", ""},
        {{ZipItem("version.json", R"({"id":"1.20.1","inheritsFrom":"1.20.1"})")}, "获取Forge ID失败", ""},
        {{ZipItem("version.json", kVersion, false, true, 0x12345678u)}, "提取Forge配置失败", ""},
    };
    for (const Case& c : cases) {
        // A fresh game folder per case, so NamesIn shows only what this case wrote.
        test::TempFolder game;
        LaunchCoreEnvironment environment;
        environment.gameDir = game.path();
        Text work = work_.path();
        EXPECT_GBK_EQ(c.result, LaunchCore(environment).ImportForgeInstaller(Archive(c.items), &work))
            << c.items[0].name;
        const std::vector<std::string> versions = NamesIn(game / "versions");
        EXPECT_EQ(*c.written ? std::vector<std::string>{c.written} : std::vector<std::string>{}, versions);
        // Every case, whether it succeeds or fails, must leave the shared work folder empty.
        EXPECT_TRUE(NamesIn(work_.path()).empty()) << c.items[0].name;
        // The ../../evil id must not land outside versions/, in either folder.
        EXPECT_FALSE(game.Exists("evil") || work_.Exists("evil"));
    }
    // The old installer's version as written: its "versionInfo", pretty.
    Text work = work_.path();
    ASSERT_GBK_EQ("", Core().ImportForgeInstaller(Archive({ZipItem("install_profile.json", kProfile)}), &work));
    // Written with CRLF line ends and tab indents, keeping the keys of versionInfo in their order.
    EXPECT_EQ("{\r\n\t\"id\":\"1.12.2-forge-2847\",\r\n\t\"inheritsFrom\":\"1.12.2\",\r\n\t\"libraries\":[]\r\n}",
              VersionFile("1.12.2-forge-2847"));
}

TEST_F(ModLoaders, ImportsKeepTheCallersWorkFolder) {
    work_.WriteFile("keep.txt", "mine");
    // A folder named like the archive's entry already sits in the work folder. The import still
    // succeeds and leaves both entries in place.
    work_.MakeFolder("version.json");
    Text work = work_.path();
    EXPECT_GBK_EQ("", Core().ImportForgeInstaller(Archive({ZipItem("version.json", kVersion)}), &work));
    // work comes back with a '/' appended, which shows the import writes through the pointer.
    EXPECT_GBK_EQ(work_.path() + "/", work);
    EXPECT_EQ((std::vector<std::string>{"keep.txt", "version.json"}), NamesIn(work_.path()));
    EXPECT_EQ("mine", ReadOsFile(work_ / "keep.txt"));
    // An archive that cannot be opened leaves the variable alone.
    Text untouched = "untouched";
    // A missing file and a folder both fail to open, and neither call touches the variable.
    EXPECT_GBK_EQ("打开Jar失败", Core().ImportForgeInstaller(files_ / "missing.jar", &untouched));
    EXPECT_GBK_EQ("打开包失败", Core().ImportFabricPack(game_ / "versions", &untouched));
    EXPECT_GBK_EQ("untouched", untouched);
    work_.WriteFile("file");
    // A path under a regular file cannot become a folder, which gives the temp-folder failure.
    Text blocked = work_ / "file/sub";
    EXPECT_GBK_EQ("临时目录创建失败", Core().ImportFabricPack(Archive({ZipItem("mmc-pack.json", "{}")}), &blocked));
}

TEST_F(ModLoaders, ImportsRunningAtOnceShareTheDefaultWorkFolder) {
    test::TempFolder program;
    // With the program folder pointed at a temp folder, the check at the end sees that the default
    // work folder left nothing behind there.
    SetProgramFolderForTesting(program.path());
    const std::string jar = Archive({ZipItem("version.json", kVersion)});
    const LaunchCore core = Core();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i)
                if (!core.ImportForgeInstaller(jar).empty()) ++failures;
        });
    for (std::thread& thread : threads) thread.join();
    // Restores the default for later tests.
    SetProgramFolderForTesting(std::nullopt);
    EXPECT_EQ(0, failures.load());
    // All forty imports write the same version, and the file must still be whole, not interleaved.
    EXPECT_EQ("{\r\n\t\"id\":\"1.20.1-forge-47.1.0\",\r\n\t\"inheritsFrom\":\"1.20.1\"\r\n}",
              VersionFile("1.20.1-forge-47.1.0"));
    EXPECT_TRUE(NamesIn(program.path()).empty());
}

// The loader's libraries come under the "+libraries" key.
const std::string kPatch =
    R"({"formatVersion":1,"uid":"net.fabricmc.fabric-loader","version":"0.11.3",)"
    R"("mainClass":"net.fabricmc.loader.launch.knot.KnotClient",)"
    R"("+libraries":[{"name":"net.fabricmc:fabric-loader:0.11.3","url":"https://maven.fabricmc.net/"}]})";
// The game's component is not the first to name a version, as in the packs MultiMC writes.
const std::string kPack = R"({"components":[{"uid":"org.lwjgl3","version":"3.2.2"},)"
                          R"({"uid":"net.minecraft","version":"1.16.5"},{"uid":"net.fabricmc.intermediary"}]})";

TEST_F(ModLoaders, ImportFabricPackWritesAVersionOverTheGameVersion) {
    Text work = work_.path();
    // The patch's path differs in letter case from the other packs' patches/net.fabricmc.json and
    // is still found.
    ASSERT_GBK_EQ("", Core().ImportFabricPack(Archive({ZipItem("instance.cfg", "x"), ZipItem("mmc-pack.json", kPack),
                                                       ZipItem("Patches/Net.FabricMC.json", kPatch)}),
                                              &work));
    // The id comes from the patch's version, and inheritsFrom from the net.minecraft component
    // (1.16.5, not 3.2.2). Both times come from the clock with unpadded fields and +0800, type is
    // release, game arguments are empty, and "+libraries" becomes libraries.
    EXPECT_EQ(
        "{\r\n\t\"id\":\"0.11.3\",\r\n\t\"inheritsFrom\":\"1.16.5\",\r\n\t\"releaseTime\":\"2020-5-9T8:3:7+0800\",\r\n"
        "\t\"time\":\"2020-5-9T8:3:7+0800\",\r\n\t\"type\":\"release\",\r\n"
        "\t\"mainClass\":\"net.fabricmc.loader.launch.knot.KnotClient\",\r\n\t\"arguments\":{\r\n\t\t\"game\":[]\r\n\t}"
        ","
        "\r\n\t\"libraries\":[{\r\n\t\t\t\"name\":\"net.fabricmc:fabric-loader:0.11.3\",\r\n"
        "\t\t\t\"url\":\"https://maven.fabricmc.net/\"\r\n\t\t}]\r\n}",
        VersionFile("0.11.3"));
    // On success too, the work folder is emptied.
    EXPECT_TRUE(NamesIn(work_.path()).empty());

    // A pack without uids takes the first component that names a version; a patch without libraries gets an
    // empty list.
    ASSERT_GBK_EQ(
        "", Core().ImportFabricPack(
                Archive({ZipItem("patches/net.fabricmc.json", R"({"version":"0.7.4"})"),
                         ZipItem("mmc-pack.json", R"({"components":[{"cachedName":"x"},{"version":"1.14.4"}]})")}),
                &work));
    const std::string written = VersionFile("0.7.4");
    EXPECT_NE(std::string::npos, written.find("\"inheritsFrom\":\"1.14.4\"")) << written;
    EXPECT_NE(std::string::npos, written.find("\"mainClass\":\"\"")) << written;
    EXPECT_NE(std::string::npos, written.find("\"libraries\":[]")) << written;
}

// Each case expects its own message, with nothing left in the game or work folder.
TEST_F(ModLoaders, BadFabricPacksGiveTheirMessageAndWriteNothing) {
    test::ReportedProblems reported;
    const ZipItem pack("mmc-pack.json", kPack);
    const ZipItem patch("patches/net.fabricmc.json", kPatch);
    struct Case {
        std::vector<ZipItem> items;
        const char* message;
    };
    // The patch's version is refused when missing, when it holds a path, or when it equals the
    // game version. The game version is refused when it holds '/', or when no component gives one.
    const Case cases[] = {
        {{pack, ZipItem("patches/net.fabricmc.json", R"({"mainClass":"x"})")}, "获取Fabricmc ID失败"},
        {{pack, ZipItem("patches/net.fabricmc.json", R"({"version":"../x"})")}, "获取Fabricmc ID失败"},
        {{pack, ZipItem("patches/net.fabricmc.json", R"({"version":"1.16.5"})")}, "获取Fabricmc ID失败"},
        {{pack}, "获取Fabricmc ID失败"},
        {{patch}, "获取Fabricmc版本失败"},
        {{patch, ZipItem("mmc-pack.json", R"({"components":[{"uid":"net.minecraft","version":"a/b"}]})")},
         "获取Fabricmc版本失败"},
        {{patch, ZipItem("mmc-pack.json", R"({"components":[]})")}, "获取Fabricmc版本失败"},
        {{patch, ZipItem("mmc-pack.json", "[1]")}, "解析Fabricmc结构失败"},
        {{pack, ZipItem("patches/net.fabricmc.json", "{broken")}, "解析Fabricmc结构失败"},
        {{pack, ZipItem("patches/net.fabricmc.json", kPatch, false, true, 1u)}, "提取Fabricmc配置失败"},
        {{patch, ZipItem("mmc-pack.json", kPack, false, true, 1u)}, "提取Fabricmc信息失败"},
    };
    for (const Case& c : cases) {
        Text work = work_.path();
        EXPECT_GBK_EQ(c.message, Core().ImportFabricPack(Archive(c.items), &work)) << c.items.back().data;
        EXPECT_TRUE(NamesIn(work_.path()).empty());
    }
    // Not even versions/ is created in game_.
    EXPECT_TRUE(NamesIn(game_.path()).empty());
    // The "../x" id must not have written x anywhere.
    EXPECT_FALSE(game_.Exists("x") || work_.Exists("x"));
}

// Each case checks the isBase flag and the base name that GetInheritance writes back.
TEST_F(ModLoaders, GetInheritance) {
    test::ReportedProblems reported;
    Version("parent", R"({"id":"parent"})");
    Version("child", R"({"inheritsFrom":"parent"})");
    struct Case {
        const char* version;
        bool isBase;
        const char* base;
    };
    const Case cases[] = {
        {"child", false, "parent"},
        {"parent", true, "parent"},
        {"none", true, "none"},  // no file: it is its own base
        {"../child", true, ""},
    };
    for (const Case& c : cases) {
        // isBase starts as the opposite of the expected value, and base as "stale", so both are
        // proved to be written.
        bool isBase = !c.isBase;
        Text base = "stale";
        // A name with ../ is reported as its own base, with an empty base name.
        Core().GetInheritance(c.version, isBase, base);
        EXPECT_EQ(c.isBase, isBase) << c.version;
        EXPECT_GBK_EQ(c.base, base) << c.version;
    }
}

TEST_F(ModLoaders, ReadModInfoTakesEachFieldFromTheFirstPlaceItsKeyStands) {
    struct Case {
        std::string info;
        ModInfo expected;
    };
    // Expected fields are in the order modid, name, version, mcversion, url, description, matching
    // the checks below.
    const Case cases[] = {
        {R"([{"modid":"examplemod","name":"Example Mod","description":"A mod","version":"1.0","mcversion":"1.12.2",)"
         R"("url":"https://e.test","authorList":["a"]}])",
         {"examplemod", "Example Mod", "1.0", "1.12.2", "https://e.test", "A mod"}},
        // Blanks around the colon, keys in other letter cases, an empty url.
        {"[{\n  \"ModId\" : \"jei\",\n  \"NAME\" :  \"Just Enough Items\",\n  \"url\" : \"\"\n}]",
         {"jei", "Just Enough Items", "", "", "", ""}},
        // Escapes are not read: the value ends at the escaped quote, keeping the backslash.
        {R"({"description":"say \"hi\"","name":"n"})", {"", "n", "", "", "", "say \\"}},
        // A number takes the text between the next two quotes, which belong to the key after it.
        {R"({"version":2,"mcversion":"1.7.10"})", {"", "", "mcversion", "1.7.10", "", ""}},
        // A key without two quotes after it gives nothing.
        {R"({"name":"n","url":5})", {"", "n", "", "", "", ""}},
        // The first mod of a list gives each field it names; the others only what the first lacks.
        {R"([{"modid":"a","name":"A"},{"modid":"b","name":"B","version":"2"}])", {"a", "A", "2", "", "", ""}},
        // UTF-8, one three-byte character before the closing quote.
        {test::Utf8(u8R"({"name":"模","description":"组"})"), {"", "模", "", "", "", "组"}},
        // Older files in GBK are taken as they are.
        {R"({"name":"模组","version":"1"})", {"", "模组", "1", "", "", ""}},
    };
    for (const Case& c : cases) {
        ModInfo info;
        // Starts non-empty, so a success is seen to clear it to "".
        Text message = "stale";
        ASSERT_TRUE(Core().ReadModInfo(Archive({ZipItem("mcmod.info", c.info)}), info, message)) << c.info;
        EXPECT_GBK_EQ("", message);
        EXPECT_GBK_EQ(c.expected.modid, info.modid) << c.info;
        EXPECT_GBK_EQ(c.expected.name, info.name) << c.info;
        EXPECT_GBK_EQ(c.expected.version, info.version) << c.info;
        EXPECT_GBK_EQ(c.expected.mcversion, info.mcversion) << c.info;
        EXPECT_GBK_EQ(c.expected.url, info.url) << c.info;
        EXPECT_GBK_EQ(c.expected.description, info.description) << c.info;
    }
    // Found after the classes too, and nothing is written anywhere.
    ModInfo info;
    Text message;
    // The mcmod.info entry comes after a class entry in the archive and is still found.
    EXPECT_TRUE(Core().ReadModInfo(Archive({ZipItem("a/B.class", "x"), ZipItem("mcmod.info", R"({"modid":"m"})")}),
                                   info, message));
    EXPECT_GBK_EQ("m", info.modid);
    // Reading the mod writes nothing into the game folder.
    EXPECT_TRUE(NamesIn(game_.path()).empty());
}

TEST_F(ModLoaders, ReadModInfoFailuresLeaveTheInfoAlone) {
    // One byte over kModInfoSizeLimit, so the size check is hit at its boundary.
    const std::string big(kModInfoSizeLimit + 1, ' ');
    struct Case {
        std::string archive;
        const char* message;
    };
    const Case cases[] = {
        {files_ / "missing.jar", "打开MOD文件失败"},
        {Archive({ZipItem("MCMOD.INFO", "{}")}), "寻找MOD配置文件失败"},
        {Archive({ZipItem("assets/mcmod.info", "{}")}), "寻找MOD配置文件失败"},
        {Archive({ZipItem("a.class", "x")}), "寻找MOD配置文件失败"},
        {Archive({ZipItem("mcmod.info", R"({"modid":"m"})", false, true, 1u)}), "创建缓存失败"},
        {Archive({ZipItem("mcmod.info", big)}), "创建缓存失败"},
    };
    for (const Case& c : cases) {
        // modid is preset to "keep", so each failure is seen to leave the info untouched.
        ModInfo info{"keep", "", "", "", "", ""};
        Text message;
        EXPECT_FALSE(Core().ReadModInfo(c.archive, info, message)) << c.message;
        EXPECT_GBK_EQ(c.message, message);
        EXPECT_GBK_EQ("keep", info.modid);
    }
}

}  // namespace
}  // namespace tavlok

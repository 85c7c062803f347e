/*
 * Tests the download source's installer routines against loopback HTTP mirrors, and the
 * installation of installer jars into a temporary game folder. ForgeMirror serves a version list,
 * a build list and a lookup whose status and Location the test sets, recording each request as a
 * hit; all its state sits under one mutex because handlers run on the server's thread while the
 * test reads. ForgeSources wires two mirrors into DownloadHosts so a test can pick a source and
 * see which mirror was asked. ForgeInstall writes numbered zip jars and installs them, checking
 * the written version file, the error messages, and that work and game folders keep what they
 * held.
 */
#include "launch/forge.h"

#include <gtest/gtest.h>

#include <mutex>

#include "launch/download_source.h"
#include "platform/program_folder.h"
#include "support/gbk_assert.h"
#include "support/loopback_server.h"
#include "support/os_files.h"
#include "support/reported_problems.h"
#include "support/temp_folder.h"
#include "support/zip_fixture.h"

namespace tavlok {
namespace {

using test::NamesIn;
using test::ReadOsFile;
using test::ZipItem;

// A mirror service on the loopback interface: its Forge lists, and the installer lookup, answered as Answer() says.
class ForgeMirror {
public:
    explicit ForgeMirror(std::string versions) : versions_(std::move(versions)) {
        // The exact path is the version list; any longer path under it is the build list for the
        // named game version.
        server_.server().Get("/forge/minecraft", [this](const httplib::Request&, httplib::Response& response) {
            Count("versions");
            response.set_content(versions_, "application/json");
        });
        server_.server().Get(R"(/forge/minecraft/(.+))",
                             [this](const httplib::Request& request, httplib::Response& response) {
                                 Count("builds " + request.matches[1].str());
                                 response.set_content(BuildsBody(), "application/json");
                             });
        // The lookup keeps the headers it was sent, for agent() and language(), and answers with
        // the set status plus a Location only if one is set.
        server_.server().Get(R"(/forge/download/(.+))",
                             [this](const httplib::Request& request, httplib::Response& response) {
                                 Count("lookup " + request.matches[1].str());
                                 std::lock_guard lock(mutex_);
                                 agent_ = request.get_header_value("User-Agent");
                                 language_ = request.get_header_value("Accept-Language");
                                 if (!location_.empty()) response.set_header("Location", location_);
                                 response.status = status_;
                                 response.set_content("moved", "text/plain");
                             });
        // Where the redirects of the tests point: a lookup must never fetch it.
        server_.server().Get(R"(/maven/.*)", [this](const httplib::Request&, httplib::Response& response) {
            Count("installer");
            response.set_content("PK", "application/java-archive");
        });
        server_.Start();
        // The server URL with an empty path, to which tests append paths.
        root_ = server_.Url("");
    }

    // Changes the lookup's answer for every later request; until called it is 302 with no
    // Location.
    void Answer(int status, std::string location) {
        std::lock_guard lock(mutex_);
        status_ = status;
        location_ = std::move(location);
    }
    void ServeBuilds(std::string builds) {
        std::lock_guard lock(mutex_);
        builds_ = std::move(builds);
    }
    // Returns a copy so the test can read it while the server thread keeps appending.
    std::vector<std::string> Hits() {
        std::lock_guard lock(mutex_);
        return hits_;
    }
    std::string agent() {
        std::lock_guard lock(mutex_);
        return agent_;
    }
    std::string language() {
        std::lock_guard lock(mutex_);
        return language_;
    }
    const std::string& root() const { return root_; }

private:
    void Count(std::string what) {
        std::lock_guard lock(mutex_);
        hits_.push_back(std::move(what));
    }
    std::string BuildsBody() {
        std::lock_guard lock(mutex_);
        return builds_;
    }

    std::mutex mutex_;
    std::string versions_;
    // An empty JSON array until ServeBuilds replaces it.
    std::string builds_ = "[]";
    int status_ = 302;
    std::string location_;
    std::vector<std::string> hits_;
    std::string agent_, language_;
    std::string root_;
    test::LoopbackServer server_;  // last: stops before what its handlers touch goes
};

// Two mirrors told apart by their lists, with the source's other hosts named so a prefix shows where it came from.
class ForgeSources : public ::testing::Test {
protected:
    void SetUp() override {
        hosts_.firstMirrorRoot = first_.root();
        hosts_.secondMirrorRoot = second_.root();
        // This host only ever appears as the prefix of official installer addresses; no request
        // goes to it.
        hosts_.forgeFiles = "files.forge.test";
    }
    // Each call builds a fresh source from hosts_, so a change to hosts_ takes effect at the next
    // call.
    DownloadSource Source(int32_t kind) {
        DownloadSource source;
        source.Initialize(hosts_);
        source.SelectSource(kind);
        return source;
    }

    // One version here and two on the second mirror, so a returned list shows which mirror served
    // it.
    ForgeMirror first_{R"(["1.12.2"])"};
    ForgeMirror second_{R"(["1.20.1","1.19.4"])"};
    DownloadHosts hosts_;
};

TEST_F(ForgeSources, ListsComeFromTheSourcesMirrorAndTheLookupAlwaysAsksTheSecond) {
    second_.Answer(302, "/maven/net/minecraftforge/forge/1.20.1-47.1.0/forge-1.20.1-47.1.0-installer.jar");
    first_.Answer(302, "/maven/wrong.jar");
    const std::string path = "/maven/net/minecraftforge/forge/1.20.1-47.1.0/forge-1.20.1-47.1.0-installer.jar";
    struct Case {
        int32_t source;
        std::vector<Text> versions;
        std::string installer;
    };
    // The official source lists from the second mirror and prefixes its own files host; the first
    // mirror lists from itself; kind 5 asks nobody for a list and returns the located path bare.
    const Case cases[] = {
        {SourceOfficial, {"1.20.1", "1.19.4"}, "https://files.forge.test" + path},
        {SourceFirstMirror, {"1.12.2"}, first_.root() + path},
        {SourceSecondMirror, {"1.20.1", "1.19.4"}, second_.root() + path},
        {5, {}, path},  // no service: no list, and the path alone
    };
    for (const Case& c : cases) {
        DownloadSource source = Source(c.source);
        std::vector<Text> versions{"stale"};
        // The count equals the new list's length, and the "stale" entry is dropped rather than
        // kept.
        EXPECT_EQ(static_cast<int32_t>(c.versions.size()), source.ListForgeGameVersions(versions)) << c.source;
        EXPECT_EQ(c.versions, versions) << c.source;
        EXPECT_GBK_EQ(c.installer, source.GetForgeInstallerUrl("2435")) << c.source;
    }
    // Traced per case: official asks versions then lookup; first mirror's versions go to first_,
    // its lookup here; second asks versions then lookup; kind 5 only looks up, giving versions,
    // lookup, lookup, versions, lookup, lookup.
    EXPECT_EQ(
        (std::vector<std::string>{"versions", "lookup 2435", "lookup 2435", "versions", "lookup 2435", "lookup 2435"}),
        second_.Hits());
    EXPECT_EQ((std::vector<std::string>{"versions"}), first_.Hits());
}

// A non-object entry still counts, with empty fields, so all five entries come back; a build that
// is missing or a text becomes "0", and a real keeps its whole part.
TEST_F(ForgeSources, BuildsKeepTheServicesOrderWithTheBuildNumberInDecimal) {
    second_.ServeBuilds(R"([
        {"build":2435,"version":"47.1.0","mcversion":"1.20.1","modified":"2023-07-09T01:02:03.000Z"},
        {"version":"47.0.1","mcversion":"1.20.1"},
        {"build":"12","version":"47.0.0"},
        {"build":3.7},
        "not a build"])");
    DownloadSource source = Source(SourceSecondMirror);
    std::vector<ForgeBuild> builds{{"stale", "", "", ""}};
    ASSERT_EQ(5, source.ListForgeBuilds("1.20.1", builds));
    EXPECT_GBK_EQ("2435", builds[0].build);
    EXPECT_GBK_EQ("47.1.0", builds[0].version);
    EXPECT_GBK_EQ("1.20.1", builds[0].mcversion);
    EXPECT_GBK_EQ("2023-07-09T01:02:03.000Z", builds[0].modified);
    EXPECT_GBK_EQ("0", builds[1].build);  // missing
    EXPECT_GBK_EQ("0", builds[2].build);  // a text, not a number
    EXPECT_GBK_EQ("47.0.0", builds[2].version);
    EXPECT_GBK_EQ("3", builds[3].build);  // a real, cut to its whole part
    EXPECT_GBK_EQ("", builds[4].version);
    // The build list is asked for with the game version as the path's last part.
    EXPECT_EQ("builds 1.20.1", second_.Hits().back());
}

TEST_F(ForgeSources, ListsThatAreNoArraysAreEmpty) {
    // Anything other than a non-empty JSON array, including a plain string or an object with
    // numeric keys, gives 0 and an emptied list.
    for (const char* body : {"", "not json", R"({"0":"1.20.1"})", "[]", "\"1.20.1\""}) {
        second_.ServeBuilds(body);
        DownloadSource source = Source(SourceSecondMirror);
        std::vector<ForgeBuild> builds{{"stale", "", "", ""}};
        EXPECT_EQ(0, source.ListForgeBuilds("1.20.1", builds)) << body;
        EXPECT_TRUE(builds.empty()) << body;
    }
    // Nobody answers at all.
    hosts_.secondMirrorRoot = "http://127.0.0.1:1";
    std::vector<Text> versions{"stale"};
    EXPECT_EQ(0, Source(SourceOfficial).ListForgeGameVersions(versions));
    EXPECT_TRUE(versions.empty());
}

TEST_F(ForgeSources, TheLookupTakesTheLocationWithoutFollowingIt) {
    struct Case {
        int status;
        std::string location;
        std::string url;  // for the first mirror as the source
    };
    // A Location starting with one "/" joins the selected source's root, even though the lookup
    // went to the second mirror; http or https addresses pass through in any letter case; "//"
    // gains "https:"; no Location, a bare relative name or another scheme gives "".
    const Case cases[] = {
        {302, "/maven/a.jar", first_.root() + "/maven/a.jar"},
        {301, second_.root() + "/maven/b.jar", second_.root() + "/maven/b.jar"},  // absolute: as it came
        {302, "HTTPS://cdn.test/c.jar", "HTTPS://cdn.test/c.jar"},
        {302, "//cdn.test/d.jar", "https://cdn.test/d.jar"},
        {302, "", ""},  // no Location: no address, rather than the root alone
        {200, "", ""},
        {302, "maven/e.jar", ""},  // neither an address nor a path on the server
        {302, "ftp://cdn.test/f.jar", ""},
        {302, "javascript:alert(1)", ""},
    };
    DownloadSource source = Source(SourceFirstMirror);
    for (const Case& c : cases) {
        // Answers are set on second_ because the lookup always goes there, whatever source is
        // selected.
        second_.Answer(c.status, c.location);
        EXPECT_GBK_EQ(c.url, source.GetForgeInstallerUrl("1")) << c.location;
    }
    // The lookup's raw answer, and the browser's headers it is sent with.
    second_.Answer(302, "/maven/x y.jar");
    // GetRedirectLocation returns the header exactly as sent, unresolved, space and all.
    EXPECT_GBK_EQ("/maven/x y.jar", GetRedirectLocation(second_.root() + "/forge/download/1"));
    EXPECT_EQ("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)", second_.agent());
    EXPECT_EQ("zh-cn", second_.language());
    // No "installer" hit means the redirect was never followed.
    for (const std::string& hit : second_.Hits()) EXPECT_NE("installer", hit);
    EXPECT_GBK_EQ("", GetRedirectLocation("http://127.0.0.1:1/forge/download/1"));
}

TEST(ForgeRequests, NamesFromDataTravelAsOnePathSegment) {
    // One answer for both: the list request would follow a redirect, and the lookup takes a Location from any answer.
    test::RawServer server(test::CannedReply("HTTP/1.1 200 OK", "[]", "Location: /maven/x.jar\r\n"));
    DownloadHosts hosts;
    hosts.secondMirrorRoot = server.Url("");
    DownloadSource source;
    source.Initialize(hosts);
    source.SelectSource(SourceSecondMirror);
    std::vector<ForgeBuild> builds;
    source.ListForgeBuilds("1.7.10 pre/../?x#y", builds);
    // The canned "/maven/x.jar" joins the second mirror's root because that source is selected.
    EXPECT_GBK_EQ(server.Url("/maven/x.jar"), source.GetForgeInstallerUrl("1/../../2"));
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(2u, requests.size());
    // Space, "/", "?" and "#" are percent-encoded, so the version can neither add path levels nor
    // start a query or fragment; two requests in all shows neither call retried or followed
    // anything.
    EXPECT_EQ(0u, requests[0].find("GET /forge/minecraft/1.7.10%20pre%2F..%2F%3Fx%23y HTTP/1.1\r\n")) << requests[0];
    EXPECT_EQ(0u, requests[1].find("GET /forge/download/1%2F..%2F..%2F2 HTTP/1.1\r\n")) << requests[1];
}

// A game folder, a folder for the installers, and a DownloadSource to install with.
class ForgeInstall : public ::testing::Test {
protected:
    std::string Jar(const std::vector<ZipItem>& items) {
        // A running number keeps several jars of one test from overwriting each other.
        const std::string path = files_ / ("installer" + std::to_string(jars_++) + ".jar");
        test::WriteZip(path, items);
        return path;
    }
    Text Install(const std::string& jar, Text* temp = nullptr) {
        // temp may be null; missing_ collects the downloads the installed version still needs,
        // across calls.
        return source_.InstallForge(game_.path(), jar, temp, missing_);
    }
    std::string VersionFile(std::string_view id) {
        return ReadOsFile(game_ / ("versions/" + std::string(id) + "/" + std::string(id) + ".json"));
    }

    test::TempFolder game_, files_, work_;
    DownloadSource source_ = [] {
        DownloadSource source;
        source.Initialize();
        return source;
    }();
    std::vector<DownloadItem> missing_;
    int jars_ = 0;
};

const std::string kVersionJson = test::Utf8(
    u8R"({"id":"1.20.1-forge-47.1.0","inheritsFrom":"1.20.1","note":"中文 \u00e9 \"q\"",)"
    u8R"("libraries":[{"name":"net.minecraftforge:fmlcore:1.20.1-47.1.0"}]})");
// Its two libraries must follow the version's own one in the written file.
const std::string kProfileJson =
    R"({"spec":1,"libraries":[{"name":"net.minecraftforge:installertools:1.3.0"},{"name":"de.oceanlabs.mcp:mcp_config:1.20.1"}]})";

TEST_F(ForgeInstall, WritesTheVersionWithTheProfilesLibrariesAfterItsOwn) {
    Text temp = work_.path();
    // Entry names in any letter case.
    ASSERT_GBK_EQ("", Install(Jar({ZipItem("data/client.lzma", "x"), ZipItem("Install_Profile.JSON", kProfileJson),
                                   ZipItem("VERSION.json", kVersionJson)}),
                              &temp));
    const std::string written = VersionFile("1.20.1-forge-47.1.0");
    // UTF-8 as read, escapes resolved and written back only where JSON needs them.
    EXPECT_EQ(test::Utf8(u8"{\r\n\t\"id\":\"1.20.1-forge-47.1.0\",\r\n\t\"inheritsFrom\":\"1.20.1\",\r\n"
                         u8"\t\"note\":\"中文 é \\\"q\\\"\",\r\n"
                         u8"\t\"libraries\":[{\r\n\t\t\t\"name\":\"net.minecraftforge:fmlcore:1.20.1-47.1.0\"\r\n"
                         u8"\t\t},{\r\n\t\t\t\"name\":\"net.minecraftforge:installertools:1.3.0\"\r\n"
                         u8"\t\t},{\r\n\t\t\t\"name\":\"de.oceanlabs.mcp:mcp_config:1.20.1\"\r\n\t\t}]\r\n}"),
              written);
    // The missing libraries of the installed version, the three above among them.
    int forgeLibraries = 0;
    for (const DownloadItem& item : missing_)
        if (item.path.find("/libraries/") != Text::npos) ++forgeLibraries;
    // The three merged libraries all land under libraries/ in missing_.
    EXPECT_EQ(3, forgeLibraries);
    // The work folder is left as it was, with the closing "/" of a folder.
    EXPECT_GBK_EQ(work_.path() + "/", temp);
    EXPECT_TRUE(NamesIn(work_.path()).empty());
}

TEST_F(ForgeInstall, TheWorkFolderIsNeverEmptiedAndTheDefaultGoesAgain) {
    work_.WriteFile("keep.txt", "mine");
    // A folder already named forge1.json does not stop the installation, and the work folder keeps
    // its own entries.
    work_.MakeFolder("forge1.json");
    const std::string jar = Jar({ZipItem("install_profile.json", kProfileJson), ZipItem("version.json", kVersionJson)});
    Text temp = work_.path() + "/";
    EXPECT_GBK_EQ("", Install(jar, &temp));
    EXPECT_EQ((std::vector<std::string>{"forge1.json", "keep.txt"}), NamesIn(work_.path()));
    EXPECT_EQ("mine", ReadOsFile(work_ / "keep.txt"));

    // No work folder given: "$KX" beside the program, made for the installation and gone afterwards.
    test::TempFolder program;
    SetProgramFolderForTesting(program.path());
    Text empty;
    // An empty work folder text is replaced by "$KX/" under the program folder and written back to
    // the argument.
    EXPECT_GBK_EQ("", Install(jar, &empty));
    EXPECT_GBK_EQ(program.path() + "/$KX/", empty);
    // No work folder pointer at all uses the same default, and afterwards the program folder is
    // empty again.
    EXPECT_GBK_EQ("", Install(jar));
    EXPECT_TRUE(NamesIn(program.path()).empty());
    SetProgramFolderForTesting(std::nullopt);
}

TEST_F(ForgeInstall, BadInstallersGiveTheirMessageAndLeaveNothing) {
    test::ReportedProblems reported;
    game_.WriteFile("versions/1.20.1/1.20.1.json", "{\"id\":\"1.20.1\"}");
    // 17 MiB of version.json, refused with the extraction message.
    const std::string big(17 * 1024 * 1024, 'x');
    struct Case {
        std::vector<ZipItem> items;
        const char* message;
    };
    const Case cases[] = {
        {{ZipItem("version.json", kVersionJson)}, "解析Forge结构失败"},
        {{ZipItem("install_profile.json", kProfileJson)}, "解析Forge结构失败"},
        {{ZipItem("forge/install_profile.json", kProfileJson), ZipItem("version.json", kVersionJson)},
         "解析Forge结构失败"},  // only at the root
        {{ZipItem("install_profile.json", "[1,2]"), ZipItem("version.json", kVersionJson)}, "解析Forge结构失败"},
        {{ZipItem("install_profile.json", kProfileJson), ZipItem("version.json", "not json")}, "解析Forge结构失败"},
        {{ZipItem("install_profile.json", R"({"spec":1})"), ZipItem("version.json", kVersionJson)},
         "合并Forge结构失败"},
        {{ZipItem("install_profile.json", kProfileJson), ZipItem("version.json", R"({"libraries":[]})")},
         "获取Forge Version失败"},
        {{ZipItem("install_profile.json", kProfileJson), ZipItem("version.json", R"({"id":"../../evil"})")},
         "获取Forge Version失败"},
        {{ZipItem("install_profile.json", kProfileJson), ZipItem("version.json", R"({"id":"a/b"})")},
         "获取Forge Version失败"},
        // Named like its parent, it would take the parent's place.
        {{ZipItem("install_profile.json", kProfileJson),
          ZipItem("version.json", R"({"id":"1.20.1","inheritsFrom":"1.20.1"})")},
         "获取Forge Version失败"},
        {{ZipItem("install_profile.json", kProfileJson), ZipItem("version.json", big)}, "提取Forge配置失败"},
        {{ZipItem("install_profile.json", kProfileJson, false, true, 0x12345678u),
          ZipItem("version.json", kVersionJson)},
         "提取Forge配置失败"},
    };
    // Each bad jar gives its message and the work folder ends empty.
    for (const Case& c : cases) {
        Text temp = work_.path();
        EXPECT_GBK_EQ(c.message, Install(Jar(c.items), &temp)) << c.items.back().name;
        EXPECT_TRUE(NamesIn(work_.path()).empty());
    }
    Text temp = work_.path();
    EXPECT_GBK_EQ("打开Jar失败", Install(files_ / "missing.jar", &temp));
    // A path to a missing file and a file that is no zip both fail at opening.
    EXPECT_GBK_EQ("打开Jar失败", Install(game_ / "versions/1.20.1/1.20.1.json", &temp));
    // The game folder holds what it held before.
    EXPECT_EQ((std::vector<std::string>{"versions"}), NamesIn(game_.path()));
    EXPECT_EQ((std::vector<std::string>{"1.20.1"}), NamesIn(game_ / "versions"));
    EXPECT_EQ("{\"id\":\"1.20.1\"}", VersionFile("1.20.1"));
    // No failed installation reports any download.
    EXPECT_TRUE(missing_.empty());
}

TEST_F(ForgeInstall, FoldersThatCannotBeMadeAreReported) {
    const std::string jar = Jar({ZipItem("install_profile.json", kProfileJson), ZipItem("version.json", kVersionJson)});
    work_.WriteFile("file");
    Text temp = work_ / "file/sub";
    // The work folder would sit under a plain file, so it cannot be made.
    EXPECT_GBK_EQ("临时目录创建失败", Install(jar, &temp));
    // A file where the version's folder belongs.
    game_.WriteFile("versions/1.20.1-forge-47.1.0", "in the way");
    temp = work_.path();
    EXPECT_GBK_EQ("版本文件写入失败", Install(jar, &temp));
    EXPECT_EQ("in the way", ReadOsFile(game_ / "versions/1.20.1-forge-47.1.0"));
    // The work folder holds only its earlier file: nothing the failed install made stays.
    EXPECT_EQ((std::vector<std::string>{"file"}), NamesIn(work_.path()));
}

// A name the system takes for a folder but not, with ".json" after it, for a file: the folder this install made
// goes again, so that it does not show as an installed version; one that was there before stays.
TEST_F(ForgeInstall, AVersionFileThatCannotBeWrittenLeavesNoNewFolder) {
    // 252 characters make a valid folder name, but with ".json" it is 257, over the 255-byte name
    // limit of common file systems.
    const std::string id(252, 'f');
    const std::string versionJson = R"({"id":")" + id + R"(","inheritsFrom":"1.20.1","libraries":[]})";
    const std::string jar = Jar({ZipItem("install_profile.json", kProfileJson), ZipItem("version.json", versionJson)});
    game_.MakeFolder("versions/1.20.1");
    Text temp = work_.path();
    EXPECT_GBK_EQ("版本文件写入失败", Install(jar, &temp));
    EXPECT_EQ((std::vector<std::string>{"1.20.1"}), NamesIn(game_ / "versions"));

    game_.MakeFolder("versions/" + id);
    // A folder that existed before the call is left in place after the same failure.
    EXPECT_GBK_EQ("版本文件写入失败", Install(jar, &temp));
    EXPECT_EQ((std::vector<std::string>{"1.20.1", id}), NamesIn(game_ / "versions"));
    EXPECT_TRUE(missing_.empty());
}

}  // namespace
}  // namespace tavlok

/*
 * Runs DownloadSource against a local httplib server that both mirror roots point at. It checks
 * how the version manifest is fetched, cached and turned into VersionEntry rows, how version and
 * client jar addresses are found and moved onto the selected root, and that source and agent
 * changes on another thread leave fetches whole. The fixture records each request's User-Agent and
 * serves whatever text Serve last set, so one case can swap a good manifest for a bad one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "launch/download_source.h"
#include "support/gbk_assert.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

namespace tavlok {
namespace {

// A mirror on the loopback interface serving one manifest, with every host of the source pointed at it.
class ManifestMirror : public ::testing::Test {
protected:
    // Routes are added before Start; the trailing slash is cut from the server root so root_
    // joined with a path has one slash, and both roots get it, so either selection reaches this
    // server.
    void SetUp() override {
        server_.server().Get("/mc/game/version_manifest.json", [this](const httplib::Request& request,
                                                                      httplib::Response& response) {
            std::lock_guard lock(mutex_);
            agents_.push_back(request.get_header_value("User-Agent"));
            response.set_content(manifest_, "application/json");
        });
        server_.server().Get("/java/list", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"(["jre8"])", "application/json");
        });
        server_.Start();
        root_ = server_.Url("/");
        root_.pop_back();
        hosts_.firstMirrorRoot = root_;
        hosts_.secondMirrorRoot = root_;
        source_.Initialize(hosts_);
        source_.SelectSource(SourceSecondMirror);
    }

    // The handler reads manifest_ on a server thread, so the swap takes the same lock.
    void Serve(std::string manifest) {
        std::lock_guard lock(mutex_);
        manifest_ = std::move(manifest);
    }

    // Guards manifest_ and agents_, which handler threads touch while the test reads and writes
    // them.
    std::mutex mutex_;
    std::string manifest_;
    std::vector<std::string> agents_;
    std::string root_;
    DownloadHosts hosts_;
    DownloadSource source_;
    // Last, so it stops (and joins its handler threads) before what the handlers touch goes.
    test::LoopbackServer server_;
};

const char* const kManifest = R"({"latest":{"release":"1.20.1","snapshot":"23w31a"},"versions":[
 {"id":"23w31a","type":"snapshot","url":"https://piston-meta.mojang.com/v1/packages/aa/23w31a.json","time":"x","releaseTime":"2023-08-01T09:14:53+00:00"},
 {"id":"1.20.1","type":"release","url":"https://piston-meta.mojang.com/v1/packages/bb/1.20.1.json","releaseTime":"2023-06-12T13:25:51+00:00"},
 {"id":"b1.7.3","type":"old_beta","url":"https://piston-meta.mojang.com/v1/packages/cc/b1.7.3.json","releaseTime":"2011-07-07T22:00:00+00:00"},
 {"id":"a1.0.4","type":"old_alpha","url":"https://piston-meta.mojang.com/v1/packages/dd/a1.0.4.json","releaseTime":"2010-07-08T22:00:00+00:00"},
 {"id":"x1","type":"experiment","releaseTime":"2020-01-01T00:00:00+00:00"},
 {"id":"../evil","type":"release","url":"https://piston-meta.mojang.com/v1/packages/ee/evil.json"},
 {"id":"1.20.1","type":"release","url":"https://piston-meta.mojang.com/v1/packages/ff/second.json"}]})";

TEST_F(ManifestMirror, ListsVersionsWithDisplayTypesAndRewrittenUrls) {
    Serve(kManifest);
    // The stale row must go: the list is replaced, not appended to.
    std::vector<VersionEntry> entries{{"stale", "", "", ""}};
    source_.ListVersions(entries);
    // Seven manifest entries give six rows: the one with id ../evil is dropped, while the repeated
    // 1.20.1 is kept.
    ASSERT_EQ(6u, entries.size());
    // Known types get display names; an unknown type such as experiment is kept as it stands.
    const std::pair<std::string, std::string> expected[] = {{"23w31a", "快照版"}, {"1.20.1", "正式版"},
                                                            {"b1.7.3", "测试版"}, {"a1.0.4", "远古版"},
                                                            {"x1", "experiment"}, {"1.20.1", "正式版"}};
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_GBK_EQ(expected[i].first, entries[i].id);
        EXPECT_GBK_EQ(expected[i].second, entries[i].type);
    }
    // The address keeps its path but takes the mirror root in place of its own host; an entry
    // without url gets an empty one.
    EXPECT_GBK_EQ(root_ + "/v1/packages/aa/23w31a.json", entries[0].url);
    EXPECT_GBK_EQ("2023-06-12T13:25:51+00:00", entries[1].releaseTime);
    EXPECT_GBK_EQ("", entries[4].url);
    EXPECT_GBK_EQ(kManifest, source_.GetCachedManifest());
    // The object's agent line went out, and the completed header text is kept.
    EXPECT_EQ(0u, agents_.at(0).find("KX/2.6.910"));
    EXPECT_NE(Text::npos, source_.GetUserAgentHeader().find("\r\n"));
}

TEST_F(ManifestMirror, FindsVersionFileUrlsByExactId) {
    Serve(kManifest);
    const Text manifest = source_.FetchManifest();
    // Of the two 1.20.1 entries the first one's address is given, rewritten; ids must match
    // exactly, so a trailing space or other case gives nothing.
    EXPECT_GBK_EQ(root_ + "/v1/packages/bb/1.20.1.json", source_.GetVersionJsonUrl(manifest, "1.20.1"));
    EXPECT_GBK_EQ("", source_.GetVersionJsonUrl(manifest, "1.20.1 "));
    EXPECT_GBK_EQ("", source_.GetVersionJsonUrl(manifest, "B1.7.3"));
    EXPECT_GBK_EQ("", source_.GetVersionJsonUrl("", "1.20.1"));
}

TEST_F(ManifestMirror, BadAnswersGiveAnEmptyListAndEmptyTheCache) {
    // Each bad answer follows a good fetch; afterwards the list is empty and the cache holds the
    // bad answer itself, the empty one included.
    for (const char* answer : {"<html><body>502 Bad Gateway</body></html>", "(function(){for(;;);})()",
                               R"({"versions":{"id":"x"}})", R"({"versions":[{"id":"1.20.1","ty)", ""}) {
        Serve(kManifest);
        source_.FetchManifest();
        Serve(answer);
        std::vector<VersionEntry> entries;
        source_.ListVersions(entries);
        EXPECT_TRUE(entries.empty()) << answer;
        EXPECT_GBK_EQ(answer, source_.GetCachedManifest());
    }
}

TEST_F(ManifestMirror, AWorkerSelectingSourcesWhileRequestsGoOut) {
    Serve(kManifest);
    std::atomic<bool> stop{false};
    // The worker flips source and agent with no pause; each of the 30 fetches must still return
    // the whole manifest.
    std::thread worker([&] {
        for (int i = 0; !stop; ++i) {
            source_.SelectSource(i % 2 ? SourceFirstMirror : SourceSecondMirror);  // both point at the mirror
            source_.SetUserAgent(i % 3 ? "" : "worker");
        }
    });
    for (int i = 0; i < 30; ++i) EXPECT_GBK_EQ(kManifest, source_.FetchManifest());
    stop = true;
    worker.join();
}

TEST_F(ManifestMirror, ClientJarOfTheBaseVersionAndFixedAddresses) {
    test::TempFolder game;
    // Only the base version holds the client download; the child inherits from it.
    game.WriteFile("versions/1.20.1/1.20.1.json",
                   R"({"id":"1.20.1","downloads":{"client":{"sha1":"x","url":"https://piston-data.mojang.com/v1/objects/0a/client.jar"}}})");
    game.WriteFile("versions/fabric/fabric.json", R"({"id":"fabric","inheritsFrom":"1.20.1"})");
    game.WriteFile("versions/self/self.json", R"({"id":"self","inheritsFrom":"self"})");
    EXPECT_GBK_EQ(root_ + "/v1/objects/0a/client.jar", source_.GetClientJarUrl(game.path(), "fabric"));
    EXPECT_GBK_EQ("", source_.GetClientJarUrl(game.path(), "missing"));
    // A version that inherits from itself gives an empty address.
    EXPECT_GBK_EQ("", source_.GetClientJarUrl(game.path(), "self"));
    EXPECT_GBK_EQ(R"(["jre8"])", source_.FetchJavaList());
    // Installer 2 has no address, while installer 1's address holds /java/jre_x64.exe.
    EXPECT_GBK_EQ("", source_.GetJreInstallerUrl(2));
    EXPECT_NE(Text::npos, source_.GetJreInstallerUrl(1).find("/java/jre_x64.exe"));
}

}  // namespace
}  // namespace tavlok
